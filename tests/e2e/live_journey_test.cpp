#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"

namespace {

using namespace e2e;
using json = nlohmann::json;

const fs::path SESSION = fs::path(CORVANE_REALDATA_DIR) / "undercut-f1" / "Sample Data" / "2024_Silverstone_Practice_1";
constexpr double SPEED = 20;
// Where the hero's live session button sits in the 1024 x 668 main window.
constexpr int live_x = 126, live_y = 444;

using LiveJourney = DisplayTest;

TEST_F(LiveJourney, HomeToLiveDashboardThroughADroppedConnection) {
  fakes::use_test_ca();
  fakes::HttpServer pages;
  serve_live_home(pages);

  const std::vector<Recorded> records = read_live_recording(SESSION / "live.txt");
  const json subscribed = read_json(SESSION / "subscribe.txt");
  std::vector<std::size_t> messages;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].topic == "RaceControlMessages") messages.push_back(i);
  ASSERT_GE(messages.size(), 3u);
  const auto first_at = [&](std::int64_t ms) {
    return std::size_t(std::find_if(records.begin(), records.end(), [&](const Recorded& r) { return r.ms >= ms; }) -
                       records.begin());
  };
  // The first connection plays 150 s before the first race-control message of the window to
  // just after the second; the hub then drops it. The second connection goes on to just after
  // the third.
  const std::size_t from = first_at(records[messages[0]].ms - 150000);
  const std::size_t drop = first_at(records[messages[1]].ms + 3000);
  const std::size_t end = first_at(records[messages[2]].ms + 3000);
  const std::span<const Recorded> all(records);
  const json before = merged(subscribed, all.subspan(0, from));
  const json at_drop = merged(subscribed, all.subspan(0, drop));
  const auto held = [](const json& state) { return long(state["RaceControlMessages"]["Messages"].size()); };
  const long after_first = held(at_drop);
  const long after_second = held(merged(at_drop, all.subspan(drop, end - drop)));
  ASSERT_EQ(after_second, after_first + 1);

  auto first = fakes::hub::subscribed(before.dump());
  for (auto& step : play(all.subspan(from, drop - from), SPEED)) first.push_back(std::move(step));
  first.push_back(fakes::hub::drop());
  auto second = fakes::hub::subscribed(at_drop.dump());
  for (auto& step : play(all.subspan(drop, end - drop), SPEED)) second.push_back(std::move(step));
  fakes::SignalRHub hub({}, std::move(first), std::move(second));

  const fs::path dir = fresh_folder();
  write_onboarded_config(dir);
  Program program(dir, live_environment(dir, pages, hub.address()));
  ASSERT_TRUE(program.started());
  std::optional<Window> window;
  ASSERT_TRUE(eventually(20s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; stderr: " << program.stderr_text();
  const fs::path out = fs::current_path();
  const auto logged = [&](const std::string& line) { return program.stdout_text().find(line) != std::string::npos; };
  const auto shot = [&](const std::string& name) { screenshot(*window, out / ("live_journey_" + name + ".png")); };

  // The hero's session button has drawn its label.
  const fs::path home = out / "live_journey_home.png";
  ASSERT_TRUE(eventually(20s, [&] {
    return screenshot(*window, home) &&
           magick_number("convert '" + home.string() + "' -crop 60x16+96+436 -format %k info:") > 2;
  })) << program.stdout_text();
  click(display, *window, live_x, live_y);
  ASSERT_TRUE(eventually(10s, [&] { return logged("client connected"); })) << program.stdout_text();
  shot("connecting");
  ASSERT_TRUE(eventually(10s, [&] { return logged("buffering live timing"); })) << program.stdout_text();
  shot("buffering");
  ASSERT_TRUE(eventually(15s, [&] { return logged("live timing delay passed"); })) << program.stdout_text();
  shot("running");

  const std::string failure = "client ended with error: Disconnected";
  ASSERT_TRUE(eventually(20s, [&] { return logged(failure); })) << program.stdout_text();
  const auto failed_at = Clock::now();
  shot("failed");
  ASSERT_TRUE(eventually(15s, [&] { return logged("reconnecting to live timing client"); })) << program.stdout_text();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - failed_at);
  EXPECT_GE(waited, 9500ms);
  EXPECT_LE(waited, 11500ms);

  // Every race-control message of the recording shows once: the list grows to the
  // recording's count and never past it.
  const std::string holds = "race control list holds ";
  EXPECT_TRUE(eventually(30s, [&] {
    const auto counts = numbers_after(program.stdout_text(), holds);
    return !counts.empty() && counts.back() == after_second;
  })) << program.stdout_text();
  shot("reconnected");
  const std::string text = program.stdout_text();
  const auto counts = numbers_after(text, holds);
  EXPECT_LE(*std::max_element(counts.begin(), counts.end()), after_second) << text;
  EXPECT_EQ(hub.upgrade_targets().size(), 2u);
  EXPECT_EQ(count_of(text, failure), 1u) << text;

  kill(program.pid(), SIGINT);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end on Ctrl+C";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  fs::remove_all(dir);
}

}  // namespace
