/*
 * Checks how ReplayBuffer plays a recorded list of frames against its own clock, and how Recording
 * joins and orders such lists beforehand. Frames go into a Recording, `load` takes it over and
 * sets the clock to the start time, and from then on `tick` or a seek moves the clock while `due`
 * hands out the frames the cursor has not passed yet. Frames are told apart by a small id in their
 * payload, so an expected list of numbers shows both which frames came out and in what order.
 * Times are seconds from one fixed base date, which keeps the cases independent of the wall clock.
 */
#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/replay/replay_buffer.hpp"
#include "data/replay/json_stream.hpp"
#include "data/replay/recording.hpp"

namespace {

using base::time::Duration;
using base::time::UtcDateTime;
using data::buffer::ReplayBuffer;
using data::replay::Recording;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

UtcDateTime at(double seconds) {
  // The product is cut to whole milliseconds, so 2.15 becomes 2150 ms and anything finer would be
  // lost.
  return data::json_stream::base_date +
         Duration::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

KnownUpdate frame(int id, double seconds, Topic topic = Topic::TimingData, json data = {}) {
  // A default-constructed json is null, which here means no payload was given and one holding the
  // id is made. With a payload of its own the frame drops `id`, and `ids` then reports -1 for it.
  if (data.is_null()) {
    data = json{{"id", id}};
  }
  return KnownUpdate{topic, std::move(data), at(seconds)};
}

Recording recording(std::vector<KnownUpdate> frames) { return Recording(std::move(frames)); }

std::vector<int> ids(const std::vector<const KnownUpdate*>& frames) {
  std::vector<int> out;
  for (const auto* f : frames) {
    // The fallback -1 marks a frame without an id, such as a session status frame. `value` with a
    // default needs an object and throws on other json types.
    out.push_back(f->data.value().value("id", -1));
  }
  return out;
}

TEST(ReplayBuffer, EmptyListLeavesTheClockAbsentAndIsFinished) {
  ReplayBuffer buffer;
  buffer.load(recording({}));
  // With no frames there is no first time to start from, so the clock has no value, and the tick
  // and the seeks below must leave it so.
  EXPECT_FALSE(buffer.current_time().has_value());
  buffer.tick();
  EXPECT_TRUE(buffer.due().empty());
  EXPECT_TRUE(buffer.finished());
  buffer.set_time(at(5));
  buffer.forward(10);
  EXPECT_FALSE(buffer.current_time().has_value());
}

TEST(ReplayBuffer, WithoutSessionStartTheClockStartsAtTheFirstFrame) {
  ReplayBuffer buffer;
  buffer.load(recording({frame(2, 2.1), frame(1, 2.0), frame(3, 2.15)}));
  EXPECT_EQ(buffer.current_time(), at(2.0));
  buffer.tick();
  // One tick moves the clock 0.1 s, from 2.0 to 2.1: the frame exactly at 2.1 is due, the one at
  // 2.15 is not. The first call also hands out the frame at the start time.
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1, 2}));
}

TEST(ReplayBuffer, ClockStartsAtTheSessionStartedFrame) {
  // Near misses for the start mark: the wrong case and a number in place of the string. Frame 4
  // has the right text but on the SessionStatus topic, so only frame 5, at 1200 s, sets the clock.
  const json lower = {{"SessionStatus", "started"}};
  const json number = {{"SessionStatus", 1}};
  const json started = {{"SessionStatus", "Started"}};
  ReplayBuffer buffer;
  buffer.load(recording({frame(1, 60), frame(2, 600, Topic::SessionInfo, lower),
                                frame(3, 900, Topic::SessionInfo, number),
                                frame(4, 1000, Topic::SessionStatus, started),
                                frame(5, 1200, Topic::SessionInfo, started), frame(6, 1200.1),
                         frame(7, 1200.2)}));
  EXPECT_EQ(buffer.current_time(), at(1200));
  buffer.tick();
  // No state at the start was made for this recording, so the cursor begins at 0 and everything
  // before the start comes out too. The four -1 are frames 2 to 5, and frame 7 at 1200.2 lies past
  // the clock at 1200.1.
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1, -1, -1, -1, -1, 6}));
}

TEST(ReplayBuffer, PausedClockStandsStill) {
  ReplayBuffer buffer;
  buffer.load(recording({frame(1, 0), frame(2, 0.1)}));
  // This takes the frame at the start time, so the empty result after the paused tick can only
  // mean that the clock did not move.
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1}));
  buffer.paused = true;
  buffer.tick();
  EXPECT_EQ(buffer.current_time(), at(0));
  EXPECT_TRUE(buffer.due().empty());
}

TEST(ReplayBuffer, ClockStopsOnTheLastFrame) {
  ReplayBuffer buffer;
  buffer.load(recording({frame(1, 0), frame(2, 0.05), frame(3, 0.15)}));
  buffer.tick();
  buffer.tick();
  // Two ticks would reach 0.2 s, and the clock is held at the last frame's 0.15 s.
  EXPECT_EQ(buffer.current_time(), at(0.15));
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(buffer.finished());
  buffer.tick();
  EXPECT_EQ(buffer.current_time(), at(0.15));
  EXPECT_TRUE(buffer.due().empty());
}

TEST(ReplayBuffer, SeekingClampsToTheFramesAndMovesTheCursor) {
  ReplayBuffer buffer;
  buffer.load(recording({frame(1, 2), frame(2, 2), frame(3, 20), frame(4, 30)}));
  buffer.set_time(at(25));
  // 25 s plus 10 s would be 35 s, past the last frame, so the clock lands on 30 s.
  buffer.forward(10);
  EXPECT_EQ(buffer.current_time(), at(30));
  EXPECT_TRUE(buffer.finished());
  buffer.set_time(at(5));
  // The cursor counts the frames at or before the clock: at 5 s these are the two at 2 s. Seeking
  // back therefore lowers it again.
  EXPECT_EQ(buffer.cursor(), 2u);
  buffer.rewind(10);
  EXPECT_EQ(buffer.current_time(), at(2));
  EXPECT_EQ(buffer.cursor(), 2u) << "both frames at the first time count as handed out";
  buffer.rewind(10);  // past the earliest representable time: saturates, then clamps
  EXPECT_EQ(buffer.current_time(), at(2));
  // The largest step possible must end on the last frame and not wrap round to an early time.
  buffer.forward(INT64_MAX);
  EXPECT_EQ(buffer.current_time(), at(30));
}

// Equal times keep their delivered order, whether the list came sorted or not.
TEST(ReplayBuffer, LoadOrdersTheFramesByTimeKeepingEqualTimesInOrder) {
  struct Case {
    const char* name;
    std::vector<KnownUpdate> frames;
    std::vector<int> order;
  };
  // The ids number the frames by their expected place except in the third case, where 2 before 1
  // and 5 before 3 show that ids play no part in the order. In the last case only the final pair
  // is out of order, so a check for sorted input must read to the end.
  const std::vector<Case> cases = {
      {"unsorted", {frame(3, 2), frame(1, 1), frame(4, 2), frame(2, 1), frame(5, 3)}, {1, 2, 3, 4, 5}},
      {"sorted", {frame(1, 1), frame(2, 1), frame(3, 2), frame(4, 2), frame(5, 3)}, {1, 2, 3, 4, 5}},
      {"sorted, equal times out of id order", {frame(2, 1), frame(1, 1), frame(5, 2), frame(3, 2)}, {2, 1, 5, 3}},
      {"last frame early", {frame(1, 1), frame(2, 2), frame(3, 3), frame(4, 0)}, {4, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    ReplayBuffer buffer;
    buffer.load(recording(c.frames));
    std::vector<const KnownUpdate*> loaded;
    // The pointers lead into the buffer's own list and hold only while `buffer` is alive and not
    // loaded again.
    for (const auto& f : buffer.frames()) loaded.push_back(&f);
    EXPECT_EQ(ids(loaded), c.order) << c.name;
  }
}

// The state at the start holds the frames up to the start time, which the buffer then counts
// as handed out; unmade (stopped) it holds none, and the first tick hands them all out.
TEST(ReplayBuffer, LoadStartsBehindTheFramesTheStateAtTheStartHolds) {
  const json started = {{"SessionStatus", "Started"}};
  // Builds a new list at each call, because one goes into the recording under test and another
  // into the recording that gives the expected state.
  const auto frames = [&] {
    return std::vector<KnownUpdate>{frame(1, 1), frame(2, 5, Topic::SessionInfo, started), frame(3, 5), frame(4, 7)};
  };
  struct Case {
    const char* name;
    bool stopped;
    std::size_t cursor;
    std::vector<int> first_due;
  };
  // The start is at 5 s, so frames 1, 2 and 3 belong to the state and the cursor is 3. Stopped,
  // the cursor stays 0 and the first call gives 1, -1 for the status frame, and 3; frame 4 at 7 s
  // waits in both cases.
  for (const Case& c : {Case{"made", false, 3, {}}, Case{"stopped", true, 0, {1, -1, 3}}}) {
    Recording replay(frames());
    std::stop_source stop;
    // The stop is requested before `make_start` runs, so the outcome does not depend on timing.
    if (c.stopped) stop.request_stop();
    replay.make_start(stop.get_token());
    // The state is taken while `replay` still owns it, since the recording is moved into the
    // buffer further down.
    const data::race_state::RaceState start = replay.take_start();
    EXPECT_EQ(start.snapshot(), c.stopped ? data::race_state::RaceState{}.snapshot() : Recording(frames()).seek(3).snapshot())
        << c.name;
    ReplayBuffer buffer;
    buffer.load(std::move(replay));
    EXPECT_EQ(buffer.current_time(), at(5)) << c.name;
    EXPECT_EQ(buffer.cursor(), c.cursor) << c.name;
    EXPECT_EQ(ids(buffer.due()), c.first_due) << c.name;
  }
}

// The topics' runs join as one stable sort of all their frames, the topics and runs end to
// end would give: a run out of order is put in order, a run may begin before the one read
// before it ends, and equal times keep the order of topics, runs and frames.
TEST(Recording, TopicsRunsJoinAsOneStableSortOfAllTheirFrames) {
  using Runs = Recording::Runs;
  // Turns lists of id and seconds into one topic's runs, keeping empty lists as empty runs.
  const auto runs = [](std::vector<std::vector<std::pair<int, double>>> lists) {
    Runs out;
    for (const auto& list : lists) {
      out.emplace_back();
      for (const auto& [id, seconds] : list) out.back().push_back(frame(id, seconds));
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Runs> topics;
    std::vector<int> order;
  };
  // In the third case the runs end to end read 1, 2, 3, 4, 5, 6 with times 1, 4, 2, 4, 0, 4. A
  // stable sort puts 5 first, then 1 and 3, and leaves 2, 4 and 6, all at 4 s, in the order they
  // were read.
  const std::vector<Case> cases = {
      {"runs that follow on, equal times across a run's end",
       {runs({{{1, 1}, {2, 2}}, {{3, 2}, {4, 3}}}), runs({{{5, 2}}})},
       {1, 2, 3, 5, 4}},
      {"a run out of order in itself", {runs({{{1, 1}, {2, 3}, {3, 2}}}), runs({{{4, 2}}})}, {1, 3, 4, 2}},
      {"a run that begins before the one before it ends",
       {runs({{{1, 1}, {2, 4}}, {{3, 2}, {4, 4}}}), runs({{{5, 0}, {6, 4}}})},
       {5, 1, 3, 2, 4, 6}},
      {"the topics' order among equal times", {runs({{{1, 2}}}), runs({{{2, 1}, {3, 2}}}), runs({{{4, 2}}})},
       {2, 1, 3, 4}},
      {"empty topics and runs", {runs({}), runs({{}, {{1, 1}}, {}}), runs({{}})}, {1}},
      {"no topics", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Runs> topics;
    for (const auto& topic : c.topics) topics.push_back(topic);
    const Recording joined(std::move(topics));
    std::vector<const KnownUpdate*> frames;
    for (const auto& f : joined.frames()) frames.push_back(&f);
    EXPECT_EQ(ids(frames), c.order) << c.name;
  }
  // A single list in order is kept as it is, with no copy.
  std::vector<KnownUpdate> list = {frame(1, 1), frame(2, 2)};
  // Moving a vector hands over its heap block, so an unchanged address shows that no frame was
  // copied. The address is read first because `list` gives up its storage on the next line.
  const KnownUpdate* storage = list.data();
  EXPECT_EQ(Recording(std::move(list)).frames().data(), storage);
}

}  // namespace
