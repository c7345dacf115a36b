#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "data/buffer/delay_buffer.hpp"
#include "race_state_compressed.hpp"

namespace {

using base::log::Level;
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
  clock.set(at(1));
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
  clock.set(at(3));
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
  clock.set(at(2));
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
  buffer.push(decode(frame(0, 100)));
  buffer.push(decode(frame(1, 0)));  // far older than delay plus window
  buffer.push(decode(frame(2, 50)));
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1, 2}));
  buffer.push(decode(frame(3, 99)));
  EXPECT_EQ(buffer.size(), 2u);
}

TEST_F(DelayBufferTest, LoweringTheDelayReleasesEverythingUpToTheNewCutoff) {
  DelayBuffer buffer(30, 60, clock);
  for (int i = 0; i < 10; ++i) {
    clock.set(at(i));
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
  EXPECT_EQ(buffer.cutoff(), at(0));
  buffer.push(decode(frame(1, 0)));
  buffer.push(decode(frame(2, 0)));
  EXPECT_EQ(ids(buffer.release()), (std::vector<int>{1, 2}));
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

// A connection's initial state goes out once the delay has passed since it arrived, whatever
// its Heartbeat says, before every frame that came after it, whatever their times; frames of
// the connection before it that are still held are dropped then.
TEST_F(DelayBufferTest, InitialStateGoesOutBeforeTheFramesOfItsConnection) {
  const auto beat = [](double seconds) {
    return json{{"Heartbeat", {{"Utc", base::time::format_rfc3339(at(seconds), 3)}}}, {"id", seconds}};
  };
  struct Case {
    const char* name;
    double heartbeat;  // the server's time of the initial state
    double frames;     // the time of the frames that follow it
  };
  for (const Case& c : {Case{"server behind", -30, -29}, Case{"equal", 0, 0.5}, Case{"server ahead", 3, 3.5},
                        Case{"server an hour ahead", 3600, 3600.5}}) {
    SCOPED_TRACE(c.name);
    base::log::Capture log;
    clock.set(at(0));
    DelayBuffer buffer(5, 15, clock);
    buffer.push(decode(frame(1, c.frames - 2)));  // before any initial state: it goes out on its own
    buffer.push_initial(beat(c.heartbeat));
    buffer.push(decode(frame(2, c.frames)));
    buffer.push(decode(frame(3, c.heartbeat - 1)));  // earlier than the Heartbeat, still after it
    clock.set(at(4.999));
    const auto early = buffer.release();
    EXPECT_FALSE(early.initial);
    EXPECT_TRUE(buffer.waiting()) << "nothing is shown before the initial state";
    clock.set(at(5));
    const auto due = buffer.release();
    ASSERT_TRUE(due.initial);
    EXPECT_EQ(due.initial->at("id"), c.heartbeat);
    // Frame 2 set the feed's clock, so it is exactly the delay old; frame 3 came later on its way.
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
  clock.set(at(1));
  buffer.push(decode(frame(1, 1)));
  clock.set(at(4));
  buffer.push(decode(frame(2, 4)));
  clock.set(at(5.5));
  EXPECT_EQ(buffer.release().initial, json({{"id", 0}}));
  clock.set(at(6));
  buffer.push_initial(json{{"id", 2}});
  clock.set(at(7));
  buffer.push(decode(frame(3, 7)));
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

// Whichever clock is off, by ten minutes either way, the initial state and the frames go out
// exactly the delay after they left the feed, read on the feed's clock: a frame that came
// without a lag the delay after its arrival, a frame 1.5 s on its way 1.5 s sooner. The
// header's clock reads the same corrected time.
TEST_F(DelayBufferTest, TheDelaySetIsTheDelaySeenWhicheverClockIsOff) {
  for (const double ahead : {600.0, -600.0}) {
    SCOPED_TRACE("the feed's clock ahead by " + std::to_string(ahead) + " s");
    base::log::Capture log;
    clock.set(at(0));
    DelayBuffer buffer(5, 15, clock);
    buffer.push_initial(json{{"Heartbeat", {{"Utc", base::time::format_rfc3339(at(ahead), 3)}}}, {"id", 0}});
    clock.set(at(1));
    buffer.push(decode(frame(1, 1 + ahead)));
    clock.set(at(3));
    buffer.push(decode(frame(2, 1.5 + ahead)));
    const auto released_at = [&](double seconds) {
      clock.set(at(seconds));
      return buffer.release();
    };
    EXPECT_FALSE(released_at(4.999).initial);
    EXPECT_TRUE(buffer.waiting());
    const auto first = released_at(5);
    EXPECT_TRUE(first.initial);
    EXPECT_TRUE(first.frames.empty());
    EXPECT_TRUE(released_at(5.999).frames.empty());
    EXPECT_EQ(ids(released_at(6)), std::vector<int>{1});
    EXPECT_FALSE(buffer.waiting());
    EXPECT_TRUE(released_at(6.499).frames.empty());
    EXPECT_EQ(ids(released_at(6.5)), std::vector<int>{2});
    EXPECT_EQ(buffer.cutoff(), at(1.5 + ahead));
    EXPECT_TRUE(log.contains(ahead > 0 ? "the live feed's times run 600.0 s ahead of this machine's clock"
                                       : "the live feed's times run 600.0 s behind this machine's clock"));
  }
}

// A flood, stamped now or an hour ahead, stays within the byte bound: past it the frames
// that went out go first, oldest first, and those not yet out only when nothing else is
// left, again oldest first. The bound is told once.
TEST_F(DelayBufferTest, AFloodStaysWithinTheByteBoundAndKeepsWhatIsNotShownLongest) {
  const auto padded = [](int id, UtcDateTime time) {
    return decode(KnownUpdate{Topic::TimingData, json{{"id", id}, {"pad", std::string(200, 'x')}}, time});
  };
  const std::size_t bytes = padded(0, at(0)).frames.at(0).bytes;
  ASSERT_GT(bytes, 200u);
  const auto range = [](int from, int to) {
    std::vector<int> out;
    for (int id = from; id < to; ++id) out.push_back(id);
    return out;
  };
  for (const double ahead : {0.0, 3600.0}) {
    SCOPED_TRACE("stamped ahead by " + std::to_string(ahead) + " s");
    base::log::Capture log;
    clock.set(at(0));
    DelayBuffer buffer(5, 60, clock, 100 * bytes);
    // 8 s at ten frames a second: the first 30 have gone out, 50 wait.
    for (int i = 0; i < 80; ++i) {
      clock.set(start + Duration::milliseconds(100 * i));
      buffer.push(padded(i, clock.now() + Duration::seconds(static_cast<std::int64_t>(ahead))));
      buffer.release();
    }
    EXPECT_EQ(buffer.size(), 80u);
    EXPECT_FALSE(log.contains("the live frames held reached the limit"));
    // 40 at once: 20 of those that went out make room, every waiting frame stays.
    clock.set(at(8));
    const UtcDateTime flood = at(8 + ahead);
    for (int i = 0; i < 40; ++i) buffer.push(padded(1000 + i, flood));
    EXPECT_EQ(buffer.size(), 100u);
    std::vector<int> waited = range(30, 80);
    for (int id : range(1000, 1040)) waited.push_back(id);
    clock.set(at(13));
    EXPECT_EQ(ids(buffer.release()), waited);
    // 300 more: everything that went out makes room, then the oldest waiting frames.
    for (int i = 0; i < 300; ++i) buffer.push(padded(2000 + i, at(13 + ahead)));
    EXPECT_EQ(buffer.size(), 100u);
    clock.set(at(18));
    EXPECT_EQ(ids(buffer.release()), range(2200, 2300));
    const auto warnings = log.events();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const base::log::Event& e) { return e.level == Level::warn; }),
              1);
    EXPECT_TRUE(log.contains(Level::warn, "data::buffer",
                             "the live frames held reached the limit of " + std::to_string(100 * bytes) +
                                 " bytes (CORVANE_LIVE_MAX_BUFFER); the oldest are dropped, those already shown first"));
  }
}

}  // namespace
