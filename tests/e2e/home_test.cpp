#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/archived_season.hpp"
#include "e2e/shown.hpp"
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

// The first card and the race of its sessions window, where the program's views of the same
// data show them: the home and the meeting's sessions asked of the services of `env` here.
struct Presses {
  std::optional<gui::Point> card, race;
};

Presses presses(gui::Size size, const std::vector<std::string>& env) {
  using Message = corvane::main::Message;
  using View = corvane::screen::home::Message;
  app_test::Fixture f;
  corvane::main::App app = f.on_screen(app_test::onboarded(false));
  load_home(app, env);
  const auto* meetings = app.home.past_meetings.loaded();
  if (!meetings || meetings->empty()) return {};
  const data::home::PastMeeting first = meetings->front();
  Presses p;
  // The window shows the top of the first card, its picture; without the picture here, its
  // placeholder.
  p.card = shown_at(app, size, "loading", "Previous Meetings");
  {
    std::vector<std::unique_ptr<test_support::ScopedVariable>> settings = program_settings(env);
    f.world->meeting_sessions =
        fakes::run(corvane::screen::home::real_sources()->meeting_sessions(first.start.year(), first.key));
  }
  auto opened = app_test::run(app.update(Message{Message::Home{View{View::OpenMeeting{first.start.year(), first.key}}}}));
  for (auto& m : opened.messages) (void)app.update(std::move(m));
  // The window's race button follows its title, the meeting's name; the hero's buttons come
  // before it.
  p.race = shown_at(app, size, "Race", first.name);
  return p;
}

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
  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  const Presses at = presses(size->size(), live_environment(dir, server, server.authority()));
  ASSERT_TRUE(at.card) << "no first card";
  ASSERT_TRUE(at.race) << "no race in its sessions window";
  click(display, *window, *at.card);
  ASSERT_TRUE(eventually(10s, [&] {
    return requested(server, [](const std::string& p) { return p.ends_with("2023-03-03_Practice_1/ArchiveStatus.json"); });
  })) << program.stdout_text();
  const fs::path sessions = fs::current_path() / "home_meeting_sessions.png";
  ASSERT_TRUE(eventually(10s, [&] { return screenshot(*window, sessions) && differing_pixels(home, sessions) > 10000; }));

  // The race is the window's only replayable session.
  const std::string race_index = "/static/" + BAHRAIN_RACE + "Index.json";
  click(display, *window, *at.race);
  const bool opened =
      eventually(5s, [&] { return requested(server, [&](const std::string& p) { return p == race_index; }); });
  EXPECT_TRUE(opened) << "the replay of the Bahrain race did not start\n" << program.stdout_text();

  request_close(display, *window);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after the close request";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  fs::remove_all(dir);
}

}  // namespace
