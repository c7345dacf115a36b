#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/race_state/race_state.hpp"
#include "e2e/shown.hpp"
#include "fakes/http_server.hpp"
#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"
#include "support/realdata.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"

namespace {

using namespace e2e;
using json = nlohmann::json;

fs::path recorded_session() { return test_support::realdata("undercut-f1/Sample Data/2024_Silverstone_Practice_1"); }
constexpr double SPEED = 20;
const std::string HOLDS = "race control list holds ";

// A window of the recorded practice around three race-control messages: the first
// connection plays 150 s before the first of them to just after the second (`drop`), the
// second connection goes on to just after the third (`end`).
struct Recording {
  std::vector<Recorded> records;
  json subscribed;
  std::vector<std::size_t> messages;
  std::size_t from = 0, drop = 0, end = 0;

  Recording()
      : records(read_live_recording(recorded_session() / "live.txt")),
        subscribed(read_json(recorded_session() / "subscribe.txt")) {
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].topic == "RaceControlMessages") messages.push_back(i);
    if (messages.size() < 3) return;
    from = first_at(records[messages[0]].ms - 150000);
    drop = first_at(records[messages[1]].ms + 3000);
    end = first_at(records[messages[2]].ms + 3000);
  }
  std::size_t first_at(std::int64_t ms) const {
    return std::size_t(std::find_if(records.begin(), records.end(), [&](const Recorded& r) { return r.ms >= ms; }) -
                       records.begin());
  }
  std::span<const Recorded> between(std::size_t a, std::size_t b) const {
    return std::span<const Recorded>(records).subspan(a, b - a);
  }
  // What the hub holds once the records before `index` have been sent.
  json state_at(std::size_t index) const { return merged(subscribed, between(0, index)); }
};

long race_control_count(const json& state) { return long(state["RaceControlMessages"]["Messages"].size()); }

// The TLAs the tower shows for `state`, top first, as the program logs them.
std::string tower_order(json state) {
  data::race_state::RaceState race;
  race.set_initial(std::move(state));
  std::string order;
  for (const auto& line : race.lines().value_or(std::vector<data::race_state::DriverLine>{}))
    order += (order.empty() ? "" : " ") + line.tla;
  return order;
}

std::vector<fakes::HubStep> connection(json initial, std::vector<fakes::HubStep> feed) {
  auto steps = fakes::hub::subscribed(initial.dump());
  for (auto& step : feed) steps.push_back(std::move(step));
  return steps;
}

struct LiveJourney : ProgramTest {
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    fakes::use_test_ca();
    serve_live_home(pages);
    ASSERT_GE(recording.messages.size(), 3u);
  }

  // Starts the program onboarded on home and opens the live dashboard from the hero.
  void open_live(const fakes::SignalRHub& hub) {
    const auto env = live_environment(folder(), pages, hub.address());
    start(env);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(press_hero_live(display, *window, shot_path("home"), env)) << out();
    ASSERT_TRUE(eventually(10s, [&] { return logged("client connected"); })) << out();
    shot("connecting");
    ASSERT_TRUE(eventually(10s, [&] { return logged("buffering live timing"); })) << out();
    shot("buffering");
    ASSERT_TRUE(eventually(15s, [&] { return logged("live timing delay passed"); })) << out();
    shot("running");
  }

  // Waits until the race-control list has grown to `count`; it never holds more.
  void expect_race_control(long count) {
    EXPECT_TRUE(eventually(30s, [&] {
      const auto counts = numbers_after(out(), HOLDS);
      return !counts.empty() && counts.back() == count;
    })) << out();
    const auto counts = numbers_after(out(), HOLDS);
    for (long held : counts) EXPECT_LE(held, count) << out();
  }

  void interrupt() {
    kill(program->pid(), SIGINT);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status) << "the program did not end on Ctrl+C";
    EXPECT_EQ(*status, 0) << program->stderr_text();
  }

  const Recording recording;
  fakes::HttpServer pages;
};

TEST_F(LiveJourney, HomeToLiveDashboardThroughADroppedConnection) {
  const Recording& r = recording;
  const json at_drop = r.state_at(r.drop);
  const long after_second = race_control_count(r.state_at(r.end));
  ASSERT_EQ(after_second, race_control_count(at_drop) + 1);

  auto first = connection(r.state_at(r.from), play(r.between(r.from, r.drop), SPEED));
  first.push_back(fakes::hub::drop());
  fakes::SignalRHub hub({}, std::move(first), connection(at_drop, play(r.between(r.drop, r.end), SPEED)));
  open_live(hub);
  if (HasFatalFailure()) return;

  const std::string failure = "client ended with error: Disconnected";
  ASSERT_TRUE(eventually(20s, [&] { return logged(failure); })) << out();
  const auto failed_at = Clock::now();
  shot("failed");
  ASSERT_TRUE(eventually(15s, [&] { return logged("reconnecting to live timing client"); })) << out();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - failed_at);
  EXPECT_GE(waited, 9500ms);
  EXPECT_LE(waited, 11500ms);

  // Every race-control message of the recording shows once, also those the reconnect's
  // initial state repeats.
  expect_race_control(after_second);
  // The tower ends on the order of the recording's last state, reached through the second
  // connection's initial state.
  const std::string last_order = tower_order(r.state_at(r.end));
  ASSERT_FALSE(last_order.empty());
  EXPECT_TRUE(eventually(15s, [&] { return !tower_orders().empty() && tower_orders().back() == last_order; }))
      << last_order << "\n" << out();
  shot("reconnected");
  EXPECT_EQ(hub.upgrade_targets().size(), 2u);
  EXPECT_EQ(count_of(out(), failure), 1u) << out();
  interrupt();
}

// A record that is no JSON (in the same message as a good one), a topic the program does
// not know and a compressed payload cut short: each is logged once and dropped alone.
TEST_F(LiveJourney, BadRecordsFromTheHubAreLoggedOnceAndDropped) {
  const Recording& r = recording;
  const std::size_t bad_at = r.messages[1];
  std::ifstream capture(test_support::realdata("f1-dash/data-saver/fp2.txt"));
  const std::string text((std::istreambuf_iterator<char>(capture)), std::istreambuf_iterator<char>());
  std::smatch car_data;
  ASSERT_TRUE(std::regex_search(text, car_data, std::regex(R"re("CarData\.z","([A-Za-z0-9+/=]+)")re")));
  const std::string truncated = car_data[1].str().substr(0, car_data[1].length() / 2);

  auto feed = play(r.between(r.from, bad_at), SPEED);
  feed.push_back(fakes::hub::send(fakes::hub::feed("NotATopic", R"({"Lines":{}})", "2024-07-05T12:19:13.000Z")));
  feed.push_back(fakes::hub::feed_now("CarData.z", json(truncated).dump()));
  // The malformed record rides in front of the good race-control message.
  auto good = fakes::hub::feed_now(r.records[bad_at].topic, r.records[bad_at].data.dump());
  good.text = "{\"type\":1,\"target\":\"feed\",\"arguments\":[\x1e" + good.text;
  feed.push_back(std::move(good));
  for (auto& step : play(r.between(bad_at + 1, r.drop), SPEED)) feed.push_back(std::move(step));
  fakes::SignalRHub hub({}, connection(r.state_at(r.from), std::move(feed)));
  open_live(hub);
  if (HasFatalFailure()) return;

  expect_race_control(race_control_count(r.state_at(r.drop)));
  shot("after");
  const std::string log = out();
  EXPECT_EQ(count_of(log, "error during processing of message"), 1u) << log;
  EXPECT_EQ(count_of(log, "discarding unknown live timing feed topic=NotATopic"), 1u) << log;
  EXPECT_EQ(count_of(log, "dropped live update that failed to decode"), 1u) << log;
  EXPECT_EQ(count_of(log, "client ended with error"), 0u) << log;
  EXPECT_EQ(hub.upgrade_targets().size(), 1u);
  interrupt();
}

// A hub whose clock runs ten minutes ahead of this machine's: the board leaves its buffering
// state the delay after the snapshot came, not ten minutes later, and shows the feed.
TEST_F(LiveJourney, AHubClockTenMinutesAheadShowsTheFeedAfterTheDelay) {
  const Recording& r = recording;
  fakes::HubOptions options;
  options.clock_ahead = 10min;
  fakes::SignalRHub hub(options, connection(r.state_at(r.from), play(r.between(r.from, r.drop), SPEED)));
  const auto env = live_environment(folder(), pages, hub.address());
  start(env);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(press_hero_live(display, *window, shot_path("home"), env)) << out();
  ASSERT_TRUE(eventually(10s, [&] { return logged("client connected"); })) << out();
  const auto connected = Clock::now();
  ASSERT_TRUE(eventually(20s, [&] { return logged("live timing delay passed"); })) << out();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - connected);
  shot("running");
  EXPECT_GE(waited, 4500ms) << "the delay of 5 s is kept";
  EXPECT_LE(waited, 9000ms);
  expect_race_control(race_control_count(r.state_at(r.drop)));
  interrupt();
}

// Where a running live board at `size` shows the window picker, and the picker's tiles.
struct PickerAt {
  std::optional<gui::Point> picker, trackmap, race_control;
};
PickerAt live_picker(gui::Size size) {
  namespace dashboard = corvane::screen::dashboard;
  app_test::Fixture f;
  corvane::main::App app = f.on_screen(app_test::onboarded(false));
  auto board = dashboard::Dashboard::live(app_test::quiet_sources(), std::nullopt, 5, 15).first;
  board->status = dashboard::Running{};
  app.screen.value = corvane::main::Screen::Dashboard{std::move(board)};
  PickerAt at;
  at.picker = shown_at(app, size, corvane::font::icon("multi-mac-os-window").content());
  app.open_modal = corvane::main::AppModal{corvane::main::AppModal::WindowMenu{}};
  at.trackmap = shown_at(app, size, "Trackmap");
  at.race_control = shown_at(app, size, "Race Control");
  return at;
}

// A board fed about a thousand records a second: workers wake the GUI all the time while
// extra windows open and close by their title bars' close, as a window manager asks it.
TEST_F(LiveJourney, ExtraWindowsCloseUnderABusyFeed) {
  const Recording& r = recording;
  std::vector<const Recorded*> timing;
  for (const Recorded& record : r.between(r.from, r.drop))
    if (record.topic == "TimingData") timing.push_back(&record);
  ASSERT_FALSE(timing.empty());
  std::vector<fakes::HubStep> feed;
  for (std::size_t i = 0; i < 150'000; ++i) {
    feed.push_back(fakes::hub::feed_now("TimingData", timing[i % timing.size()]->data.dump()));
    feed.push_back(fakes::hub::wait(1ms));
  }
  fakes::SignalRHub hub({}, connection(r.state_at(r.from), std::move(feed)));
  open_live(hub);
  if (HasFatalFailure()) return;
  const auto size = window_size(display, *window);
  ASSERT_TRUE(size);
  const PickerAt at = live_picker(size->size());
  ASSERT_TRUE(at.picker && at.trackmap && at.race_control);

  const auto shown = [&] { return titled_windows(display, program->pid(), "Corvane"); };
  const auto open_window = [&](gui::Point tile) -> std::optional<Window> {
    const auto before = shown();
    click(display, *window, *at.picker);
    std::this_thread::sleep_for(200ms);
    click(display, *window, tile);
    std::optional<Window> opened;
    eventually(10s, [&] {
      for (Window w : shown())
        if (std::find(before.begin(), before.end(), w) == before.end()) opened = w;
      return opened.has_value();
    });
    return opened;
  };
  for (int cycle = 1; cycle <= 30; ++cycle) {
    const auto trackmap = open_window(*at.trackmap);
    ASSERT_TRUE(trackmap) << "no Trackmap window in cycle " << cycle << "\n" << program->stderr_text() << out();
    const auto race_control = open_window(*at.race_control);
    ASSERT_TRUE(race_control) << "no Race Control window in cycle " << cycle << "\n" << program->stderr_text();
    request_close(display, *race_control);
    request_close(display, *trackmap);
    ASSERT_TRUE(eventually(5s, [&] { return shown() == std::vector<Window>{*window}; }))
        << "cycle " << cycle << ": " << shown().size() << " windows\n" << program->stderr_text();
    ASSERT_FALSE(program->wait(1ms)) << "the program ended in cycle " << cycle << "\n" << program->stderr_text();
  }
  EXPECT_EQ(count_of(program->stderr_text(), "X Error"), 0u) << program->stderr_text();
  EXPECT_EQ(count_of(out(), "X error"), 0u) << out();
  interrupt();
}

}  // namespace
