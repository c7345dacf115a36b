#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/log.hpp"
#include "data/buffer/delay_buffer.hpp"
#include "race_state_compressed.hpp"

namespace {

using base::time::Duration;
using base::time::FakeClock;
using base::time::UtcDateTime;
using data::buffer::DelayBuffer;
using data::buffer::decode;
using data::buffer::IngestOutcome;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

const UtcDateTime start = *UtcDateTime::from_civil(2024, 6, 22, 14, 0, 0);

UtcDateTime at(double seconds) {
  return start + Duration::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

KnownUpdate frame(int id, double seconds, Topic topic = Topic::TimingData) {
  return KnownUpdate{topic, json{{"id", id}}, at(seconds)};
}

std::vector<int> ids(const data::buffer::Released& released) {
  std::vector<int> out;
  for (const auto* f : released.frames) {
    out.push_back(f->data.value().at("id").get<int>());
  }
  return out;
}

class DelayBufferTest : public testing::Test {
 protected:
  FakeClock clock{at(0)};
};

TEST_F(DelayBufferTest, EmptyBufferReleasesNothingAndWaits) {
  DelayBuffer buffer(5, 15, clock);
  EXPECT_TRUE(buffer.release().frames.empty());
  EXPECT_TRUE(buffer.waiting());
}

TEST_F(DelayBufferTest, ReleasesFramesOnceTheyAreDelayOldInTimeOrder) {
  DelayBuffer buffer(5, 15, clock);
  buffer.push(decode(frame(2, 1)));
  buffer.push(decode(frame(1, 0)));
  buffer.push(decode(frame(3, 1)));  // same time as 2: after it
  clock.set(at(4.999));
  EXPECT_TRUE(buffer.release().frames.empty());
  EXPECT_TRUE(buffer.waiting());
  clock.set(at(6));  // cut-off 1 s: a frame exactly at it is released
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(buffer.waiting());
  EXPECT_TRUE(buffer.release().frames.empty());
}

TEST_F(DelayBufferTest, OldestFrameDueButRestNewerIsNotWaiting) {
  DelayBuffer buffer(5, 15, clock);
  buffer.push(decode(frame(1, 0)));
  buffer.push(decode(frame(2, 3)));
  clock.set(at(5));
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1}));
  EXPECT_TRUE(buffer.release().frames.empty());
  EXPECT_FALSE(buffer.waiting());
}

TEST_F(DelayBufferTest, PruneKeepsFramesExactlyDelayPlusWindowOld) {
  DelayBuffer buffer(5, 15, clock);
  buffer.push(decode(frame(1, 0)));
  clock.set(at(20));
  buffer.release();
  buffer.push(decode(frame(2, 20)));
  EXPECT_EQ(buffer.size(), 2u);
  clock.set(at(20.001));
  buffer.push(decode(frame(3, 20)));
  EXPECT_EQ(buffer.size(), 2u);
}

TEST_F(DelayBufferTest, LateFrameBehindTheCursorGoesOutWithTheNextRelease) {
  DelayBuffer buffer(5, 15, clock);
  buffer.push(decode(frame(1, 0)));
  buffer.push(decode(frame(2, 2)));
  clock.set(at(7));
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1, 2}));
  buffer.push(decode(frame(3, 1)));  // earlier than a released frame
  buffer.push(decode(frame(4, 2)));  // same time as the last released one
  buffer.push(decode(frame(5, 3)));
  clock.set(at(8));
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{3, 4, 5}));
  EXPECT_TRUE(buffer.release().frames.empty());
}

TEST_F(DelayBufferTest, PruneNeverDropsFramesNotYetReleased) {
  DelayBuffer buffer(5, 1, clock);
  clock.set(at(100));
  buffer.push(decode(frame(1, 0)));  // far older than delay plus window
  buffer.push(decode(frame(2, 50)));
  EXPECT_EQ(buffer.size(), 2u);
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1, 2}));
  buffer.push(decode(frame(3, 99)));
  EXPECT_EQ(buffer.size(), 1u);
}

TEST_F(DelayBufferTest, LoweringTheDelayReleasesEverythingUpToTheNewCutoff) {
  DelayBuffer buffer(30, 60, clock);
  for (int i = 0; i < 10; ++i) {
    buffer.push(decode(frame(i, i)));
  }
  clock.set(at(10));
  EXPECT_TRUE(buffer.release().frames.empty());
  buffer.set_delay(5);
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  buffer.set_delay(30);
  clock.set(at(11));
  EXPECT_TRUE(buffer.release().frames.empty()) << "released frames are never released again";
}

TEST_F(DelayBufferTest, NegativeDelaysCountAsZero) {
  DelayBuffer buffer(-5, -10, clock);
  EXPECT_EQ(buffer.delay(), Duration::zero());
  buffer.push(decode(frame(1, 0)));
  buffer.push(decode(frame(2, 3)));  // in the future of the clock
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1}));
  buffer.set_delay(-3);
  EXPECT_EQ(buffer.delay(), Duration::zero());
  EXPECT_EQ(buffer.size(), 2u) << "a negative window counts as zero: the released frame is still held";
}

TEST_F(DelayBufferTest, ExtremeDelaysSaturateInsteadOfOverflowing) {
  DelayBuffer buffer(INT64_MAX, INT64_MAX, clock);
  buffer.push(decode(frame(1, 0)));
  EXPECT_TRUE(buffer.release().frames.empty());
  EXPECT_TRUE(buffer.waiting());
  buffer.set_delay(INT64_MAX);
  EXPECT_EQ(buffer.size(), 1u);
}

TEST_F(DelayBufferTest, CompressedUpdateBecomesOneFramePerEntryAtItsOwnTime) {
  DelayBuffer buffer(0, 60, clock);
  const std::string payload = test::compressed(R"({"Position":[
      {"Timestamp":"2024-06-22T13:59:58.5Z","Entries":{"1":{"Status":"OnTrack","X":2,"Y":0,"Z":0}}},
      {"Timestamp":"2024-06-22T13:59:58.5Z","Entries":{"1":{"Status":"OnTrack","X":3,"Y":0,"Z":0}}},
      {"Timestamp":"2024-06-22T13:59:57Z","Entries":{"1":{"Status":"OnTrack","X":1,"Y":0,"Z":0}}}]})");
  const auto outcome = buffer.push(decode(KnownUpdate{Topic::Position, payload, at(0)}));
  EXPECT_EQ(outcome, IngestOutcome{});
  const auto released = buffer.release().frames;
  ASSERT_EQ(released.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(released[i]->topic, Topic::Position);
    EXPECT_EQ(released[i]->data.value()["1"]["X"], i + 1);
  }
  EXPECT_EQ(released[0]->timestamp, at(-3));
  EXPECT_EQ(released[2]->timestamp, at(-1.5));
}

TEST_F(DelayBufferTest, CompressedOutcomesArePassedOn) {
  DelayBuffer buffer(0, 60, clock);
  buffer.push(decode(frame(1, 0)));
  const auto failed = buffer.push(decode(KnownUpdate{Topic::CarData, "not base64!", at(0)}));
  EXPECT_EQ(failed, (IngestOutcome{IngestOutcome::Kind::Failed, "Failed to decompress timing frame"}));
  EXPECT_EQ(buffer.size(), 1u);

  const auto partial = buffer.push(decode(KnownUpdate{
      Topic::CarData, test::compressed(R"({"Entries":[{"Utc":"2024-06-22T14:00:00Z","Cars":{}},{"Utc":5}]})"),
      at(0)}));
  EXPECT_EQ(partial, (IngestOutcome{IngestOutcome::Kind::Partial, "Dropped 1 malformed timing entries"}));
  EXPECT_EQ(buffer.size(), 2u);

  const auto empty = buffer.push(decode(KnownUpdate{Topic::CarData, test::compressed(R"({"Entries":[]})"), at(0)}));
  EXPECT_EQ(empty, IngestOutcome{});
  EXPECT_EQ(buffer.size(), 2u);
}

// A connection's initial state goes out once the delay has passed its Heartbeat and its
// arrival, before every frame that came after it, whatever their times; frames of the
// connection before it that are still held are dropped then.
TEST_F(DelayBufferTest, InitialStateGoesOutBeforeTheFramesOfItsConnection) {
  const auto beat = [](double seconds) {
    return json{{"Heartbeat", {{"Utc", base::time::format_rfc3339(at(seconds), 3)}}}, {"id", seconds}};
  };
  struct Case {
    const char* name;
    double heartbeat;  // the server's time of the initial state
    double frames;     // the time of the frames that follow it
    double due;        // when it goes out: 5 s after its arrival or after its frame 3, the later
  };
  for (const Case& c : {Case{"server behind", -30, -29, 5}, Case{"equal", 0, 0.5, 5},
                        Case{"server ahead", 3, 3.5, 7}}) {
    SCOPED_TRACE(c.name);
    base::log::Capture log;
    clock.set(at(0));
    DelayBuffer buffer(5, 15, clock);
    buffer.push(decode(frame(1, c.frames - 2)));  // before any initial state: it goes out on its own
    buffer.push_initial(beat(c.heartbeat));
    buffer.push(decode(frame(2, c.frames)));
    buffer.push(decode(frame(3, c.heartbeat - 1)));  // earlier than the Heartbeat, still after it
    clock.set(at(c.due - 0.001));
    const auto early = buffer.release();
    EXPECT_FALSE(early.initial);
    EXPECT_TRUE(buffer.waiting()) << "nothing is shown before the initial state";
    clock.set(at(c.due + 10));
    const auto due = buffer.release();
    ASSERT_TRUE(due.initial);
    EXPECT_EQ(due.initial->at("id"), c.heartbeat);
    EXPECT_EQ(ids(due), (std::vector<int>{3, 2}));
    EXPECT_FALSE(buffer.waiting());
    // The first frame of the connection tells how far the server's clock lies from ours.
    EXPECT_EQ(log.contains("the live feed's times run 29.0 s behind this machine's clock"), c.frames == -29);
    EXPECT_EQ(log.contains("the live feed's times run 3.5 s ahead of this machine's clock"), c.frames == 3.5);
    EXPECT_EQ(log.contains("run 0.5 s"), false) << "a skew under a second is not logged";
  }

  // A reconnect: the old connection's frames go on until the new initial state is due, then
  // those still held are dropped.
  clock.set(at(0));
  DelayBuffer buffer(5, 15, clock);
  buffer.push_initial(json{{"id", 0}});
  buffer.push(decode(frame(1, 1)));
  buffer.push(decode(frame(2, 4)));
  clock.set(at(5.5));
  EXPECT_EQ(buffer.release().initial, json({{"id", 0}}));
  clock.set(at(6));
  buffer.push_initial(json{{"id", 2}});
  buffer.push(decode(frame(3, 7)));
  clock.set(at(6.5));
  const auto old = buffer.release();
  EXPECT_FALSE(old.initial);
  EXPECT_EQ(ids(old), std::vector<int>{1});
  clock.set(at(12));
  const auto fresh = buffer.release();
  EXPECT_EQ(fresh.initial, json({{"id", 2}}));
  EXPECT_EQ(ids(fresh), std::vector<int>{3}) << "frame 2 of the old connection is dropped";
  EXPECT_TRUE(buffer.release().frames.empty());
}

// A connection that ends before its first frame, its Heartbeat an hour ahead, holds back
// nothing of the connections after it: the next initial state takes its place.
TEST_F(DelayBufferTest, AHeldInitialStateGivesWayToTheNextConnection) {
  const auto state = [](int id, double heartbeat) {
    return json{{"Heartbeat", {{"Utc", base::time::format_rfc3339(at(heartbeat), 3)}}}, {"id", id}};
  };
  DelayBuffer buffer(5, 15, clock);
  buffer.push_initial(state(1, 0));
  buffer.push(decode(frame(1, 0.5)));
  clock.set(at(10));
  EXPECT_EQ(buffer.release().initial, state(1, 0));
  buffer.push_initial(state(2, 3610));
  clock.set(at(20));
  buffer.push_initial(state(3, 20));
  for (int i = 0; i < 1000; ++i) {
    clock.set(at(20 + i * 0.2));
    buffer.push(decode(frame(100 + i, 20 + i * 0.2)));
  }
  clock.set(at(230));
  const auto due = buffer.release();
  EXPECT_EQ(due.initial, state(3, 20));
  EXPECT_EQ(due.frames.size(), 1000u);
  EXPECT_FALSE(buffer.waiting());
  // What went out is forgotten after the delay and its window.
  clock.set(at(420));
  buffer.push(decode(frame(2000, 420)));
  EXPECT_EQ(buffer.size(), 1u);
  // The superseded state never goes out, not even once its Heartbeat has passed.
  clock.set(at(3700));
  EXPECT_FALSE(buffer.release().initial);
}

}  // namespace
