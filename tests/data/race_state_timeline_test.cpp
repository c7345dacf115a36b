#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <random>
#include <stop_token>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/replay/timeline.hpp"
#include "race_state_real_session.hpp"

namespace {

using base::time::Duration;
using data::race_state::Keyframe;
using data::race_state::KnownUpdate;
using data::race_state::RaceState;
using data::race_state::Topic;
namespace timeline = data::race_state::timeline;
using nlohmann::json;

std::vector<KnownUpdate> frames_at(const std::vector<int>& seconds) {
  std::vector<KnownUpdate> frames;
  for (int s : seconds) {
    frames.push_back(KnownUpdate{Topic::TimingData, json{{"Lines", {{"1", {{"At", s}}}}}},
                                 data::json_stream::base_date + Duration::seconds(s)});
  }
  return frames;
}

struct CountCase {
  std::vector<int> seconds;
  std::vector<std::uint64_t> counts;
};

class TimelineCounts : public testing::TestWithParam<CountCase> {};

TEST_P(TimelineCounts, KeyframesFallAtTheFirstFrameAfterEachCheckpoint) {
  const auto frames = frames_at(GetParam().seconds);
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  std::vector<std::uint64_t> counts;
  for (const auto& k : keyframes) {
    counts.push_back(k.count);
  }
  EXPECT_EQ(counts, GetParam().counts);
  if (!keyframes.empty()) {
    EXPECT_EQ(keyframes.front().snapshot(), RaceState{}.snapshot());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimelineCounts,
                         testing::Values(CountCase{{}, {}}, CountCase{{0}, {0, 1}},
                                         CountCase{{0, 10, 31, 32, 70}, {0, 3, 5}},
                                         CountCase{{0, 40}, {0, 2}},
                                         CountCase{{0, 5, 10}, {0, 3}},
                                         CountCase{{0, 30, 30, 30}, {0, 2, 4}}));

// A build or a seek whose stop is asked for ends with none, which no list of keyframes and
// no state can be mistaken for; one that may go on makes them all.
TEST(Timeline, BuildAndSeekAskedToStopEndWithNone) {
  const auto frames = frames_at({0, 40, 80});
  std::stop_source stop;
  const auto keyframes = timeline::build(frames, Duration::seconds(30), stop.get_token());
  ASSERT_TRUE(keyframes);
  EXPECT_EQ(keyframes->size(), 3u);
  ASSERT_TRUE(timeline::seek(*keyframes, frames, 2, stop.get_token()));
  stop.request_stop();
  EXPECT_FALSE(timeline::build(frames, Duration::seconds(30), stop.get_token()));
  EXPECT_FALSE(timeline::seek(*keyframes, frames, 1, stop.get_token()));
  EXPECT_FALSE(timeline::seek({}, frames, 3, stop.get_token()));
}

TEST(Timeline, KeyframesAreUntouchedByLaterChangesOfAState) {
  const auto frames = frames_at({0, 40, 80});
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  RaceState restored = RaceState::restore(keyframes[1].snapshot());
  restored.apply({&frames[2]});
  EXPECT_EQ(keyframes[1].snapshot().raw["TimingData"]["Lines"]["1"]["At"], 40);
  EXPECT_EQ(RaceState::restore(keyframes[1].snapshot()).snapshot(), keyframes[1].snapshot());
}

// Timing every second; race-control messages, first as a list and then by index, now and
// then amending the text of the first, often enough that the list outgrows its layers; weather
// twice, between some keyframes only; the lap count once, replaced by a plain value later;
// a large session-data object with one member changed every 20 s.
std::vector<KnownUpdate> sparse_topics() {
  std::vector<KnownUpdate> frames;
  const auto at = [](int s) { return data::json_stream::base_date + Duration::seconds(s); };
  json series;
  for (int k = 0; k < 300; ++k) {
    series["K" + std::to_string(k)] = k;
  }
  frames.push_back(KnownUpdate{Topic::SessionData, series, at(0)});
  const auto message_at = [](int s, const std::string& text) {
    return json{{"Utc", "2024-07-07T13:" + std::to_string(10 + s / 60) + ":00"}, {"Category", "Other"},
                {"Message", text}};
  };
  frames.push_back(KnownUpdate{Topic::RaceControlMessages,
                               json{{"Messages", json::array({message_at(0, "GREEN LIGHT")})}}, at(0)});
  frames.push_back(KnownUpdate{Topic::LapCount, json{{"CurrentLap", 1}, {"TotalLaps", 66}}, at(0)});
  int message = 1;
  for (int s = 1; s <= 1500; ++s) {
    frames.push_back(KnownUpdate{Topic::TimingData, json{{"Lines", {{std::to_string(s % 7), {{"At", s}}}}}}, at(s)});
    if (s % 35 == 0) {
      const json entry = message_at(s, "FLAG " + std::to_string(message));
      frames.push_back(KnownUpdate{Topic::RaceControlMessages,
                                   json{{"Messages", {{std::to_string(message++), entry}}}}, at(s)});
    }
    if (s % 400 == 0) {
      frames.push_back(KnownUpdate{Topic::RaceControlMessages,
                                   json{{"Messages", {{"0", {{"Message", "AMENDED " + std::to_string(s)}}}}}}, at(s)});
    }
    if (s == 100 || s == 101 || s == 700) {
      frames.push_back(KnownUpdate{Topic::WeatherData, json{{"AirTemp", std::to_string(s)}}, at(s)});
    }
    if (s % 20 == 0) {
      frames.push_back(KnownUpdate{Topic::SessionData, json{{"K" + std::to_string(s % 300), -s}}, at(s)});
    }
    if (s == 1000) {
      frames.push_back(KnownUpdate{Topic::LapCount, json("unknown"), at(s)});
    }
  }
  return frames;
}

TEST(Timeline, KeyframesSharingUnchangedTopicsSeekAsTheFramesAppliedOneByOne) {
  const auto frames = sparse_topics();
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  ASSERT_EQ(keyframes.size(), 52u);
  RaceState reference;
  for (std::uint64_t count = 0; count <= frames.size(); ++count) {
    if (count > 0) {
      reference.apply({&frames[count - 1]});
    }
    const RaceState sought = *timeline::seek(keyframes, frames, count);
    ASSERT_EQ(sought.snapshot(), reference.snapshot()) << "at frame " << count;
  }
  EXPECT_EQ(keyframes.back().snapshot().raw["RaceControlMessages"]["Messages"].size(), 43u);

  // The messages read at the build after each keyframe and race-control frame lie in one
  // list, which holds each message once and again only after each of the three amendments.
  const auto& list = keyframes.back().race_control.front().list;
  std::size_t read = 0;
  for (const Keyframe& keyframe : keyframes) {
    ASSERT_FALSE(keyframe.race_control.empty());
    EXPECT_EQ(keyframe.race_control.front().count, keyframe.count);
    for (const auto& run : keyframe.race_control) {
      if (run.count > 0) {
        EXPECT_EQ(run.list, list) << "after frame " << run.count;
      }
      read += run.size;
    }
  }
  EXPECT_EQ(keyframes.back().race_control.front().size, 43u);
  EXPECT_LE(list->size(), 4 * 43u) << "of " << read << " read";
}

// A sought state shows what the frames applied one by one show, and goes on as that state
// does: a later race-control frame merges into the list the seek left unbuilt, and an
// initial state replaces it.
TEST(Timeline, ASoughtStateShowsAndGoesOnAsTheFramesAppliedOneByOne) {
  const auto frames = sparse_topics();
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  std::vector<RaceState> reference(1);
  for (const KnownUpdate& frame : frames) {
    reference.push_back(reference.back());
    reference.back().apply({&frame});
  }
  for (std::uint64_t count = 0; count + 200 <= frames.size(); count += 37) {
    RaceState sought = *timeline::seek(keyframes, frames, count);
    ASSERT_EQ(sought.race_control(), reference[count].race_control()) << "at frame " << count;
    ASSERT_EQ(sought.track_status(), reference[count].track_status()) << "at frame " << count;
    std::vector<const KnownUpdate*> next;
    for (std::uint64_t i = count; i < count + 200; ++i) next.push_back(&frames[i]);
    sought.apply(next);
    ASSERT_EQ(sought.race_control(), reference[count + 200].race_control()) << "from frame " << count;
    ASSERT_EQ(sought.snapshot(), reference[count + 200].snapshot()) << "from frame " << count;
  }
  RaceState sought = *timeline::seek(keyframes, frames, keyframes[5].count);
  sought.set_initial(json{{"LapCount", {{"CurrentLap", 2}}}});
  EXPECT_EQ(sought.snapshot().raw, (json{{"LapCount", {{"CurrentLap", 2}}}}));
  EXPECT_FALSE(sought.race_control());
}

// Four cars whose telemetry and samples change around the keyframes: a CarData frame that
// fails to read just after a keyframe (the keyframe's cars stay), one naming fewer cars, a
// car's sample and every car's at one time, a Position frame that fails; race-control
// messages at the same times, two at one second, one amended.
std::vector<KnownUpdate> cars_and_race_control() {
  std::vector<KnownUpdate> frames;
  const auto at = [](int s) { return data::json_stream::base_date + Duration::seconds(s); };
  json drivers;
  for (int c = 1; c <= 4; ++c) {
    drivers[std::to_string(c)] = {{"RacingNumber", std::to_string(c)}, {"Tla", "D" + std::to_string(c)},
                                  {"TeamColour", "3671C6"}, {"Line", c}};
  }
  frames.push_back(KnownUpdate{Topic::DriverList, drivers, at(0)});
  const auto telemetry = [](std::vector<int> cars, int value) {
    json data;
    for (int c : cars) data[std::to_string(c)]["Channels"] = {{"0", value}, {"2", c}, {"3", 1}, {"4", 2}, {"5", 3}, {"45", 12}};
    return data;
  };
  const auto flag = [](int s, const char* utc) {
    return json{{"Utc", utc}, {"Category", "Flag"}, {"Flag", "YELLOW"}, {"Scope", "Sector"}, {"Sector", s}, {"Message", "YELLOW"}};
  };
  for (int s = 0; s <= 150; ++s) {
    frames.push_back(KnownUpdate{Topic::TimingData, json{{"Lines", {{"1", {{"At", s}}}}}}, at(s)});
    if (s == 0) frames.push_back(KnownUpdate{Topic::CarData, telemetry({1, 2, 3, 4}, 0), at(s)});
    if (s == 31 || s == 91) frames.push_back(KnownUpdate{Topic::CarData, json("not decoded"), at(s)});
    if (s == 45) frames.push_back(KnownUpdate{Topic::CarData, telemetry({1, 2}, s), at(s)});
    if (s == 95) frames.push_back(KnownUpdate{Topic::CarData, telemetry({3}, s), at(s)});
    const std::string car = std::to_string(1 + s % 4);
    frames.push_back(KnownUpdate{Topic::Position, json{{car, {{"Status", "OnTrack"}, {"X", s}, {"Y", -s}, {"Z", 0}}}}, at(s)});
    if (s % 30 == 1) {
      json all;
      for (int c = 1; c <= 4; ++c) all[std::to_string(c)] = {{"Status", "OffTrack"}, {"X", c}, {"Y", s}, {"Z", 1}};
      frames.push_back(KnownUpdate{Topic::Position, all, at(s)});
    }
    if (s == 61) frames.push_back(KnownUpdate{Topic::Position, json{{car, {{"X", "far"}}}}, at(s)});
    if (s == 10) {
      frames.push_back(KnownUpdate{Topic::RaceControlMessages,
                                   json{{"Messages", json::array({flag(3, "2024-07-07T13:00:10")})}}, at(s)});
    }
    if (s == 31 || s == 62 || s == 63) {
      frames.push_back(KnownUpdate{Topic::RaceControlMessages,
                                   json{{"Messages", {{std::to_string(s == 31 ? 1 : s - 60), flag(s % 9, "2024-07-07T13:01:02")}}}},
                                   at(s)});
    }
    if (s == 100) {
      frames.push_back(KnownUpdate{Topic::RaceControlMessages, json{{"Messages", {{"0", {{"Flag", "CLEAR"}}}}}}, at(s)});
    }
  }
  return frames;
}

// The positions view in the order of the cars' names: it follows no order of its own.
std::optional<std::vector<data::race_state::DriverPosition>> positions_by_name(const RaceState& state) {
  auto positions = state.driver_positions();
  if (positions) {
    std::sort(positions->begin(), positions->end(), [](const auto& a, const auto& b) { return a.tla < b.tla; });
  }
  return positions;
}

// A keyframe keeps its cars in a list of its own; a seek to any frame shows the cars, their
// samples and race control as the frames applied one by one do.
TEST(Timeline, ASeekAmongChangingCarsAndMessagesShowsWhatTheFramesShow) {
  const auto frames = cars_and_race_control();
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  ASSERT_EQ(keyframes.size(), 7u);
  // Restored empty, as a seek restores the first keyframe, so that the views start built.
  RaceState reference = RaceState::restore({});
  for (std::uint64_t count = 0; count <= frames.size(); ++count) {
    if (count > 0) reference.apply({&frames[count - 1]});
    const RaceState sought = *timeline::seek(keyframes, frames, count);
    ASSERT_EQ(sought.car_telemetry(), reference.car_telemetry()) << "at frame " << count;
    ASSERT_EQ(positions_by_name(sought), positions_by_name(reference)) << "at frame " << count;
    ASSERT_EQ(sought.race_control(), reference.race_control()) << "at frame " << count;
    ASSERT_EQ(sought.track_status(), reference.track_status()) << "at frame " << count;
    ASSERT_EQ(sought.snapshot(), reference.snapshot()) << "at frame " << count;
  }
  EXPECT_EQ(reference.car_data().size(), 1u);
  EXPECT_EQ(reference.race_control()->size(), 4u);
}

// An update held as text, as a replay's frames hold theirs.
data::race_state::FrameData as_text(const json& value) {
  auto text = std::make_shared<const std::string>(value.dump());
  return data::race_state::FrameData(text, *text);
}

// Real timing topics (held as text) plus telemetry and positions, so every stored field
// takes part, positions of some cars and of all at the same time, and telemetry and
// positions that fail to read; every other of those is held as text too.
std::vector<KnownUpdate> mixed_session() {
  auto frames = test::session_frames(test::spanish_qualifying());
  frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(frames.size(), 4000)),
               frames.end());
  std::mt19937 random(7);
  const auto first = frames.front().timestamp;
  const auto last = frames.back().timestamp;
  const auto span = (last - first).whole_milliseconds();
  for (int i = 0; i < 300; ++i) {
    const auto time = first + Duration::milliseconds(static_cast<std::int64_t>(random() % span));
    const std::string car = std::to_string(1 + random() % 5);
    if (i % 2 == 0) {
      json cars;
      cars[car]["Channels"] = {{"0", i}, {"2", 1}, {"3", 2}, {"4", 3}, {"5", 4}, {"45", 8}};
      frames.push_back(KnownUpdate{Topic::CarData, cars, time});
    } else {
      json entries;
      entries[car] = {{"Status", "OnTrack"}, {"X", i}, {"Y", -i}, {"Z", 0}};
      frames.push_back(KnownUpdate{Topic::Position, entries, time});
      // Now and then every car at once, at the same time as the one car before, whose sample
      // that car keeps.
      if (i % 10 == 1) {
        json all;
        for (int c = 1; c <= 5; ++c) all[std::to_string(c)] = {{"Status", "OnTrack"}, {"X", c}, {"Y", i}, {"Z", 1}};
        frames.push_back(KnownUpdate{Topic::Position, all, time});
      }
    }
    if (i % 50 == 0) {
      frames.push_back(KnownUpdate{Topic::ExtrapolatedClock, json{{"Remaining", "00:10:00"}}, time});
      // Payloads that fail to read are logged and stored nowhere.
      frames.push_back(KnownUpdate{Topic::CarData, json("7ZTBCsIwDIbfJeeN"), time});
      frames.push_back(KnownUpdate{Topic::Position, json{{car, {{"X", "far"}}}}, time});
    }
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (const json* value = frames[i].data.held(); value && i % 2 == 0) frames[i].data = as_text(*value);
  }
  data::race_state::sort_in_order(frames);
  return frames;
}

TEST(Timeline, RestoringAnyKeyframeAndApplyingTheRestEqualsApplyingEverything) {
  const auto frames = mixed_session();
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  ASSERT_GT(keyframes.size(), 10u);
  EXPECT_EQ(keyframes.back().count, frames.size());
  for (std::size_t i = 1; i < keyframes.size(); ++i) {
    ASSERT_LT(keyframes[i - 1].count, keyframes[i].count);
  }

  // Targets: every keyframe's count, the frame before and after it, and random indices.
  std::vector<std::uint64_t> targets{0, frames.size()};
  for (const auto& k : keyframes) {
    targets.push_back(k.count);
    targets.push_back(k.count > 0 ? k.count - 1 : 0);
    targets.push_back(std::min<std::uint64_t>(k.count + 1, frames.size()));
  }
  std::mt19937 random(11);
  for (int i = 0; i < 40; ++i) {
    targets.push_back(random() % (frames.size() + 1));
  }
  std::sort(targets.begin(), targets.end());

  RaceState reference;  // applied frame by frame from scratch, in mixed batch sizes
  std::uint64_t applied = 0;
  for (std::uint64_t target : targets) {
    std::vector<const KnownUpdate*> batch;
    for (; applied < target; ++applied) {
      batch.push_back(&frames[applied]);
    }
    reference.apply(batch);
    const RaceState sought = *timeline::seek(keyframes, frames, target);
    ASSERT_EQ(sought.snapshot(), reference.snapshot()) << "at frame " << target;
  }
}

}  // namespace

namespace {

// The bottom layer under a keyframe's topic.
const data::race_state::TopicLayer* bottom(const Keyframe& keyframe, Topic topic) {
  const data::race_state::TopicLayer* layer = keyframe.topics[topic.number()].get();
  while (layer && layer->below) layer = layer->below.get();
  return layer;
}

}  // namespace

// A topic whose whole copy is large (one long timing line) keeps it under the small updates
// that follow for as many layers as reading the copy costs, here past 2048 of them, instead
// of writing it out again; a seek from the last keyframe still gives the state.
TEST(Timeline, ALargeWholeCopyIsNotWrittenAgainForManySmallUpdates) {
  std::vector<KnownUpdate> frames;
  const std::string segments(2 * 1024 * 1024, 'x');
  frames.push_back(KnownUpdate{Topic::TimingData, as_text(json{{"Lines", {{"1", {{"Long", segments}}}}}}),
                               data::json_stream::base_date});
  for (int i = 1; i <= 3000; ++i) {
    frames.push_back(KnownUpdate{Topic::TimingData, as_text(json{{"Lines", {{"2", {{"At", i}}}}}}),
                                 data::json_stream::base_date + Duration::milliseconds(i * 100)});
  }
  const auto keyframes = *timeline::build(frames, Duration::seconds(30));
  ASSERT_GT(keyframes.size(), 3u);
  EXPECT_EQ(bottom(keyframes[1], Topic::TimingData), bottom(keyframes.back(), Topic::TimingData));
  RaceState reference;
  for (const KnownUpdate& frame : frames) reference.apply({&frame});
  EXPECT_EQ(timeline::seek(keyframes, frames, frames.size())->snapshot(), reference.snapshot());
}

// Freeing a chain of layers takes no stack as deep as the chain: half a million layers
// would overflow the stack freed one inside the other.
TEST(Timeline, ADeepChainOfLayersIsFreedLayerByLayer) {
  std::shared_ptr<const data::race_state::TopicLayer> top;
  for (std::size_t depth = 1; depth <= 500'000; ++depth) {
    top = std::make_shared<const data::race_state::TopicLayer>(
        data::race_state::TopicLayer{json{{"At", depth}}, top, depth, 0, 0});
  }
  top.reset();
  SUCCEED();
}
