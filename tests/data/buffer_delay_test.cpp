#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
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
// that went out go first, oldest first; when only frames not yet out are left, the oldest go
// out with the next release, early, so none is lost and the board does not wait. This is told
// once, with the span the bound holds; without releases between, twice the bound is the most
// held.
TEST_F(DelayBufferTest, AFloodStaysWithinTheByteBoundAndLosesNothingNotShown) {
  // Every frame the same size, whatever the length of its id.
  const auto padded = [](int id, UtcDateTime time) {
    const std::string pad(204 - std::to_string(id).size(), 'x');
    return decode(KnownUpdate{Topic::TimingData, json{{"id", id}, {"pad", pad}}, time});
  };
  const std::size_t bytes = padded(0, at(0)).frames.at(0).bytes;
  ASSERT_EQ(bytes, padded(3000, at(0)).frames.at(0).bytes);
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
    EXPECT_FALSE(log.contains(Level::warn, "data::buffer", "the live frames held reached the limit"));
    // 300 more within the delay, released as the ticks release: everything that went out makes
    // room, then the oldest waiting go out early.
    std::vector<int> out;
    for (int i = 0; i < 300; ++i) {
      buffer.push(padded(2000 + i, at(13 + ahead)));
      if (i % 10 == 9) {
        const auto due = buffer.release();
        const auto released = ids(due);
        out.insert(out.end(), released.begin(), released.end());
        if (!released.empty()) {
          EXPECT_FALSE(buffer.waiting());
        }
        EXPECT_LE(buffer.size(), 110u);
      }
    }
    EXPECT_FALSE(out.empty()) << "frames go out early";
    clock.set(at(18));
    for (int id : ids(buffer.release())) out.push_back(id);
    EXPECT_EQ(out, range(2000, 2300));
    const auto events = log.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const base::log::Event& e) { return e.level == Level::warn; }),
              1);
    EXPECT_TRUE(log.contains(Level::warn, "data::buffer",
                             "the live frames held reached the limit of " + std::to_string(100 * bytes) +
                                 " bytes (CORVANE_LIVE_MAX_BUFFER), which holds about 0 s of this feed: frames go "
                                 "out before the delay of 5 s has passed"));
    // With no release between, twice the bound is the most held: the oldest are dropped.
    for (int i = 0; i < 300; ++i) buffer.push(padded(3000 + i, at(18 + ahead)));
    EXPECT_EQ(buffer.size(), 200u);
    clock.set(at(23));
    EXPECT_EQ(ids(buffer.release()), range(3100, 3300));
  }
}

// A feed of one update every half second for four minutes of this machine's clock, the
// server's clock agreeing with it and every other update 0.7 s longer on its way, run with a
// delay of 30 s and released every 100 ms; `off` moves the stamp of update `i` by seconds.
// Records when each update went out and how the cut-off moved between releases.
struct FeedRun {
  std::vector<double> out_at;   // by update, on this machine's clock; -1 while held
  double largest_back = 0;      // the cut-off's largest step back between two releases, in s
  std::vector<double> lag;      // by release, this machine's clock less the cut-off, in s
};

template <class Off>
FeedRun run_feed(FakeClock& clock, Off off, int updates = 480, double until = 240) {
  clock.set(at(0));
  DelayBuffer buffer(30, 60, clock);
  FeedRun run{std::vector<double>(std::size_t(updates), -1), 0, {}};
  std::optional<UtcDateTime> last_cutoff;
  for (int tick = 0; tick <= int(until * 10); ++tick) {
    const double now = tick / 10.0;
    clock.set(at(now));
    if (tick % 5 == 0 && tick / 5 < updates) {
      const int i = tick / 5;
      const double transit = i % 2 == 0 ? 0.2 : 0.9;
      buffer.push(decode(frame(i, now - transit + off(i))));
    }
    for (const int id : ids(buffer.release())) run.out_at[std::size_t(id)] = now;
    const UtcDateTime cutoff = buffer.cutoff();
    if (last_cutoff) run.largest_back = std::max(run.largest_back, double((*last_cutoff - cutoff).whole_milliseconds()) / 1000);
    last_cutoff = cutoff;
    run.lag.push_back(double((clock.now() - cutoff).whole_milliseconds()) / 1000);
  }
  return run;
}

// Stamps an hour off, one or a burst of five, move neither the cut-off nor the header's
// clock: every other update goes out 30 s after it left, read on the feed's clock, and the
// outlier itself when the feed's clock reaches its own stamp less the delay.
TEST_F(DelayBufferTest, AFewStampsFarOffMoveNeitherTheCutoffNorTheDelay) {
  struct Case {
    const char* name;
    double off;   // seconds added to the outliers' stamps
    int count;    // outliers, from update 60 on
  };
  for (const Case& c : {Case{"one an hour ahead", 3600, 1}, Case{"one an hour behind", -3600, 1},
                        Case{"five an hour ahead", 3600, 5}, Case{"five an hour behind", -3600, 5}}) {
    SCOPED_TRACE(c.name);
    const auto outlier = [&](int i) { return i >= 60 && i < 60 + c.count; };
    const FeedRun run = run_feed(clock, [&](int i) { return outlier(i) ? c.off : 0.0; });
    for (std::size_t r = 10; r < run.lag.size(); ++r) ASSERT_DOUBLE_EQ(run.lag[r], 30.2) << "release " << r;
    for (int i = 0; i < 400; ++i) {
      if (outlier(i)) continue;
      const double sent = i * 0.5 - (i % 2 == 0 ? 0.2 : 0.9);
      ASSERT_NEAR(run.out_at[std::size_t(i)], sent + 30.2, 0.05) << "update " << i;
    }
    for (int i = 60; i < 60 + c.count; ++i) {
      // Behind: due at once, it goes out with the first release after its arrival.
      const double expected = c.off > 0 ? -1 : i * 0.5;
      EXPECT_DOUBLE_EQ(run.out_at[std::size_t(i)], expected) << "outlier " << i;
    }
  }
  // The one ahead goes out when the feed's clock reaches it, an hour on.
  clock.set(at(0));
  DelayBuffer buffer(30, 7200, clock);
  for (int i = 0; i < 61; ++i) {
    clock.set(at(i * 0.5));
    buffer.push(decode(frame(i, i * 0.5 - 0.2 + (i == 60 ? 3600 : 0))));
    buffer.release();
  }
  clock.set(at(3659.999));
  const auto before = ids(buffer.release());
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(std::count(before.begin(), before.end(), 60), 0);
  clock.set(at(30 + 3600 + 30));
  EXPECT_EQ(ids(buffer.release()), std::vector<int>{60});
}

// Every update from some moment on stamped 60 s off is a step of the server's clock: the
// feed's clock follows it within 10 s, and steps back no further than the step.
TEST_F(DelayBufferTest, ARealStepOfTheServerClockIsFollowedWithinTenSeconds) {
  for (const double step : {60.0, -60.0}) {
    SCOPED_TRACE("a step of " + std::to_string(step) + " s");
    const FeedRun run = run_feed(clock, [&](int i) { return i >= 200 ? step : 0.0; });
    // The step comes at 100 s; 10 s on the cut-off lies 30.2 s behind the stepped clock.
    EXPECT_DOUBLE_EQ(run.lag.at(999), 30.2);
    EXPECT_DOUBLE_EQ(run.lag.at(1100), 30.2 - step);
    EXPECT_DOUBLE_EQ(run.lag.back(), 30.2 - step);
    EXPECT_LE(run.largest_back, std::max(0.0, -step) + 0.1);
    // Each update after the step, once followed, goes out the delay after it left.
    for (int i = 230; i < 400; ++i) {
      const double sent = i * 0.5 - (i % 2 == 0 ? 0.2 : 0.9);
      ASSERT_NEAR(run.out_at[std::size_t(i)], sent + 30.2, 0.05) << "update " << i;
    }
  }
}

}  // namespace
