/*
 * Drives a dashboard by hand, one message at a time, and checks the status, shown state, log
 * lines, timers and requests that follow. Both factory functions return a board together with a
 * task; many tests drop that task and feed the board messages of their own, while others run it
 * and pass its messages back through the board's update. Messages carry the board's instance and,
 * where it matters, a connection or download number, which have to match before the board acts on
 * them. Time is the fake clock on a live board and a count of 100 ms ticks on a replay. Expected
 * replay states come from merging the same frames from the start.
 */
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "dashboard_fakes.hpp"
#include "data/race_state_compressed.hpp"
#include "support/environment.hpp"

namespace {

using namespace dashboard_test;
using dashboard::Dashboard;
using dashboard::DashboardRequest;
using dashboard::Message;
namespace h = dashboard::header;
using base::log::Level;

// The log target the assertions match on, so a line with the right text logged under another
// target does not count.
constexpr std::string_view TARGET = "corvane::screen::dashboard";
// The text shown after any failed live connection in these tests. The cause goes to the log alone,
// so the status compares equal whatever the error was.
const char* const RETRYING = "Failed to connect to live timing. Retrying in 10s.";

// Builds a live board with a 15 s window and drops the connecting task, so nothing connects and
// the test alone decides what arrives. A board made this way starts in Loading and needs a
// Connected event before its status is Running.
std::unique_ptr<Dashboard> live_board(Outside& outside, std::int64_t delay = 5,
                                      std::optional<std::string> token = std::nullopt) {
  return Dashboard::live(outside.sources(), std::move(token), delay, 15).first;
}
// The replay counterpart: the download task is dropped too, so the frames come only from a message
// the test passes in.
std::unique_ptr<Dashboard> replay_board(Outside& outside) {
  return Dashboard::replay(outside.sources(), "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/").first;
}

// Names the timers a board subscribes to, without the part of each identity that tells one source
// from another of the same interval.
std::vector<std::string> identities(const Dashboard& board) {
  std::vector<std::string> out;
  const auto subscription = board.subscription();
  // The search for the slash starts at 6, just past "every/", so it finds the one after the
  // interval: "every/100000000/…" becomes "every/100000000". Without a second slash find returns
  // npos and substr keeps the whole identity.
  for (const auto& r : subscription.recipes()) out.push_back(r.identity.substr(0, r.identity.find('/', 6)));
  return out;
}

TEST(Dashboard, ConstructorsStartTheirTask) {
  Outside outside;
  // A delay and window of zero are accepted as they stand, and the delay field starts with the
  // text "0".
  auto [live, connecting] = Dashboard::live(outside.sources(), std::nullopt, 0, 0);
  EXPECT_TRUE(live->is_live());
  EXPECT_EQ(live->status, dashboard::DashboardStatus{dashboard::Loading{}});
  EXPECT_FALSE(live->token());
  EXPECT_FALSE(live->session_path());
  EXPECT_EQ(std::get<dashboard::Live>(live->mode).delay_text(), "0");
  // Creating the board does not connect yet; the source sees the attempt once the task runs, which
  // is why the count is checked after this line.
  run(std::move(connecting));
  ASSERT_EQ(outside.connects.size(), 1u);
  EXPECT_FALSE(outside.connects[0]) << "no token without a login";

  auto [replay, downloading] = Dashboard::replay(outside.sources(), "2024/a/b/");
  EXPECT_FALSE(replay->is_live());
  EXPECT_EQ(replay->status, dashboard::DashboardStatus{dashboard::Loading{0}});
  EXPECT_EQ(replay->session_path(), "2024/a/b/");
  // Instances differ between boards living side by side, which lets each one reject messages
  // addressed to the other.
  EXPECT_NE(replay->instance, live->instance);
  // The messages are inspected here without being given to the board, so the replay's status stays
  // at Loading{0}.
  const Ran ran = run(std::move(downloading));
  EXPECT_EQ(outside.downloads, std::vector<std::string>{"2024/a/b/"});
  ASSERT_EQ(ran.messages.size(), 3u) << "two percentages and the frames";
  EXPECT_TRUE(std::holds_alternative<Message::ReplayLoaded>(ran.messages[2].value));
}

// Checks the timers for each mixture of mode and status. The status is assigned directly, so the
// result depends on the current value and not on how the board came to it.
TEST(Dashboard, SubscriptionFollowsModeAndStatus) {
  Outside outside;
  struct Case {
    bool live;
    dashboard::DashboardStatus status;
    std::vector<std::string> timers;
  };
  // Intervals are in nanoseconds: 100000000 is the 100 ms tick and 10000000000 the 10 s reconnect
  // timer. The last flag of Failed adds the reconnect timer on a live board, and has no effect on
  // a replay, which has no timer at all unless it is Running.
  const std::vector<Case> cases = {
      // Live, the tick runs whatever the status: the session clock goes on.
      {true, dashboard::Loading{}, {"every/100000000"}},
      {true, dashboard::Running{}, {"every/100000000"}},
      {false, dashboard::Running{}, {"every/100000000"}},
      {false, dashboard::Loading{40}, {}},
      {true, dashboard::Failed{RETRYING, true, true}, {"every/100000000", "every/10000000000"}},
      {true, dashboard::Failed{"x", true, false}, {"every/100000000"}},
      {false, dashboard::Failed{"x", true, true}, {}},
  };
  // A fresh board for each case keeps a timer left by one from showing up in the next.
  for (const Case& c : cases) {
    auto board = c.live ? live_board(outside) : replay_board(outside);
    board->status = c.status;
    EXPECT_EQ(identities(*board), c.timers) << c.live << "/" << c.status.index();
  }
  // An edit of the delay field adds its quiet second, one source per edit.
  auto board = live_board(outside);
  // The edit's source comes second, after the tick. If its identity stayed the same on the next
  // edit, the runtime would see an unchanged subscription and let the first second run out in the
  // middle of typing.
  board->update(header(h::Message{h::Message::DelayInput{"7"}}));
  const auto first = board->subscription().recipes();
  ASSERT_EQ(first.size(), 2u);
  board->update(header(h::Message{h::Message::DelayInput{"70"}}));
  const auto second = board->subscription().recipes();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(first[1].identity, second[1].identity) << "each edit restarts the second";
  // Submitting settles the edit at once, so its timer has to go; otherwise the same value would be
  // taken again a second later.
  board->update(header(h::Message{h::Message::DelaySubmit{}}));
  EXPECT_EQ(board->subscription().recipes().size(), 1u) << "the tick alone";
}

TEST(Dashboard, LiveConnectionStatusAndLogs) {
  Outside outside;
  base::log::Capture log;
  auto board = live_board(outside);
  board->update(live(*board, data::client::Connected{}));
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}});
  EXPECT_TRUE(log.contains(Level::debug, TARGET, "client connected"));

  // The message names the current instance and connection. With either of them wrong it would be
  // dropped as stale and the status would stay Running.
  board->update(Message{Message::LiveFinished{board->instance, board->connection(), data::client::Error::client("boom")}});
  EXPECT_EQ(board->status, (dashboard::DashboardStatus{dashboard::Failed{RETRYING, true, true}}));
  EXPECT_TRUE(log.contains(Level::error, TARGET, "client ended with error: ClientError { message: \"boom\" }"));

  // Kept before the reconnect because that step raises the number by one; the old value then
  // stands for the connection that has ended.
  const auto before = board->connection();
  auto [task, request, task_changed] = board->update(Message{Message::Reconnect{}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{}});
  EXPECT_TRUE(log.contains(Level::debug, TARGET, "reconnecting to live timing client"));
  // The number grows by one with each Reconnect, so whatever the previous connection still has
  // under way no longer matches.
  EXPECT_EQ(board->connection(), before + 1);
  EXPECT_FALSE(task.is_none());

  // The ended connection's late words change nothing.
  board->update(Message{Message::LiveFinished{board->instance, before, data::client::Error::disconnected()}});
  // A late Connected is the more harmful of the two: taken as current, it would show Running while
  // the new connection is still being made.
  board->update(Message{Message::Live{board->instance, before, data::client::Connected{}}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{}});
  // A connection of another dashboard neither.
  board->update(Message{Message::Live{board->instance + 1000, board->connection(), data::client::Connected{}}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{}});

  // Replay dashboards ignore what belongs to live timing.
  auto replay = replay_board(outside);
  replay->update(Message{Message::LiveFinished{replay->instance, replay->connection(), data::client::Error::disconnected()}});
  replay->update(Message{Message::Reconnect{}});
  // An update sent to a replay must not reach its state or move it out of Loading, even with the
  // right instance and connection numbers. The connection number stays 0 because Reconnect is
  // ignored as well.
  replay->update(live(*replay, data::client::Update{frame(Topic::LapCount, json::object(), 1)}));
  EXPECT_EQ(replay->status, dashboard::DashboardStatus{dashboard::Loading{0}});
  EXPECT_EQ(replay->connection(), 0u);
}

// Runs a connection that stays open, asks for another, and checks that the first is cancelled
// without a last message.
TEST(Dashboard, RetryWhileConnectedAbortsTheRunningConnection) {
  Outside outside;
  // The source delivers its one event and then stays pending until it is cancelled, like a
  // connection with nothing more to say. Without this the task would end by itself and the test
  // would prove nothing about the abort.
  outside.hang = true;
  outside.events = {data::client::Connected{}};
  auto [board, first] = Dashboard::live(outside.sources(), std::string("tok"), 0, 15);
  std::vector<Message> got;
  boost::asio::io_context io;
  gui::TaskContext<Message> ctx{io.get_executor(), [&](Message m) { got.push_back(std::move(m)); }, {}};
  boost::asio::co_spawn(io, first.run(ctx), boost::asio::detached);
  // Runs the loop in slices of 10 ms, for about a second at most, and stops at the first message.
  // The task never finishes here, so running until there is no more work would not return.
  for (int i = 0; i < 100 && got.empty(); ++i) io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(got.size(), 1u) << "connected";
  feed(*board, std::move(got));
  got.clear();

  auto [second, request, second_changed] = board->update(Message{Message::Reconnect{}});
  // An io_context that has stopped does no further work until it is restarted, so the flag is
  // cleared before the cancellation is given time to run.
  io.restart();
  io.run_for(std::chrono::seconds(5));
  // The context stops when it runs out of work. Being stopped after the call therefore means that
  // the coroutine ended, not that the 5 s ran out.
  EXPECT_TRUE(io.stopped()) << "the first connection ended";
  EXPECT_EQ(outside.cancelled_jobs, 1);
  EXPECT_TRUE(got.empty()) << "nothing from the aborted connection";
  // Reconnect hands the new connection back as a task, held here in second. One recorded connect
  // shows that the abort does not wait for the new task to start.
  EXPECT_EQ(outside.connects.size(), 1u) << "the second has not run yet";
  EXPECT_EQ(outside.connects[0], "tok");
}

// The same for a replay, where no message asks for the abort: destroying the board is enough.
TEST(Dashboard, LeavingAbortsTheDownload) {
  Outside outside;
  outside.hang = true;
  auto [board, task] = Dashboard::replay(outside.sources(), "2024/a/b/");
  std::vector<Message> got;
  boost::asio::io_context io;
  gui::TaskContext<Message> ctx{io.get_executor(), [&](Message m) { got.push_back(std::move(m)); }, {}};
  boost::asio::co_spawn(io, task.run(ctx), boost::asio::detached);
  for (int i = 0; i < 100 && got.empty(); ++i) io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(got.size(), 1u) << "the first percentage";
  // The board owns the means to stop its download, so its destructor has to cancel the job.
  // Otherwise leaving the screen would let the download go on and send messages to a board that is
  // gone.
  board.reset();
  io.restart();
  io.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(io.stopped());
  EXPECT_EQ(outside.cancelled_jobs, 1);
  EXPECT_EQ(got.size(), 1u);
}

// A step says whether what the board shows changed: a record waiting in the delay buffer, and a
// tick that releases nothing and moves the clock by no shown second, change nothing.
TEST(Dashboard, StepsSayWhetherWhatTheBoardShowsChanged) {
  Outside outside;
  auto board = live_board(outside, 5);
  // Moves the clock and then ticks, in that order, since the tick releases frames by the time it
  // reads. Returns only whether the step changed the view.
  const auto tick_at = [&](double seconds) {
    outside.clock.set(at(seconds));
    return board->update(live_tick()).changed;
  };
  // The delay is 5 s and the frames below are stamped 0, so they fall due at 5: the ticks at 1 and
  // 2 release nothing, and the one at 5.2 releases both.
  outside.clock.set(at(0));
  EXPECT_TRUE(board->update(live(*board, data::client::Connected{})).changed);
  EXPECT_FALSE(board->update(update(*board, frame(Topic::LapCount, json{{"CurrentLap", 3}, {"TotalLaps", 52}}, 0))).changed);
  const json clock = {{"Utc", "2024-07-05T11:30:00Z"}, {"Remaining", "00:10:00"}, {"Extrapolating", true}};
  EXPECT_FALSE(board->update(update(*board, frame(Topic::ExtrapolatedClock, clock, 0))).changed);
  EXPECT_FALSE(tick_at(1)) << "nothing is due";
  EXPECT_FALSE(tick_at(2));
  EXPECT_TRUE(tick_at(5.2)) << "the lap count and the clock go out";
  EXPECT_EQ(board->race_state.raw()["LapCount"]["CurrentLap"], 3);
  // 5.2 and 5.3 lie within one second of the countdown and 6.3 lies in the next. Reporting a
  // change on every tick would redraw the board ten times a second for the same picture.
  EXPECT_FALSE(tick_at(5.3)) << "the clock shows the same second";
  EXPECT_TRUE(tick_at(6.3)) << "the clock's next second";
}

// A step names the extra windows whose view it changed: a Race Control window when the list
// changed, a Trackmap window when the map did, and a window it has just entered; a step that
// changes the board alone names none of them.
TEST(Dashboard, StepsNameTheExtraWindowsTheyChange) {
  using Windows = std::vector<gui::window::Id>;
  using dashboard::DashboardWindow;
  // The value a step returns has two parts, board and windows, and counts as true when something
  // changed. The vectors of windows are compared in order, 11 before 12.
  Outside outside;
  auto board = live_board(outside, 5);
  const gui::window::Id map{11}, list{12};
  // Opening a window reports that window alone, since the others already show the current state.
  const auto opened = [&](gui::window::Id id, DashboardWindow kind) {
    return board->update(Message{Message::WindowOpened{board->instance, id, kind}}).changed;
  };
  const auto tick_at = [&](double seconds) {
    outside.clock.set(at(seconds));
    return board->update(live_tick()).changed;
  };
  EXPECT_EQ(opened(map, DashboardWindow::Trackmap).windows, Windows{map}) << "the window just entered";
  EXPECT_EQ(opened(list, DashboardWindow::RaceControl).windows, Windows{list});
  outside.clock.set(at(0));
  board->update(live(*board, data::client::Connected{}));
  const json clock = {{"Utc", "2024-07-05T11:30:00Z"}, {"Remaining", "00:10:00"}, {"Extrapolating", true}};
  // The frames are stamped 0, 1, 2 and 3 s, so with the 5 s delay they fall due at 5, 6, 7 and 8.
  // Each tick below lands 0.2 s after one of them and releases exactly that frame, which ties the
  // named windows to a single topic.
  for (auto [topic, data, seconds] : {std::tuple{Topic::ExtrapolatedClock, clock, 0.0},
                                      std::tuple{Topic::TimingData, json{{"Lines", {{"1", {{"Position", "1"}}}}}}, 1.0},
                                      std::tuple{Topic::RaceControlMessages, race_control(1), 2.0},
                                      std::tuple{Topic::WeatherData, json{{"AirTemp", "20.1"}}, 3.0}}) {
    outside.clock.set(at(seconds));
    board->update(update(*board, frame(topic, std::move(data), seconds)));
  }

  EXPECT_TRUE(tick_at(5.2).board) << "the clock goes out";
  // The countdown also reaches a new second at each of these ticks, so board is true whatever the
  // frame held. The list of windows is what tells the topics apart.
  const auto lines = tick_at(6.2);
  EXPECT_TRUE(lines.board);
  EXPECT_EQ(lines.windows, Windows{map}) << "the map's drivers changed, the list did not";
  const auto messages = tick_at(7.2);
  EXPECT_TRUE(messages.board);
  EXPECT_EQ(messages.windows, Windows{list}) << "the list changed, the map did not";
  const auto weather = tick_at(8.2);
  EXPECT_TRUE(weather.board);
  EXPECT_EQ(weather.windows, Windows{}) << "the weather and the clock show on the board alone";
  EXPECT_FALSE(tick_at(8.3)) << "the same second, nothing due";

  auto replay = replay_board(outside);
  // Entered directly, without WindowOpened, so the load is the first step that has reason to name
  // them.
  replay->windows = {{map, DashboardWindow::Trackmap}, {list, DashboardWindow::RaceControl}};
  const auto started = replay->update(loaded(*replay, {frame(Topic::WeatherData, json{{"AirTemp", "20.1"}}, 0)})).changed;
  EXPECT_EQ(started.windows, (Windows{map, list})) << "the state at the start replaces both";
  // The windows stay open across a reload but what they showed is gone, so both have to be redrawn
  // empty before the new frames arrive.
  const auto reloaded = replay->update(Message{Message::ReloadReplay{}}).changed;
  EXPECT_TRUE(reloaded.board);
  EXPECT_EQ(reloaded.windows, (Windows{map, list})) << "a reload empties the map and the list";
}

// Checks that an initial state goes through the delay buffer like a frame, keeping its place
// between the updates before and after it. Shown on arrival, it would reveal events ahead of the
// delay the user has set.
TEST(Dashboard, InitialStateWaitsOutTheDelay) {
  Outside outside;
  auto board = live_board(outside, 5);
  board->update(live(*board, data::client::Connected{}));
  board->update(update(*board, frame(Topic::RaceControlMessages, race_control(0), 0)));
  // The initial state is dated by its arrival, so the clock is set first: received at 1, it falls
  // due at 6. The frames around it carry their own times, 0 and 2, and fall due at 5 and 7.
  outside.clock.set(at(1));
  const json initial = {{"RaceControlMessages", race_control(1)}, {"SessionInfo", session_info(2)}};
  board->update(live(*board, data::client::Initial{initial}));
  outside.clock.set(at(2));
  board->update(update(*board, frame(Topic::RaceControlMessages, race_control(2), 2)));

  const auto tick_at = [&](double seconds) {
    outside.clock.set(at(seconds));
    return board->update(live_tick());
  };
  // Four ticks, one on each side of every due time: 4.9 shows nothing, 5.5 the first frame, 6.5
  // the initial state and 7.5 the last frame.
  tick_at(4.9);
  EXPECT_EQ(board->race_state.raw(), json::object()) << "nothing is due yet";
  tick_at(5.5);
  EXPECT_EQ(board->race_state.raw(), json({{"RaceControlMessages", race_control(0)}}));
  EXPECT_TRUE(outside.tracks.empty());
  // The message list of the earlier frame is replaced and not added to: the state equals the
  // initial one exactly. The circuit key joins the session's year and circuit, here 2024 and 2.
  auto [track, request, changed] = tick_at(6.5);
  EXPECT_EQ(board->race_state.raw(), initial) << "the initial state replaces what came before it";
  EXPECT_EQ(outside.tracks, (std::vector<dashboard::TrackKey>{{2024, 2}})) << "the circuit follows the initial state";
  tick_at(7.5);
  // One message from the initial state and one from the frame stamped 2. A frame merged ahead of
  // the initial state would have been lost when that state took over.
  EXPECT_EQ(board->race_state.raw()["RaceControlMessages"]["Messages"].size(), 2u)
      << "the frame after the initial state merges into it";

  // Replay dashboards ignore initial states.
  auto replay = replay_board(outside);
  replay->update(live(*replay, data::client::Initial{initial}));
  EXPECT_EQ(replay->race_state.raw(), json::object());
}

// A payload that cannot be decoded costs only that update. The board warns, stays Running and
// keeps its tick, and the next good frame is applied as usual.
TEST(Dashboard, BadCompressedFrameIsDroppedAndTheFeedGoesOn) {
  Outside outside;
  base::log::Capture log;
  auto board = live_board(outside, 0);
  board->update(live(*board, data::client::Connected{}));
  // Position is a compressed topic, so plain text fails to decode. The warning names it as
  // "Position.z", the name used on the feed.
  board->update(update(*board, frame(Topic::Position, json("not a deflated payload"), 0)));
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}});
  EXPECT_TRUE(log.contains(Level::warn, TARGET, "dropped live update that failed to decode"));
  EXPECT_TRUE(log.contains("Position.z"));
  EXPECT_EQ(identities(*board), std::vector<std::string>{"every/100000000"}) << "the ticks go on";

  board->update(update(*board, frame(Topic::LapCount, json{{"CurrentLap", 3}, {"TotalLaps", 52}}, 0)));
  board->update(live_tick());
  EXPECT_EQ(board->race_state.raw()["LapCount"]["CurrentLap"], 3);
}

// The connection's task decodes what it receives before it crosses to the GUI thread: its
// messages carry a compressed topic's frames, or the decoder's outcome.
TEST(Dashboard, TheConnectionDecodesCompressedUpdatesOnItsWay) {
  Outside outside;
  // Three entries to cover three rules: the first two are out of time order and have to come out
  // sorted, and the third has a number for its timestamp, so it is dropped and counted.
  const std::string positions = test::compressed(R"({"Position":[
      {"Timestamp":"2024-07-05T11:30:02Z","Entries":{"1":{"X":2}}},
      {"Timestamp":"2024-07-05T11:30:01Z","Entries":{"1":{"X":1}}},
      {"Timestamp":3,"Entries":{}}]})");
  outside.events = {data::client::Connected{}, data::client::Update{frame(Topic::Position, positions, 0)},
                    data::client::Update{frame(Topic::CarData, json("not base64!"), 0)},
                    data::client::Update{frame(Topic::LapCount, json{{"CurrentLap", 3}}, 4)}};
  // Makes and runs a new connection on each call, so the second call below decodes the same events
  // again under the changed limit. The board itself is dropped; the task's messages are what is
  // tested.
  const auto decoded = [&] {
    std::vector<data::buffer::Decoded> out;
    for (auto& m : run(Dashboard::live(outside.sources(), std::nullopt, 0, 15).second).messages)
      if (auto* live = std::get_if<Message::Live>(&m.value))
        if (auto* update = std::get_if<data::buffer::Decoded>(&live->event)) out.push_back(std::move(*update));
    return out;
  };
  using data::buffer::IngestOutcome;
  const auto got = decoded();
  ASSERT_EQ(got.size(), 3u);
  ASSERT_EQ(got[0].frames.size(), 2u);
  // The entry for 11:30:01 was second in the payload and comes first here. Frame 1 then holds the
  // entry of 11:30:02, with X at 2.
  EXPECT_EQ(got[0].frames[0].frame.timestamp, at(1));
  EXPECT_EQ(got[0].frames[1].frame.data, json({{"1", {{"X", 2}}}}));
  // A partial outcome keeps the good frames beside the count of those dropped, while a failed one
  // has no frames at all.
  EXPECT_EQ(got[0].outcome, (IngestOutcome{IngestOutcome::Kind::Partial, "Dropped 1 malformed timing entries"}));
  EXPECT_TRUE(got[1].frames.empty());
  EXPECT_EQ(got[1].outcome, (IngestOutcome{IngestOutcome::Kind::Failed, "Failed to decompress timing frame"}));
  ASSERT_EQ(got[2].frames.size(), 1u);
  EXPECT_EQ(got[2].frames[0].frame.timestamp, at(4));
  // The limit on an inflated payload holds there too.
  test_support::ScopedVariable limit{"CORVANE_INFLATE_MAX_BYTES", "16"};
  // The payload inflates to more than 16 bytes, so the result is the same failure as for text that
  // is not base64, and the whole update is lost, not just its tail.
  EXPECT_EQ(decoded()[0].outcome, (IngestOutcome{IngestOutcome::Kind::Failed, "Failed to decompress timing frame"}));
}

// Typing changes the text of the field, and the delay itself changes only on settling, submitting
// or leaving the field. A request to save comes out once per accepted change.
TEST(Dashboard, DelayFieldTakesEffectWhenItSettles) {
  Outside outside;
  auto board = live_board(outside, 5);
  // Read from the buffer and not from the field, so it is the delay that frames really wait.
  const auto delay = [&] { return std::get<dashboard::Live>(board->mode).buffer().delay(); };
  const auto input = [&](const char* text) { return board->update(header(h::Message{h::Message::DelayInput{text}})).request; };
  // The seconds to be saved, or nothing when the step made another request or none.
  const auto saved = [](const DashboardRequest& r) -> std::optional<std::int64_t> {
    if (const auto* s = std::get_if<DashboardRequest::SaveDelay>(&r.value)) return s->seconds;
    return std::nullopt;
  };

  // Keystrokes change only the text.
  EXPECT_FALSE(saved(input("1")));
  EXPECT_FALSE(saved(input("12")));
  EXPECT_EQ(std::get<dashboard::Live>(board->mode).delay_text(), "12");
  EXPECT_EQ(delay(), base::time::Duration::seconds(5));
  // The quiet second of an older edit does nothing; that of the last one takes the value.
  EXPECT_FALSE(saved(board->update(Message{Message::DelaySettled{1}}).request));
  // Edits are numbered from 1, so "1" was edit 1 and "12" is edit 2. A timer that belongs to edit
  // 1 may still fire after the second keystroke, and taking the value then would cut the quiet
  // second short.
  EXPECT_EQ(saved(board->update(Message{Message::DelaySettled{2}}).request), 12);
  EXPECT_EQ(delay(), base::time::Duration::seconds(12));
  EXPECT_FALSE(saved(board->update(header(h::Message{h::Message::DelayBlur{}})).request)) << "saved once";

  struct Case {
    const char* text;
    std::optional<std::int64_t> saves;
  };
  // Accepted are whole numbers from 0 to 3600, with a plus sign or leading zeros allowed; spaces,
  // exponents and signs below zero are refused. "12" saves nothing because 12 s is already in
  // force: the refused texts ahead of it left the delay alone.
  const std::vector<Case> cases = {
      {"", std::nullopt},     {"abc", std::nullopt},  {"-3", std::nullopt},  {"3601", std::nullopt},
      {"1e3", std::nullopt},  {"12", std::nullopt},   {" 30 ", std::nullopt}, {"+30", 30},
      {"0", 0},               {"00042", 42},          {"3600", 3600},
  };
  for (const Case& c : cases) {
    // Taken before the edit, since a refused text has to leave exactly this delay behind.
    const auto before = delay();
    input(c.text);
    EXPECT_EQ(saved(board->update(header(h::Message{h::Message::DelaySubmit{}})).request), c.saves) << c.text;
    EXPECT_EQ(delay(), c.saves ? base::time::Duration::seconds(*c.saves) : before) << c.text;
    // The text is written anew from the delay in force, so "+30" becomes "30", "00042" becomes
    // "42", and a refused "abc" goes back to the previous number.
    EXPECT_EQ(std::get<dashboard::Live>(board->mode).delay_text(), std::to_string(delay().whole_seconds())) << "the field shows the delay in force";
  }
  // So it does when a refused text settles by the quiet second (the edit after the table's) or
  // by a blur.
  input("abc");
  // Two edits came before the table and its 11 cases made one each, so this one is number 14,
  // which is 3 + 11. Using the size keeps the number right when cases are added.
  board->update(Message{Message::DelaySettled{3 + cases.size()}});
  EXPECT_EQ(std::get<dashboard::Live>(board->mode).delay_text(), "3600");
  input("");
  board->update(header(h::Message{h::Message::DelayBlur{}}));
  EXPECT_EQ(std::get<dashboard::Live>(board->mode).delay_text(), "3600");

  // A replay has no delay.
  auto replay = replay_board(outside);
  replay->update(header(h::Message{h::Message::DelayInput{"9"}}));
  EXPECT_FALSE(saved(replay->update(header(h::Message{h::Message::DelaySubmit{}})).request));
}

// A new delay applies to frames already waiting, not just to later ones.
TEST(Dashboard, DelayOfZeroReleasesWhatIsHeld) {
  Outside outside;
  auto board = live_board(outside, 30);
  board->update(live(*board, data::client::Connected{}));
  board->update(update(*board, frame(Topic::LapCount, json{{"CurrentLap", 1}}, 0)));
  // With a delay of 30 s the frame stamped 0 is due at 30, so at 2 it is held. Once the delay is 0
  // it is overdue, and the next tick releases it with no further move of the clock.
  outside.clock.set(at(2));
  board->update(live_tick());
  EXPECT_FALSE(board->race_state.raw().contains("LapCount"));
  board->update(header(h::Message{h::Message::DelayInput{"0"}}));
  board->update(header(h::Message{h::Message::DelaySubmit{}}));
  board->update(live_tick());
  EXPECT_TRUE(board->race_state.raw().contains("LapCount"));
}

// Frames of a two-minute replay: a lap count every second, race control every 7 s.
std::vector<KnownUpdate> replay_frames() {
  // The total is 139 frames: 1 session, 120 lap counts, and 18 race control messages for s = 0, 7,
  // … 119. The load's log line is checked against this number.
  std::vector<KnownUpdate> frames;
  frames.push_back(frame(Topic::SessionInfo, session_info(9), 0));
  for (int s = 0; s < 120; ++s) {
    // The half second keeps frames away from whole seconds, so a seek to a whole second never
    // lands exactly on one, apart from the session at 0. The last frame is at 119.5, which is
    // where the replay ends.
    frames.push_back(frame(Topic::LapCount, json{{"CurrentLap", s}, {"TotalLaps", 52}}, s + 0.5));
    if (s % 7 == 0) frames.push_back(frame(Topic::RaceControlMessages, race_control(s), s + 0.5));
  }
  // Playing and due_at both rely on time order, so the list is sorted here before anyone counts
  // into it.
  data::race_state::sort_in_order(frames);
  return frames;
}

// How many frames are due at a time, found in a sorted list. The straight merge takes it as the
// number of leading frames to apply.
std::size_t due_at(const std::vector<KnownUpdate>& frames, double seconds) {
  return data::race_state::later_than(frames, at(seconds));
}

// Plays, seeks both ways, pauses and reaches the end, comparing each state with a merge from the
// first frame. A seek that left something over from the old position would show up as a
// difference.
TEST(Dashboard, ReplayPlaysSeeksAndEnds) {
  Outside outside;
  base::log::Capture log;
  auto board = replay_board(outside);
  const auto frames = replay_frames();
  board->update(Message{Message::ReplayProgress{board->instance, board->download_number(), 40}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{40}});
  auto [building, request, changed] = board->update(loaded(*board, frames));
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}});
  EXPECT_TRUE(log.contains(Level::debug, TARGET, "archive download complete, 139 frames"));
  // The seeks below start from the keyframes that the load's task builds.
  feed(*board, run(std::move(building)).messages);
  ASSERT_EQ(std::get<dashboard::Replay>(board->mode).keyframes().size(), 5u);
  // The progress has the right instance and download number, so only the status keeps it out: once
  // Running, the board must not fall back to Loading.
  board->update(Message{Message::ReplayProgress{board->instance, board->download_number(), 90}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}}) << "late progress";

  // Looks the buffer up on each call instead of holding on to a reference into the board's mode.
  const auto& buffer = [&]() -> const data::buffer::ReplayBuffer& {
    return std::get<dashboard::Replay>(board->mode).buffer();
  };
  for (int i = 0; i < 250; ++i) board->update(replay_tick());  // 25 s
  EXPECT_EQ(board->race_state.snapshot(), straight(frames, due_at(frames, 25)));

  struct Step {
    h::Message message;
    double clock;
  };
  // Each clock follows from the one before: 25 − 10 = 15, 15 + 40 = 55, then 65 while paused.
  // Going back 100 stops at 0, and going forward 1000 stops at 119.5, the last frame, and not at a
  // whole second.
  const std::vector<Step> steps = {
      {{h::Message::Rewind{10}}, 15},   {{h::Message::Forward{40}}, 55},  {{h::Message::Pause{}}, 55},
      {{h::Message::Forward{10}}, 65},  {{h::Message::Play{}}, 65},       {{h::Message::Rewind{100}}, 0},
      {{h::Message::Forward{1000}}, 119.5},
  };
  for (const Step& s : steps) {
    board->update(header(s.message));
    ASSERT_TRUE(buffer().current_time());
    EXPECT_EQ(*buffer().current_time(), at(s.clock)) << s.clock;
    // With keyframes in place a seek is finished within the update that asked for it, so the state
    // can be compared right away.
    EXPECT_EQ(board->race_state.snapshot(), straight(frames, due_at(frames, s.clock))) << s.clock;
  }
  EXPECT_TRUE(board->track_map.snap_next || board->track_map.snap) << "a seek snaps the cars";

  // At the end "replay mode finished" is logged once, not on every tick.
  log.clear();
  // The last seek left the clock at the end, so all five ticks find the replay finished.
  for (int i = 0; i < 5; ++i) board->update(replay_tick());
  std::size_t finished = 0;
  for (const auto& line : log.lines()) finished += line.find("replay mode finished") != std::string::npos;
  EXPECT_EQ(finished, 1u);
  // Ending is not final: a rewind leaves frames to play again, and the cursor is below the size
  // after one tick.
  board->update(header(h::Message{h::Message::Rewind{10}}));
  board->update(replay_tick());
  EXPECT_LT(buffer().cursor(), buffer().frames().size()) << "plays again after a rewind";

  // Paused ticks apply nothing.
  board->update(header(h::Message{h::Message::Pause{}}));
  const auto paused_state = board->race_state.snapshot();
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(board->update(replay_tick()).changed) << "the paused board looks the same";
  EXPECT_EQ(board->race_state.snapshot(), paused_state);
}

// The replay runs as soon as its frames are loaded, and its keyframes come after it from the
// pool: a seek meanwhile starts from the first frame, off the GUI thread, and the board shows
// its result when it comes, a later seek superseding an earlier; the clock waits for it. Keyframes that are not for
// the frames loaded now (another dashboard's, or a download's that a reload replaced) are
// dropped; a failed build is tried once more.
TEST(Dashboard, ReplayRunsBeforeItsKeyframesArrive) {
  Outside outside;
  base::log::Capture log;
  auto board = replay_board(outside);
  const auto frames = replay_frames();
  const auto& replay = std::get<dashboard::Replay>(board->mode);
  // Runs a seek's task and takes the one message it has to send. The tick returned after a failure
  // only lets the test go on and report the rest.
  const auto only_message = [](gui::Task<Message> task) {
    auto messages = run(std::move(task)).messages;
    if (messages.size() == 1) return std::move(messages.front());
    ADD_FAILURE() << messages.size() << " messages where one was expected";
    return replay_tick();
  };
  // Searches by type, because the load's task also sends the circuit's result and the order of the
  // two is not fixed.
  const auto keyframes_built = [](gui::Task<Message> task) {
    for (auto& m : run(std::move(task)).messages)
      if (auto* built = std::get_if<Message::KeyframesBuilt>(&m.value)) return std::move(*built);
    ADD_FAILURE() << "no keyframes were built";
    return Message::KeyframesBuilt{};
  };
  auto [building, request, changed] = board->update(loaded(*board, frames));
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}});
  EXPECT_TRUE(replay.keyframes().empty());

  const auto shown = board->race_state.snapshot();
  auto [forward, r1, forward_changed] = board->update(header(h::Message{h::Message::Forward{40}}));
  EXPECT_TRUE(replay.seeking());
  EXPECT_EQ(board->race_state.snapshot(), shown) << "the seek's merge ran on the GUI thread";
  // The result is computed now and handed over later, after the second seek has been asked for.
  // That makes the late arrival certain, without threads or timing.
  Message superseded = only_message(std::move(forward));
  // Counts from the first seek's target and not from what the board shows: 0 + 40 − 30 = 10. The
  // clock moves at once, while the state waits for the result.
  auto [rewind, r2, rewind_changed] = board->update(header(h::Message{h::Message::Rewind{30}}));
  Message rewound = only_message(std::move(rewind));
  board->update(std::move(superseded));
  EXPECT_EQ(board->race_state.snapshot(), shown) << "an earlier seek's result is dropped";
  // The clock waits for the result: had the ticks meanwhile moved it on, the step that takes
  // the result would apply every frame they passed, at top pace up to the rest of the race.
  for (int i = 0; i < 600; ++i) board->update(replay_tick());
  EXPECT_EQ(board->race_state.snapshot(), shown);
  EXPECT_EQ(*replay.buffer().current_time(), at(10));
  board->update(std::move(rewound));
  EXPECT_FALSE(replay.seeking());
  EXPECT_EQ(board->race_state.snapshot(), straight(frames, due_at(frames, 10)));
  for (int i = 0; i < 5; ++i) board->update(replay_tick());
  EXPECT_EQ(board->race_state.snapshot(), straight(frames, due_at(frames, 10.5))) << "plays on from the target";
  EXPECT_TRUE(board->track_map.snap_next || board->track_map.snap) << "a seek snaps the cars";

  // The build runs only here, after both seeks are done, so they had no keyframes to start from.
  Message::KeyframesBuilt built = keyframes_built(std::move(building));
  ASSERT_TRUE(built.keyframes && *built.keyframes);
  // Copied because the message is moved into the board below, and the list is needed again to act
  // as a late result after the reload.
  const std::vector<data::race_state::Keyframe> keyframes = **built.keyframes;
  board->update(Message{Message::KeyframesBuilt{board->instance + 1000, built.download, keyframes}});
  EXPECT_TRUE(replay.keyframes().empty()) << "another dashboard's";
  board->update(Message{std::move(built)});
  ASSERT_EQ(replay.keyframes().size(), 5u);
  // The last keyframe covers every frame, so its count tells which recording it was built from.
  EXPECT_EQ(replay.keyframes().back().count, frames.size());
  // From 10.5 forward by 60 gives 70.5. There are keyframes now, so no result has to be waited
  // for.
  board->update(header(h::Message{h::Message::Forward{60}}));
  EXPECT_EQ(board->race_state.snapshot(), straight(frames, due_at(frames, 70.5)));

  // A failed build is logged and tried once more; a second failure leaves seeks to start
  // from the first frame.
  const auto failed_build = [&] {
    return Message{Message::KeyframesBuilt{board->instance, board->download_number(),
                                           base::unexpected(base::async::JobFailed{})}};
  };
  auto [retry, r3, retry_changed] = board->update(failed_build());
  EXPECT_TRUE(log.contains(Level::error, TARGET, "failed to build keyframes: background task failed"));
  Message::KeyframesBuilt rebuilt = keyframes_built(std::move(retry));
  ASSERT_TRUE(rebuilt.keyframes && *rebuilt.keyframes);
  EXPECT_EQ((*rebuilt.keyframes)->back().count, frames.size());
  // The retry is spent, so the second failure returns no task; a build that fails each time would
  // otherwise be started over without end.
  EXPECT_TRUE(board->update(failed_build()).task.is_none()) << "built a third time";

  // After a reload the keyframes of the first download are dropped; the new ones are taken.
  const std::uint64_t first_download = board->download_number();
  board->update(Message{Message::ReloadReplay{}});
  EXPECT_TRUE(replay.keyframes().empty());
  // A shorter recording, so that the two sets of keyframes can be told apart: the new one ends at
  // 50, the old one at 139.
  const std::vector<KnownUpdate> shorter(frames.begin(), frames.begin() + 50);
  auto [rebuilding, again, rebuilding_changed] = board->update(loaded(*board, shorter));
  // The instance is right and only the download number is old. If these were taken, a seek could
  // start from a count beyond the 50 frames now loaded.
  board->update(Message{Message::KeyframesBuilt{board->instance, first_download, keyframes}});
  EXPECT_TRUE(replay.keyframes().empty()) << "the replaced download's";
  board->update(Message{keyframes_built(std::move(rebuilding))});
  ASSERT_FALSE(replay.keyframes().empty());
  EXPECT_EQ(replay.keyframes().back().count, shorter.size());
}

// A seek off the GUI thread that was stopped says so: should its result still come, the
// board shows the state at the clock, not an empty one.
TEST(Dashboard, AStoppedSeekIsNotShownAsAnEmptyBoard) {
  Outside outside;
  auto board = replay_board(outside);
  const auto frames = replay_frames();
  // The load's task is dropped, so no keyframes arrive and the seek below has to go off the GUI
  // thread.
  board->update(loaded(*board, frames));
  auto [forward, request, changed] = board->update(header(h::Message{h::Message::Forward{40}}));
  auto messages = run(std::move(forward)).messages;
  ASSERT_EQ(messages.size(), 1u);
  auto* sought = std::get_if<Message::Sought>(&messages.front().value);
  ASSERT_TRUE(sought);
  // The result is there but holds no state, which is how a stopped seek looks. The board then
  // merges up to the clock itself, here 40 s, instead of taking an empty state as the answer.
  sought->state = std::optional<data::race_state::RaceState>{};
  board->update(std::move(messages.front()));
  EXPECT_FALSE(std::get<dashboard::Replay>(board->mode).seeking());
  EXPECT_EQ(board->race_state.snapshot(), straight(frames, due_at(frames, 40)));
}

// Closing a replay while its keyframes build on the pool ends the build there: it does not
// go on through every frame. Each frame here logs as it is stored, which shows how far the
// build went.
TEST(Dashboard, ClosingAReplayEndsItsKeyframeBuild) {
  Outside outside;
  auto board = replay_board(outside);
  constexpr std::size_t count = 100'000;
  std::vector<KnownUpdate> frames;
  frames.reserve(count);
  // A bare number is no position payload, so storing it logs a failure that can be counted. The
  // frames are 1 ms apart and together span just under 100 s.
  for (std::size_t i = 0; i < count; ++i) frames.push_back(frame(Topic::Position, json(i), double(i) / 1000));
  Message load = loaded(*board, std::move(frames));
  base::log::Capture log;
  auto [building, request, changed] = board->update(std::move(load));
  std::vector<Message> got;
  boost::asio::io_context io;
  gui::TaskContext<Message> ctx{io.get_executor(), [&](Message m) { got.push_back(std::move(m)); }, {}};
  boost::asio::co_spawn(io, building.run(ctx), boost::asio::detached);
  const auto building_now = [&] { return log.contains("failed to parse position"); };
  // Short slices of 1 ms, so the board can be closed soon after the build begins, with most of the
  // frames still to go.
  for (int i = 0; i < 10'000 && !building_now(); ++i) io.run_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(building_now()) << "the build did not start";
  board.reset();
  io.restart();
  io.run_for(std::chrono::seconds(60));
  EXPECT_TRUE(io.stopped());
  std::size_t stored = 0;
  for (const auto& event : log.events()) stored += event.message.find("failed to parse position") != std::string::npos;
  // Half leaves ample room for frames stored between the check above and the build noticing that
  // the board is gone, and is still far below a build that ran to its end.
  EXPECT_LT(stored, count / 2) << "the build went on after the board closed";
  EXPECT_TRUE(got.empty());
}

// The tower's order is logged when it changes: two drivers swap places at 5 s.
TEST(Dashboard, TowerOrderIsLoggedWhenItChanges) {
  Outside outside;
  base::log::Capture log;
  auto board = replay_board(outside);
  // Gives drivers 1 and 44 their positions, so (1, 2) puts VER ahead and (2, 1) puts HAM ahead.
  const auto timing = [](int first, int second) {
    const json sectors = json::array({json::object(), json::object(), json::object()});
    return json{{"Lines", {{"1", {{"Position", std::to_string(first)}, {"Sectors", sectors}}},
                           {"44", {{"Position", std::to_string(second)}, {"Sectors", sectors}}}}}};
  };
  std::vector<KnownUpdate> frames = {
      frame(Topic::DriverList, json{{"1", {{"Tla", "VER"}}}, {"44", {{"Tla", "HAM"}}}}, 0),
      frame(Topic::TimingData, timing(1, 2), 1), frame(Topic::TimingData, timing(2, 1), 5),
      frame(Topic::LapCount, json{{"CurrentLap", 1}, {"TotalLaps", 52}}, 8)};
  board->update(loaded(*board, frames));
  const auto orders = [&] {
    std::vector<std::string> out;
    // The prefix "timing tower order: " is 20 characters long, so what is kept is the list of
    // names alone.
    for (const auto& line : log.lines())
      if (const auto at = line.find("timing tower order: "); at != std::string::npos) out.push_back(line.substr(at + 20));
    return out;
  };
  // 100 ticks make 10 s, beyond the last frame at 8 s, and the order is still logged only at the
  // two changes.
  for (int i = 0; i < 100; ++i) board->update(replay_tick());
  EXPECT_EQ(orders(), (std::vector<std::string>{"VER HAM", "HAM VER"})) << "once per order, not per tick";
  // feed also runs the returned task and delivers its message, which is needed because no
  // keyframes were passed in here. The rewind lands ahead of the swap at 5 s and restores the
  // first order; going forward by 1 stays ahead of it and logs nothing new.
  feed(*board, header(h::Message{h::Message::Rewind{7}}));
  feed(*board, header(h::Message{h::Message::Forward{1}}));
  EXPECT_EQ(orders(), (std::vector<std::string>{"VER HAM", "HAM VER", "VER HAM"})) << "a seek logs the order it restores";
}

// A TLA of outside input may be any length; the order's line keeps a short start of each.
TEST(Dashboard, TowerOrderLogsAStartOfEachTla) {
  Outside outside;
  base::log::Capture log;
  auto board = replay_board(outside);
  const std::string long_tla(100'000, 'X');
  const json sectors = json::array({json::object(), json::object(), json::object()});
  std::vector<KnownUpdate> frames = {
      frame(Topic::DriverList, json{{"1", {{"Tla", long_tla}}}, {"44", {{"Tla", "HAM"}}}}, 0),
      frame(Topic::TimingData, json{{"Lines", {{"1", {{"Position", "1"}, {"Sectors", sectors}}},
                                              {"44", {{"Position", "2"}, {"Sectors", sectors}}}}}}, 1)};
  board->update(loaded(*board, frames));
  for (int i = 0; i < 30; ++i) board->update(replay_tick());
  std::vector<std::string> orders;
  for (const auto& line : log.lines())
    if (const auto at = line.find("timing tower order: "); at != std::string::npos) orders.push_back(line.substr(at + 20));
  ASSERT_EQ(orders.size(), 1u);
  // The name of 100,000 characters is cut to its first 16 and an ellipsis, while a short one is
  // kept whole. Without the cut, one driver entry could fill the log with each change of order.
  EXPECT_EQ(orders[0], std::string(16, 'X') + "… HAM");
}

TEST(Dashboard, ReplayLoadResultsAndReload) {
  Outside outside;
  base::log::Capture log;
  auto board = replay_board(outside);
  board->update(Message{Message::ReplayLoaded{board->instance, board->download_number(),
                                              base::unexpected(data::archive::Error::parse_task("TimingData", "x"))}});
  // The shown text is general and the detail goes to the log. The limits in the loop below are
  // different: there the error's own text is shown, since it names a setting the user can change.
  EXPECT_EQ(board->status, (dashboard::DashboardStatus{dashboard::Failed{"Failed to load replay from archive.", true, false}}));
  EXPECT_TRUE(log.contains(Level::error, TARGET, "archive downloaded failed with error: ParseTask"));
  EXPECT_TRUE(identities(*board).empty()) << "a replay never retries by itself";
  // A topic over the cap, or below the floor rate, shows the limit and its settings, with Retry.
  for (const auto& beyond : {data::archive::Error::too_large("TimingData", 1000),
                             data::archive::Error::too_slow("TimingData", "below 1024 bytes a second for 2 s")}) {
    board->update(Message{Message::ReplayLoaded{board->instance, board->download_number(), base::unexpected(beyond)}});
    EXPECT_EQ(board->status, (dashboard::DashboardStatus{dashboard::Failed{beyond.text(), true, false}}));
  }

  board->windows[gui::window::Id{77}] = dashboard::DashboardWindow::RaceControl;
  auto [task, request, task_changed] = board->update(Message{Message::ReloadReplay{}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{0}});
  EXPECT_EQ(board->windows.size(), 1u) << "extra windows stay";
  // The reload raised the download number by one, so one less is the download it replaced.
  const auto stale = board->download_number() - 1;
  // A late result of the download that the reload replaced is dropped.
  board->update(Message{Message::ReplayLoaded{board->instance, stale, data::replay::Recording()}});
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{0}});
  // So is one of another dashboard's download.
  auto other = replay_board(outside);
  board->update(loaded(*other, replay_frames()));
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Loading{0}});

  // An empty session loads and ends at once.
  board->update(loaded(*board, {}));
  EXPECT_EQ(board->status, dashboard::DashboardStatus{dashboard::Running{}});
  log.clear();
  // With no frames there is nothing to apply, and the first tick already finds the end.
  board->update(replay_tick());
  EXPECT_TRUE(log.contains(Level::debug, TARGET, "replay mode finished"));

  // A live dashboard only logs a download.
  auto on_air = live_board(outside);
  on_air->update(loaded(*on_air, replay_frames()));
  EXPECT_EQ(on_air->status, dashboard::DashboardStatus{dashboard::Loading{}});
  // ReloadReplay on a live dashboard does nothing.
  EXPECT_TRUE(on_air->update(Message{Message::ReloadReplay{}}).task.is_none());
}

TEST(Dashboard, CircuitIsRequestedOncePerKey) {
  Outside outside;
  base::log::Capture log;
  auto board = replay_board(outside);
  std::vector<KnownUpdate> frames = replay_frames();
  // A second SessionInfo for the same circuit and one for another.
  frames.push_back(frame(Topic::SessionInfo, session_info(9), 30));
  // The circuits wanted are 9 at 0 s, 9 again at 30 s and 10 at 60 s, so two requests are expected
  // from three session frames.
  frames.push_back(frame(Topic::SessionInfo, session_info(10), 60));
  data::race_state::sort_in_order(frames);
  std::vector<Message> results;
  // The state at the start comes with the load, and with it the first circuit's request.
  auto [start_task, start_request, start_task_changed] = board->update(loaded(*board, frames));
  // Keeps the circuit's result and leaves out the keyframes, which the same task sends.
  for (auto& m : run(std::move(start_task)).messages)
    if (std::holds_alternative<Message::TrackLoaded>(m.value)) results.push_back(std::move(m));
  // 700 ticks make 70 s, enough to pass the session at 60. Results are collected and not
  // delivered, so by the end the wanted key is the second one and the first result is out of date.
  for (int i = 0; i < 700; ++i) {
    auto [task, request, task_changed] = board->update(replay_tick());
    for (auto& m : run(std::move(task)).messages) results.push_back(std::move(m));
    // Early in the replay only circuit 9 may have been asked for; a request for 10 here would mean
    // the board had looked ahead of its clock.
    if (i == 1) {
      EXPECT_EQ(outside.tracks, (std::vector<dashboard::TrackKey>{{2024, 9}}));
    }
  }
  EXPECT_EQ(outside.tracks, (std::vector<dashboard::TrackKey>{{2024, 9}, {2024, 10}}))
      << "lap changes and a repeated session start no request";
  ASSERT_EQ(results.size(), 2u);

  // A response for a key no longer wanted is dropped; the wanted one is taken once.
  feed(*board, [&] {
    std::vector<Message> out;
    out.push_back(std::move(results[0]));
    return out;
  }());
  EXPECT_FALSE(board->track_map.circuit);
  feed(*board, [&] {
    std::vector<Message> out;
    out.push_back(std::move(results[1]));
    return out;
  }());
  // Kept as a pointer, so the checks below show that the very same circuit object stays in place,
  // not merely an equal one.
  const auto circuit = board->track_map.circuit;
  ASSERT_TRUE(circuit);
  board->update(Message{Message::TrackLoaded{board->instance, {2024, 10},
                                             std::make_shared<const data::track::Response>()}});
  EXPECT_EQ(board->track_map.circuit, circuit) << "the same key again keeps the loaded circuit";

  board->update(Message{Message::TrackLoaded{board->instance, {2024, 10}, base::unexpected(data::track::Error{
                                                                                 data::track::Error::Kind::Request, "down"})}});
  EXPECT_TRUE(log.contains(Level::error, TARGET, "failed to load track: Request { message: \"down\" }"));
  EXPECT_EQ(board->track_map.circuit, circuit);

  // Live mode loads its circuit only with the initial state.
  auto on_air = live_board(outside, 0);
  on_air->update(live(*on_air, data::client::Connected{}));
  on_air->update(update(*on_air, frame(Topic::SessionInfo, session_info(11), 0)));
  // Clears the requests made by the replay above, so that the tick, which releases the session
  // frame, is judged alone.
  outside.tracks.clear();
  on_air->update(live_tick());
  EXPECT_TRUE(outside.tracks.empty());
}

TEST(Dashboard, AFailedCircuitIsAskedForAgainWithTheNextInitialState) {
  Outside outside;
  // Saved before it is overwritten, so the source can be made to work again later in the test.
  const auto good = outside.track_result;
  outside.track_result = base::unexpected(data::track::Error{data::track::Error::Kind::Request, "down"});
  auto board = live_board(outside, 0);
  // A connection's initial state, due at once with no delay, and what its circuit task sends.
  const auto connection = [&] {
    board->update(live(*board, data::client::Connected{}));
    std::vector<Message> messages;
    messages.push_back(live(*board, data::client::Initial{json{{"SessionInfo", session_info(2)}}}));
    messages.push_back(live_tick());
    // feed runs the task that the tick returns and hands its result back, so a loaded circuit or
    // an error reaches the board before the next check.
    feed(*board, std::move(messages));
  };
  connection();
  EXPECT_EQ(outside.tracks, (std::vector<dashboard::TrackKey>{{2024, 2}}));
  EXPECT_FALSE(board->track_map.circuit);

  outside.track_result = good;
  // The failure left no circuit behind, so the next initial state with the same key asks again.
  // Once a circuit is loaded, a further reconnect adds no request.
  board->update(Message{Message::Reconnect{}});
  connection();
  EXPECT_EQ(outside.tracks, (std::vector<dashboard::TrackKey>{{2024, 2}, {2024, 2}})) << "asked again";
  EXPECT_TRUE(board->track_map.circuit);
  board->update(Message{Message::Reconnect{}});
  connection();
  EXPECT_EQ(outside.tracks.size(), 2u) << "a loaded circuit is not asked for again";
}

// Without a backend the sources have no circuit source: the session's circuit is not asked
// for and nothing is logged as failed.
TEST(Dashboard, WithoutACircuitSourceNoCircuitIsAskedFor) {
  Outside outside;
  base::log::Capture log;
  // A copy of the usual sources with the circuit source taken out. The board has to check for it
  // before calling, as calling an empty function would throw.
  dashboard::Sources sources = *outside.sources();
  sources.track = nullptr;
  auto board = Dashboard::replay(std::make_shared<const dashboard::Sources>(std::move(sources)),
                                 "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/")
                   .first;
  board->update(loaded(*board, replay_frames()));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(run(board->update(replay_tick()).task).messages.empty());
  // The session did arrive, so the lack of a request comes from the missing source and not from a
  // missing key.
  EXPECT_TRUE(board->race_state.session());
  EXPECT_FALSE(board->track_map.circuit);
  EXPECT_FALSE(log.contains(Level::error, TARGET, "failed to load track"));
}

TEST(Dashboard, HeaderWindowsAndRequests) {
  Outside outside;
  auto board = live_board(outside);
  // Compares requests by their index in the variant. Play and Forward belong to replays, so on
  // this live board they give 0, the same as no request.
  const auto request_of = [&](Message m) { return board->update(std::move(m)).request.value.index(); };
  EXPECT_EQ(request_of(header(h::Message{h::Message::OpenWindowPicker{}})), 1u);
  EXPECT_EQ(request_of(header(h::Message{h::Message::Play{}})), 0u);
  EXPECT_EQ(request_of(header(h::Message{h::Message::Forward{10}})), 0u);
  EXPECT_EQ(request_of(header(h::Message{h::Message::Exit{}})), 3u);

  const gui::window::Id id{4242};
  const Ran focus = run(board->update(Message{Message::WindowOpened{board->instance, id, dashboard::DashboardWindow::Trackmap}}).task);
  EXPECT_EQ(focus.actions, std::vector<std::string>{"focus 4242"});
  // The same id a second time replaces the kind of window and adds no second entry.
  board->update(Message{Message::WindowOpened{board->instance, id, dashboard::DashboardWindow::RaceControl}});
  ASSERT_EQ(board->windows.size(), 1u);
  EXPECT_EQ(board->windows.at(id), dashboard::DashboardWindow::RaceControl);
  // A window opened for another dashboard is closed.
  const Ran closed = run(board->update(Message{Message::WindowOpened{board->instance + 99, gui::window::Id{5}, dashboard::DashboardWindow::Trackmap}}).task);
  EXPECT_EQ(closed.actions, std::vector<std::string>{"close 5"});
  // The window of another dashboard is closed without being entered, so it never appears among
  // this board's windows.
  EXPECT_EQ(board->windows.size(), 1u);

  EXPECT_EQ(run(board->update(Message{Message::ToggleMaximize{id}}).task).actions, std::vector<std::string>{"maximise 4242"});
  board->windows[gui::window::Id{6}] = dashboard::DashboardWindow::Trackmap;
  // Closes the windows in order of id and keeps their entries: 6 can still be closed on the next
  // line.
  EXPECT_EQ(run(board->close_windows()).actions, (std::vector<std::string>{"close 6", "close 4242"}));
  EXPECT_EQ(run(board->close_window(gui::window::Id{6})).actions, std::vector<std::string>{"close 6"});
  // Closing a single window does remove its entry at once, so the next call to close them all
  // names 4242 alone.
  EXPECT_EQ(board->windows.size(), 1u);
  EXPECT_EQ(run(board->close_windows()).actions, std::vector<std::string>{"close 4242"});
}

TEST(Dashboard, TokenNeverReachesTheLog) {
  Outside outside;
  base::log::Capture log;
  auto board = live_board(outside, 5, std::string("s3cr3t-token"));
  board->update(Message{Message::LiveFinished{
      board->instance, board->connection(),
      data::client::Error::transport("failed to connect to wss://host/signalrcore?authToken=s3cr3t-token&x=1")}});
  // This address carries a token the board was never given, so the redaction has to go by the
  // parameter's name and not by comparing with its own token. It ends at the next ampersand, which
  // is why "&x=1" survives in the first one.
  board->update(Message{Message::LiveFinished{
      board->instance, board->connection(), data::client::Error::transport("wss://host/signalrcore?authToken=other")}});
  EXPECT_TRUE(log.contains(Level::error, TARGET, "authToken=[redacted]&x=1"));
  EXPECT_FALSE(log.contains("s3cr3t-token"));
  EXPECT_FALSE(log.contains("authToken=other"));
  // The status is shown on screen, so it holds the fixed text and nothing of the error's address.
  EXPECT_EQ(std::get<dashboard::Failed>(board->status).message, RETRYING);
}

}  // namespace
