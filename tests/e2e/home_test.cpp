#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/archived_season.hpp"
#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"

namespace {

using namespace e2e;

// Sessions whose recordings the archive holds.
const std::set<std::string> COMPLETE = {AZERBAIJAN_QUALIFYING, AZERBAIJAN_SPRINT_SHOOTOUT, AZERBAIJAN_SPRINT,
                                        BAHRAIN_RACE};

using HomeScreen = DisplayTest;

TEST_F(HomeScreen, HeroCardsSessionsWindowAndReplay) {
  fakes::use_test_ca();
  fakes::HttpServer server;
  serve_archived_season(server, COMPLETE);

  const fs::path dir = fresh_folder();
  write_onboarded_config(dir);
  // The archive and the page API on the fake server; every other address stays closed.
  Program program(dir, live_environment(dir, server, server.authority()));
  ASSERT_TRUE(program.started());

  std::optional<Window> window;
  ASSERT_TRUE(eventually(20s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; stderr: " << program.stderr_text();

  // The hero picture lies under the top of the hero area, the first card's picture under
  // the "Previous Meetings" heading.
  const fs::path home = fs::current_path() / "home_screen.png";
  ASSERT_TRUE(eventually(20s, [&] {
    return screenshot(*window, home) && channel_at(home, 300, 60, 0) > 90 && channel_at(home, 512, 620, 2) > 140;
  })) << "the hero and card pictures did not show; requests: " << server.requests().size() << "\n"
      << program.stdout_text();
  const std::string out = program.stdout_text();
  EXPECT_EQ(out.find("failed to load home data"), std::string::npos) << out;
  EXPECT_EQ(out.find("failed to load past meetings"), std::string::npos) << out;

  // The first card is Bahrain's (newest first); pressing it opens its sessions window, which
  // asks the archive for the states of its sessions.
  click(display, *window, 512, 600);
  ASSERT_TRUE(eventually(10s, [&] {
    return requested(server, [](const std::string& p) { return p.ends_with("2023-03-03_Practice_1/ArchiveStatus.json"); });
  })) << program.stdout_text();
  const fs::path sessions = fs::current_path() / "home_meeting_sessions.png";
  ASSERT_TRUE(eventually(10s, [&] { return screenshot(*window, sessions) && differing_pixels(home, sessions) > 10000; }));

  // The race is the window's last session button, and the only one that is replayable.
  const std::string race_index = "/static/" + BAHRAIN_RACE + "Index.json";
  bool opened = false;
  for (int y = 420; y <= 470 && !opened; y += 8) {
    click(display, *window, 300, y);
    opened = eventually(1500ms, [&] { return requested(server, [&](const std::string& p) { return p == race_index; }); });
  }
  EXPECT_TRUE(opened) << "the replay of the Bahrain race did not start\n" << program.stdout_text();

  request_close(display, *window);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after the close request";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  fs::remove_all(dir);
}

}  // namespace
