#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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
using corvane::main::AppModal;
using corvane::main::ModalMessage;
namespace dashboard = corvane::screen::dashboard;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

// A real archived session served by the fake archive, downloaded by the program's own
// download and played through the application's update to its end.
TEST(DashboardRealData, ReplayOfAnArchivedSessionEndsAsTheStraightMerge) {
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
  app.open_modal = AppModal{AppModal::WindowMenu{}};
  Message open;
  open.value.emplace<Message::Modal>().message.value.emplace<ModalMessage::Replay>(
      ModalMessage::Replay{"2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying/"});
  Outcome downloaded = run(app.update(std::move(open)));
  ASSERT_GE(downloaded.messages.size(), 2u) << "percentages and the frames";
  for (auto& m : downloaded.messages) run(app.update(std::move(m)));
  auto& board = *std::get<Screen::Dashboard>(app.screen.value).dashboard;
  ASSERT_EQ(board.status, dashboard::DashboardStatus{dashboard::Running{}});

  const auto& buffer = std::get<dashboard::Replay>(board.mode).buffer;
  const std::size_t limit = 24 * 36000;
  std::size_t ticks = 0;
  for (; !buffer.finished() && ticks < limit; ++ticks)
    run(app.update(Message{Message::Dashboard{dashboard::Message{dashboard::Message::ReplayTick{}}}}));
  ASSERT_TRUE(buffer.finished());

  const auto frames = test::session_frames(test::spanish_qualifying());
  EXPECT_EQ(buffer.frames().size(), frames.size());
  EXPECT_EQ(board.race_state.snapshot(), dashboard_test::straight(frames, frames.size()));
  EXPECT_TRUE(board.race_state.lines()) << "a tower without TimingStats";
}

// The recorded practice from the live stream, played by the fake hub to the program's own
// live connection: the hub drops the first connection just after a race-control message,
// the reconnect's initial state repeats everything so far, and the second connection plays
// the rest. The 5 s delay runs on a clock that follows the feed's times.
TEST(DashboardRealData, LiveSessionThroughTheHubAcrossAReconnectEndsAsTheStraightMerge) {
  const auto folder = test::silverstone_practice_recording();
  const std::vector<fakes::Recorded> records = fakes::read_live_recording(folder / "live.txt");
  const json subscribed = fakes::read_json(folder / "subscribe.txt");
  std::vector<std::optional<KnownUpdate>> frames;
  std::vector<std::size_t> messages;
  for (const auto& r : records) {
    const auto topic = data::race_state::Topic::from_name(r.topic);
    const auto time = base::time::parse_rfc3339(r.time);
    if (topic && *topic == Topic::RaceControlMessages) messages.push_back(frames.size());
    if (topic && time) frames.push_back(KnownUpdate{*topic, r.data, *time});
    else frames.push_back(std::nullopt);
  }
  ASSERT_GE(messages.size(), 2u);
  // The drop comes with the first record 1 s after the message, later than all before it.
  const std::int64_t drop_ms = records[messages[1]].ms + 1000;
  const std::size_t drop = std::size_t(std::find_if(records.begin(), records.end(), [&](const auto& r) {
                                         return r.ms >= drop_ms;
                                       }) - records.begin());
  ASSERT_LT(drop, records.size());

  // The hub's state when the second connection subscribes, and every frame applied in turn.
  data::race_state::RaceState straight;
  straight.set_initial(subscribed);
  json at_drop;
  std::size_t known = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == drop) at_drop = straight.raw();
    if (!frames[i]) continue;
    straight.apply_one(*frames[i]);
    ++known;
  }
  const std::span<const fakes::Recorded> all(records);
  // The hub reads what the client sends while it plays, so the client's pings meet a reader
  // before the drop as well as after it.
  auto first = fakes::hub::subscribed(subscribed.dump());
  first.push_back(fakes::hub::answer());
  for (auto& step : fakes::as_recorded(all.first(drop))) first.push_back(std::move(step));
  first.push_back(fakes::hub::drop());
  auto second = fakes::hub::subscribed(at_drop.dump());
  for (auto& step : fakes::as_recorded(all.subspan(drop))) second.push_back(std::move(step));
  second.push_back(fakes::hub::serve());
  fakes::SignalRHub hub({}, std::move(first), std::move(second));
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", hub.address().c_str()};

  base::time::FakeClock clock(*base::time::UtcDateTime::from_unix_millis(records.front().ms - 1000));
  dashboard::Sources sources = *dashboard::real_sources();
  sources.track = [](std::int32_t, std::uint16_t) {
    return dashboard_test::detail::ready(base::expected<data::track::SharedResponse, data::track::Error>(
        base::unexpected(data::track::Error{data::track::Error::Kind::Request, "no backend here"})));
  };
  sources.clock = &clock;
  dashboard_test::TaskRunner runner;
  auto [board, connecting] =
      dashboard::Dashboard::live(std::make_shared<const dashboard::Sources>(std::move(sources)), std::nullopt, 5, 15);
  runner.spawn(std::move(connecting));

  // The GUI thread's loop: every message as it comes, and the 100 ms tick while running.
  // The clock follows the newest update's time, so frames wait out the delay in feed time.
  std::size_t updates = 0, ended = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto next_tick = std::chrono::steady_clock::now();
  while (updates < known && std::chrono::steady_clock::now() < give_up) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - std::chrono::steady_clock::now());
    for (auto& m : runner.take(std::max(wait, std::chrono::milliseconds(0)))) {
      if (auto* live = std::get_if<dashboard::Message::Live>(&m.value)) {
        if (auto* u = std::get_if<data::client::Update>(&live->event)) {
          clock.set(std::max(clock.now(), u->update.timestamp));
          ++updates;
        }
      }
      const bool finished = std::holds_alternative<dashboard::Message::LiveFinished>(m.value);
      runner.spawn(board->update(std::move(m)).first);
      if (!finished) continue;
      ++ended;
      ASSERT_EQ(board->status, (dashboard::DashboardStatus{dashboard::Failed{
                                   "Failed to connect to live timing. Retrying in 10s.", true, true}}));
      // What the reconnect timer sends 10 s later.
      runner.spawn(board->update(dashboard::Message{dashboard::Message::Reconnect{}}).first);
      EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{}});
    }
    if (std::chrono::steady_clock::now() < next_tick) continue;
    next_tick += std::chrono::milliseconds(100);
    if (std::holds_alternative<dashboard::Running>(board->status))
      runner.spawn(board->update(dashboard_test::live_tick()).first);
  }
  ASSERT_EQ(updates, known) << "the feed did not arrive within 30 s; connections ended: " << ended;
  EXPECT_EQ(ended, 1u);
  EXPECT_EQ(hub.upgrade_targets().size(), 2u);
  ASSERT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}});
  EXPECT_NE(board->race_state.snapshot(), straight.snapshot()) << "the last 5 s of the feed are held back";

  clock.advance(base::time::Duration::seconds(6));
  runner.spawn(board->update(dashboard_test::live_tick()).first);
  EXPECT_EQ(board->race_state.snapshot(), straight.snapshot());
  ASSERT_TRUE(board->race_state.race_control());
  const auto& shown = *board->race_state.race_control();
  EXPECT_EQ(shown, *straight.race_control());
  EXPECT_GE(shown.size(), messages.size());
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[i].utc == shown[j].utc && shown[i].message == shown[j].message)
          << "shown twice: " << shown[i].message;
}

}  // namespace
