#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/replay/replay_buffer.hpp"
#include "data/replay/json_stream.hpp"

namespace {

using base::time::Duration;
using base::time::UtcDateTime;
using data::buffer::ReplayBuffer;
using data::buffer::SharedFrames;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

UtcDateTime at(double seconds) {
  return data::json_stream::base_date +
         Duration::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

KnownUpdate frame(int id, double seconds, Topic topic = Topic::TimingData, json data = {}) {
  if (data.is_null()) {
    data = json{{"id", id}};
  }
  return KnownUpdate{topic, std::move(data), at(seconds)};
}

SharedFrames shared(std::vector<KnownUpdate> frames) {
  return std::make_shared<std::vector<KnownUpdate>>(std::move(frames));
}

std::vector<int> ids(const std::vector<const KnownUpdate*>& frames) {
  std::vector<int> out;
  for (const auto* f : frames) {
    out.push_back(f->data.value().value("id", -1));
  }
  return out;
}

TEST(ReplayBuffer, EmptyListLeavesTheClockAbsentAndIsFinished) {
  ReplayBuffer buffer;
  ASSERT_TRUE(buffer.load(shared({})).has_value());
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
  ASSERT_TRUE(buffer.load(shared({frame(2, 2.1), frame(1, 2.0), frame(3, 2.15)})).has_value());
  EXPECT_EQ(buffer.current_time(), at(2.0));
  buffer.tick();
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1, 2}));
}

TEST(ReplayBuffer, ClockStartsAtTheSessionStartedFrame) {
  const json lower = {{"SessionStatus", "started"}};
  const json number = {{"SessionStatus", 1}};
  const json started = {{"SessionStatus", "Started"}};
  ReplayBuffer buffer;
  ASSERT_TRUE(buffer
                  .load(shared({frame(1, 60), frame(2, 600, Topic::SessionInfo, lower),
                                frame(3, 900, Topic::SessionInfo, number),
                                frame(4, 1000, Topic::SessionStatus, started),
                                frame(5, 1200, Topic::SessionInfo, started), frame(6, 1200.1),
                                frame(7, 1200.2)}))
                  .has_value());
  EXPECT_EQ(buffer.current_time(), at(1200));
  buffer.tick();
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1, -1, -1, -1, -1, 6}));
}

TEST(ReplayBuffer, PausedClockStandsStill) {
  ReplayBuffer buffer;
  ASSERT_TRUE(buffer.load(shared({frame(1, 0), frame(2, 0.1)})).has_value());
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1}));
  buffer.paused = true;
  buffer.tick();
  EXPECT_EQ(buffer.current_time(), at(0));
  EXPECT_TRUE(buffer.due().empty());
}

TEST(ReplayBuffer, ClockStopsOnTheLastFrame) {
  ReplayBuffer buffer;
  ASSERT_TRUE(buffer.load(shared({frame(1, 0), frame(2, 0.05), frame(3, 0.15)})).has_value());
  buffer.tick();
  buffer.tick();
  EXPECT_EQ(buffer.current_time(), at(0.15));
  EXPECT_EQ(ids(buffer.due()), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(buffer.finished());
  buffer.tick();
  EXPECT_EQ(buffer.current_time(), at(0.15));
  EXPECT_TRUE(buffer.due().empty());
}

TEST(ReplayBuffer, SeekingClampsToTheFramesAndMovesTheCursor) {
  ReplayBuffer buffer;
  ASSERT_TRUE(
      buffer.load(shared({frame(1, 2), frame(2, 2), frame(3, 20), frame(4, 30)})).has_value());
  buffer.set_time(at(25));
  buffer.forward(10);
  EXPECT_EQ(buffer.current_time(), at(30));
  EXPECT_TRUE(buffer.finished());
  buffer.set_time(at(5));
  EXPECT_EQ(buffer.cursor(), 2u);
  buffer.rewind(10);
  EXPECT_EQ(buffer.current_time(), at(2));
  EXPECT_EQ(buffer.cursor(), 2u) << "both frames at the first time count as handed out";
  buffer.rewind(10);  // past the earliest representable time: saturates, then clamps
  EXPECT_EQ(buffer.current_time(), at(2));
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
  const std::vector<Case> cases = {
      {"unsorted", {frame(3, 2), frame(1, 1), frame(4, 2), frame(2, 1), frame(5, 3)}, {1, 2, 3, 4, 5}},
      {"sorted", {frame(1, 1), frame(2, 1), frame(3, 2), frame(4, 2), frame(5, 3)}, {1, 2, 3, 4, 5}},
      {"sorted, equal times out of id order", {frame(2, 1), frame(1, 1), frame(5, 2), frame(3, 2)}, {2, 1, 5, 3}},
      {"last frame early", {frame(1, 1), frame(2, 2), frame(3, 3), frame(4, 0)}, {4, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    ReplayBuffer buffer;
    ASSERT_TRUE(buffer.load(shared(c.frames)).has_value()) << c.name;
    std::vector<const KnownUpdate*> loaded;
    for (const auto& f : buffer.frames()) loaded.push_back(&f);
    EXPECT_EQ(ids(loaded), c.order) << c.name;
  }
}

TEST(ReplayBuffer, LoadRefusesAListThatIsStillShared) {
  ReplayBuffer buffer;
  ASSERT_TRUE(buffer.load(shared({frame(1, 0), frame(2, 5)})).has_value());
  SharedFrames download = shared({frame(9, 1)});
  SharedFrames still_held = download;
  const auto result = buffer.load(std::move(download));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(data::buffer::ReplayLoadError::text, "archive frames are still shared");
  EXPECT_EQ(buffer.frames().size(), 2u);
  EXPECT_EQ(buffer.current_time(), at(0));
  EXPECT_EQ(still_held.use_count(), 1) << "the refused share is given up";
}

}  // namespace
