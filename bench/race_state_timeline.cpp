// Building the keyframes of a synthetic two-hour race, reporting the keyframes' heap use,
// and seeking in them. Targets: keyframes of at most 22.5 MB, a seek of at most 1 ms at one,
// four and eight times its length; a figure over its target fails its benchmark.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "base/json.hpp"
#include "data/replay/timeline.hpp"
#include "program_heap.hpp"
#include "synthetic_archive.hpp"
#include "synthetic_race.hpp"
#include "target.hpp"

namespace {

using base::time::Duration;
using data::race_state::Keyframe;
using data::race_state::KnownUpdate;
using data::race_state::TopicLayer;

// The synthetic race as a replay holds it: each frame's update as compact text in one
// buffer the frames share, car data and positions as their archived payload as served.
std::vector<KnownUpdate> replay_frames(int hours = 2) {
  auto frames = bench::synthetic_race(hours);
  auto block = std::make_shared<std::string>();
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(frames.size());
  for (const KnownUpdate& frame : frames) {
    const std::size_t at = block->size();
    if (data::race_state::compressed_kind(frame.topic)) {
      *block += bench::stream_value(frame).get_ref<const std::string&>();
    } else {
      base::json::write(*frame.data.held(), *block);
    }
    spans.emplace_back(at, block->size() - at);
  }
  std::shared_ptr<const std::string> text = std::move(block);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string_view update = std::string_view(*text).substr(spans[i].first, spans[i].second);
    const auto kind = data::race_state::compressed_kind(frames[i].topic);
    frames[i].data = kind ? data::race_state::FrameData(text, update, *kind, 0) : data::race_state::FrameData(text, update);
  }
  return frames;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Baseline: one pass of the replay over the same frames, each applied as a batch of its own
// with its views rebuilt, as a replay played from start to end applies them at most. Null
// when the race played through does not show its driver lines: a lighter case.
std::optional<double> play_through(const std::vector<KnownUpdate>& frames) {
  const auto start = std::chrono::steady_clock::now();
  data::race_state::RaceState race;
  for (const KnownUpdate& frame : frames) {
    const KnownUpdate* one[] = {&frame};
    benchmark::DoNotOptimize(race.apply(one));
  }
  const double seconds = seconds_since(start);
  if (!race.lines() || race.lines()->size() != bench::synthetic_drivers) return std::nullopt;
  return seconds;
}

void BM_BuildTimelineTwoHourRace(benchmark::State& state) {
  const auto frames = replay_frames();
  double bytes = 0;
  double seconds = 0;
  std::size_t keyframes = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    auto built = data::race_state::timeline::build(frames, Duration::seconds(30));
    seconds = seconds_since(start);
    bytes = static_cast<double>(mallinfo2().uordblks - before);
    keyframes = built->size();
  }
  const auto baseline = play_through(frames);
  if (!baseline) {
    state.SkipWithError("the race played through shows no 20 driver lines");
    return;
  }
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.counters["keyframe_MB"] = bytes / 1e6;
  state.counters["build_s"] = seconds;
  state.counters["play_through_s"] = *baseline;
  state.counters["build_vs_play_through"] = seconds / *baseline;
  bench::hold_at_most(state, "keyframe_MB", 22.5);
}
BENCHMARK(BM_BuildTimelineTwoHourRace)->Unit(benchmark::kSecond)->Iterations(1);

// The same keyframes with every topic held whole, as one layer of its own: what a seek
// costs when restoring copies each topic's value with no layers to merge.
std::vector<Keyframe> held_whole(const std::vector<Keyframe>& keyframes) {
  std::vector<Keyframe> whole;
  for (const Keyframe& keyframe : keyframes) {
    auto snapshot = keyframe.snapshot();
    Keyframe copy{{}, keyframe.cars, keyframe.clock_reference, keyframe.count, keyframe.race_control};
    for (data::race_state::Topic topic : data::race_state::all_topics) {
      if (keyframe.topics[topic.number()]) {
        copy.topics[topic.number()] = std::make_shared<const TopicLayer>(
            TopicLayer{snapshot.raw[std::string(topic.name())], nullptr, 1});
      }
    }
    whole.push_back(std::move(copy));
  }
  return whole;
}

double seek_all(const std::vector<Keyframe>& keyframes, const std::vector<KnownUpdate>& frames,
                const std::vector<std::uint64_t>& targets) {
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t target : targets) {
    benchmark::DoNotOptimize(data::race_state::timeline::seek(keyframes, frames, target));
  }
  return seconds_since(start);
}

// Seeks to 200 points spread over the race, each restoring a keyframe and applying up to
// 30 s of frames after it; the argument makes the race that many times two hours long, as a
// topic that grows with the session (race control) grows with it.
void BM_SeekTwoHourRace(benchmark::State& state) {
  const auto frames = replay_frames(2 * static_cast<int>(state.range(0)));
  const auto keyframes = *data::race_state::timeline::build(frames, Duration::seconds(30));
  std::mt19937 random(5);
  std::vector<std::uint64_t> targets;
  for (int i = 0; i < 200; ++i) {
    targets.push_back(random() % (frames.size() + 1));
  }
  double seconds = 0;
  for (auto _ : state) {
    seconds = seek_all(keyframes, frames, targets);
  }
  const double baseline = seek_all(held_whole(keyframes), frames, targets);
  state.counters["times_two_hours"] = static_cast<double>(state.range(0));
  state.counters["seeks"] = static_cast<double>(targets.size());
  state.counters["seek_ms"] = seconds * 1e3 / static_cast<double>(targets.size());
  state.counters["whole_seek_ms"] = baseline * 1e3 / static_cast<double>(targets.size());
  state.counters["seek_vs_whole"] = seconds / baseline;
  bench::hold_at_most(state, "seek_ms", 1);
}
BENCHMARK(BM_SeekTwoHourRace)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
