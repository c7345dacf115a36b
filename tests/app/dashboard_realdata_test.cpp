#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

#include "base/log.hpp"
#include "dashboard_fakes.hpp"
#include "dashboard_runner.hpp"
#include "data/race_state_real_session.hpp"
#include "fakes/http_server.hpp"
#include "fakes/live_recording.hpp"
#include "fakes/signalr_hub.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "support/realdata.hpp"

namespace {

using namespace app_test;
using Screen = corvane::main::Screen;
namespace dashboard = corvane::screen::dashboard;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

// Trims of the C heap in this program. A trim takes each heap's lock in turn, for up to a few
// hundred milliseconds, and the GUI thread allocates under one of them.
std::atomic<int> heap_trims{0};

}  // namespace

extern "C" int malloc_trim(std::size_t) noexcept {
  ++heap_trims;
  return 0;
}

namespace {

// A real archived session served by the fake archive, downloaded by the program's own
// download and played through the application's update to its end; no heap trim stalls the
// window meanwhile.
TEST(DashboardRealData, ReplayOfAnArchivedSessionEndsAsTheStraightMerge) {
  const int trims_before = heap_trims;
  fakes::use_test_ca();
  fakes::HttpServer server;
  fakes::serve_static_archive(server, test_support::realdata("fastf1-test-data/static"));
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};

  Fixture f;
  dashboard::Sources sources = *dashboard::real_sources();
  sources.track = [](std::int32_t, std::uint16_t) {
    return dashboard_test::detail::ready(base::expected<data::track::SharedResponse, data::track::Error>(
        base::unexpected(data::track::Error{data::track::Error::Kind::Request, "no backend here"})));
  };
  f.world->dashboard = std::make_shared<const dashboard::Sources>(std::move(sources));
  App app = f.on_screen(onboarded(false));
  app.home.meeting.emplace();
  Message open;
  using HomeMessage = corvane::screen::home::Message;
  open.value.emplace<Message::Home>().message.value.emplace<HomeMessage::OpenReplay>(
      HomeMessage::OpenReplay{"2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying/"});
  Outcome downloaded = run(app.update(std::move(open)));
  ASSERT_GE(downloaded.messages.size(), 2u) << "percentages and the frames";
  for (auto& m : downloaded.messages) run(app.update(std::move(m)));
  auto& board = *std::get<Screen::Dashboard>(app.screen.value).dashboard;
  ASSERT_EQ(board.status, dashboard::DashboardStatus{dashboard::Running{}});

  const auto& buffer = std::get<dashboard::Replay>(board.mode).buffer();
  const std::size_t limit = 24 * 36000;
  std::size_t ticks = 0;
  for (; !buffer.finished() && ticks < limit; ++ticks)
    run(app.update(Message{Message::Dashboard{dashboard::Message{dashboard::Message::ReplayTick{}}}}));
  ASSERT_TRUE(buffer.finished());

  const auto frames = test::session_frames(test::spanish_qualifying());
  EXPECT_EQ(buffer.frames().size(), frames.size());
  EXPECT_EQ(board.race_state.snapshot(), dashboard_test::straight(frames, frames.size()));
  EXPECT_TRUE(board.race_state.lines()) << "a tower without TimingStats";
  EXPECT_EQ(heap_trims - trims_before, 0) << "the heaps were trimmed while the replay opened or played";
}

// The recorded practice from the live stream as the hub sends it: its records, their
// frames (none for a record the program does not read) and the race-control records.
struct LiveRecording {
  std::vector<fakes::Recorded> records;
  json subscribed;
  std::vector<std::optional<KnownUpdate>> frames;
  std::vector<std::size_t> messages;
  std::size_t known = 0;

  LiveRecording()
      : records(fakes::read_live_recording(test::silverstone_practice_recording() / "live.txt")),
        subscribed(fakes::read_json(test::silverstone_practice_recording() / "subscribe.txt")) {
    for (const auto& r : records) {
      const auto topic = Topic::from_name(r.topic);
      const auto time = base::time::parse_rfc3339(r.time);
      if (topic && *topic == Topic::RaceControlMessages) messages.push_back(frames.size());
      if (topic && time) {
        frames.push_back(KnownUpdate{*topic, r.data, *time});
        ++known;
      } else {
        frames.push_back(std::nullopt);
      }
    }
  }
  // The initial state with the first `n` records applied in turn.
  data::race_state::RaceState straight(std::size_t n) const {
    data::race_state::RaceState state;
    state.set_initial(subscribed);
    for (std::size_t i = 0; i < n; ++i)
      if (frames[i]) state.apply({&*frames[i]});
    return state;
  }
  std::span<const fakes::Recorded> between(std::size_t a, std::size_t b) const {
    return std::span<const fakes::Recorded>(records).subspan(a, b - a);
  }
  // A second before the first record.
  base::time::UtcDateTime before() const { return *base::time::UtcDateTime::from_unix_millis(records.front().ms - 1000); }
};

// The program's live dashboard (5 s delay, 15 s window) on its own connection to `hub`, run
// as the GUI thread runs it: every message as it comes, and the 100 ms tick while running.
// This machine's clock starts at `start` less `server_ahead` and follows the newest update's
// time less `server_ahead`: the feed comes without latency from a server whose clock runs
// that much ahead of ours. A connection that ends is retried at once, as the reconnect timer
// would 10 s later.
struct LiveRun {
  test_support::ScopedVariable host;
  base::time::FakeClock clock;
  base::time::Duration server_ahead;
  dashboard_test::TaskRunner runner;
  std::unique_ptr<dashboard::Dashboard> board;
  std::size_t updates = 0, ended = 0;
  // The most frames the delay buffer held after an update.
  std::size_t most_held = 0;
  // This machine's time when the initial state arrived, and at the tick that first showed
  // the tower.
  std::optional<base::time::UtcDateTime> snapshot_at, tower_at;

  LiveRun(const fakes::SignalRHub& hub, base::time::UtcDateTime start, base::time::Duration ahead)
      : host("CORVANE_LIVETIMING_HOST", hub.address().c_str()), clock(start - ahead), server_ahead(ahead) {
    dashboard::Sources sources = *dashboard::real_sources();
    sources.track = [](std::int32_t, std::uint16_t) {
      return dashboard_test::detail::ready(base::expected<data::track::SharedResponse, data::track::Error>(
          base::unexpected(data::track::Error{data::track::Error::Kind::Request, "no backend here"})));
    };
    sources.clock = &clock;
    auto [live, connecting] =
        dashboard::Dashboard::live(std::make_shared<const dashboard::Sources>(std::move(sources)), std::nullopt, 5, 15);
    board = std::move(live);
    runner.spawn(std::move(connecting));
  }

  void tick() {
    runner.spawn(board->update(dashboard_test::live_tick()).task);
    const auto& lines = board->race_state.lines();
    if (!tower_at && lines && !lines->empty()) tower_at = clock.now();
  }

  // Runs until `known` updates have arrived or 30 s have passed.
  void run_until(std::size_t known) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto next_tick = std::chrono::steady_clock::now();
    while (updates < known && std::chrono::steady_clock::now() < give_up) {
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - std::chrono::steady_clock::now());
      for (auto& m : runner.take(std::max(wait, std::chrono::milliseconds(0)))) {
        if (auto* live = std::get_if<dashboard::Message::Live>(&m.value)) {
          if (auto* u = std::get_if<data::buffer::Decoded>(&live->event)) {
            clock.set(std::max(clock.now(), u->timestamp - server_ahead));
            ++updates;
          } else if (std::holds_alternative<data::client::Initial>(live->event) && !snapshot_at) {
            snapshot_at = clock.now();
          }
        }
        const bool finished = std::holds_alternative<dashboard::Message::LiveFinished>(m.value);
        runner.spawn(board->update(std::move(m)).task);
        most_held = std::max(most_held, std::get<dashboard::Live>(board->mode).buffer().size());
        if (!finished) continue;
        ++ended;
        ASSERT_EQ(board->status, (dashboard::DashboardStatus{dashboard::Failed{
                                     "Failed to connect to live timing. Retrying in 10s.", true, true}}));
        runner.spawn(board->update(dashboard::Message{dashboard::Message::Reconnect{}}).task);
        EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{}});
      }
      if (std::chrono::steady_clock::now() < next_tick) continue;
      next_tick += std::chrono::milliseconds(100);
      if (std::holds_alternative<dashboard::Running>(board->status)) tick();
    }
  }

  // Lets the delay pass for everything that arrived, whatever the server's clock says.
  void drain() {
    clock.advance(base::time::Duration::seconds(6));
    tick();
  }
};

// Each race-control message of the straight merge shows once, none twice.
void expect_race_control_once(const data::race_state::RaceState& shown, const data::race_state::RaceState& straight) {
  ASSERT_TRUE(shown.race_control());
  const auto& list = *shown.race_control();
  EXPECT_EQ(list, *straight.race_control());
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      EXPECT_FALSE(list[i].utc == list[j].utc && list[i].message == list[j].message) << "shown twice: " << list[i].message;
}

// The hub drops the first connection just after a race-control message, the reconnect's
// initial state repeats everything so far, and the second connection plays the rest.
TEST(DashboardRealData, LiveSessionThroughTheHubAcrossAReconnectEndsAsTheStraightMerge) {
  const LiveRecording recording;
  const auto& records = recording.records;
  ASSERT_GE(recording.messages.size(), 2u);
  // The drop comes with the first record 1 s after the message, later than all before it.
  const std::int64_t drop_ms = records[recording.messages[1]].ms + 1000;
  const std::size_t drop = std::size_t(std::find_if(records.begin(), records.end(), [&](const auto& r) {
                                         return r.ms >= drop_ms;
                                       }) - records.begin());
  ASSERT_LT(drop, records.size());

  // The hub reads what the client sends while it plays, so the client's pings meet a reader
  // before the drop as well as after it.
  auto first = fakes::hub::subscribed(recording.subscribed.dump());
  first.push_back(fakes::hub::answer());
  for (auto& step : fakes::as_recorded(recording.between(0, drop))) first.push_back(std::move(step));
  first.push_back(fakes::hub::drop());
  auto second = fakes::hub::subscribed(recording.straight(drop).raw().dump());
  for (auto& step : fakes::as_recorded(recording.between(drop, records.size()))) second.push_back(std::move(step));
  second.push_back(fakes::hub::serve());
  fakes::SignalRHub hub({}, std::move(first), std::move(second));

  LiveRun run(hub, recording.before(), base::time::Duration::zero());
  run.run_until(recording.known);
  ASSERT_EQ(run.updates, recording.known) << "the feed did not arrive within 30 s; connections ended: " << run.ended;
  EXPECT_EQ(run.ended, 1u);
  EXPECT_EQ(hub.upgrade_targets().size(), 2u);
  ASSERT_EQ(run.board->status, dashboard::DashboardStatus{dashboard::Running{}});
  const auto straight = recording.straight(records.size());
  EXPECT_NE(run.board->race_state.snapshot(), straight.snapshot()) << "the last 5 s of the feed are held back";

  run.drain();
  EXPECT_EQ(run.board->race_state.snapshot(), straight.snapshot());
  expect_race_control_once(run.board->race_state, straight);
  EXPECT_GE(run.board->race_state.race_control()->size(), recording.messages.size());
}

// The same recording on one connection, from a server whose clock runs behind, with or
// ahead of this machine's: nothing is lost or shown twice, and the delay set is the delay
// seen: the tower waits it out after the snapshot arrived, the last 5 s of the feed are held
// when it has all arrived, and 6 s later everything is shown.
TEST(DashboardRealData, LiveSessionEndsAsTheStraightMergeWhateverTheServersClock) {
  const LiveRecording recording;
  const auto straight = recording.straight(recording.records.size());
  using base::time::Duration;
  for (const Duration ahead : {Duration::seconds(-3600), Duration::seconds(-600), Duration::seconds(-30),
                               Duration::milliseconds(-100), Duration::zero(), Duration::milliseconds(100),
                               Duration::seconds(3), Duration::seconds(600)}) {
    SCOPED_TRACE("server clock ahead by " + std::to_string(ahead.whole_milliseconds()) + " ms");
    auto steps = fakes::hub::subscribed(recording.subscribed.dump());
    for (auto& step : fakes::as_recorded(recording.between(0, recording.records.size()))) steps.push_back(std::move(step));
    steps.push_back(fakes::hub::serve());
    fakes::SignalRHub hub({}, std::move(steps));

    LiveRun run(hub, recording.before(), ahead);
    run.run_until(recording.known);
    ASSERT_EQ(run.updates, recording.known) << "the feed did not arrive within 30 s";
    EXPECT_EQ(run.ended, 0u);
    run.tick();
    EXPECT_NE(run.board->race_state.snapshot(), straight.snapshot()) << "the last 5 s of the feed are held back";
    run.drain();
    const auto& shown = run.board->race_state;
    EXPECT_EQ(shown.snapshot(), straight.snapshot());
    expect_race_control_once(shown, straight);
    ASSERT_TRUE(run.snapshot_at && run.tower_at);
    EXPECT_GE(*run.tower_at - *run.snapshot_at, Duration::seconds(5));
  }
}

// A flood through the hub, stamped with its clock or an hour ahead of ours: the delay buffer
// never holds more than its limit allows, and says so once.
TEST(DashboardRealData, ALiveFloodStaysWithinTheBufferLimit) {
  const LiveRecording recording;
  // The largest timing record among the first thousand, sent again and again.
  const fakes::Recorded* record = nullptr;
  for (std::size_t i = 0; i < std::min<std::size_t>(1000, recording.records.size()); ++i)
    if (recording.records[i].topic == "TimingData" &&
        (!record || recording.records[i].data.dump().size() > record->data.dump().size()))
      record = &recording.records[i];
  ASSERT_TRUE(record);
  const std::size_t bytes =
      data::buffer::decode(KnownUpdate{Topic::TimingData, record->data, recording.before()}).frames.at(0).bytes;
  constexpr std::size_t sent = 3000, room = 300;
  test_support::ScopedVariable limit{"CORVANE_LIVE_MAX_BUFFER", std::to_string(room * bytes).c_str()};
  using base::time::Duration;
  for (const Duration ahead : {Duration::zero(), Duration::seconds(3600)}) {
    SCOPED_TRACE("server clock ahead by " + std::to_string(ahead.whole_milliseconds()) + " ms");
    base::log::Capture log;
    fakes::HubOptions options;
    options.clock_ahead = std::chrono::milliseconds(ahead.whole_milliseconds());
    auto steps = fakes::hub::subscribed(recording.subscribed.dump());
    for (std::size_t i = 0; i < sent; ++i) steps.push_back(fakes::hub::feed_now(record->topic, record->data.dump()));
    steps.push_back(fakes::hub::serve());
    fakes::SignalRHub hub(options, std::move(steps));

    LiveRun run(hub, base::time::system_clock().now() + ahead, ahead);
    run.run_until(sent);
    ASSERT_EQ(run.updates, sent) << "the flood did not arrive within 30 s";
    EXPECT_LE(run.most_held, room);
    EXPECT_GE(run.most_held, room / 2) << "the limit, not the delay, bounds what is held";
    std::size_t told = 0;
    for (const auto& event : log.events())
      told += event.message.starts_with("the live frames held reached the limit of " + std::to_string(room * bytes));
    EXPECT_EQ(told, 1u);
    EXPECT_EQ(run.board->status, dashboard::DashboardStatus{dashboard::Running{}});
  }
}

}  // namespace
