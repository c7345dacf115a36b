// Building the keyframes of a synthetic two-hour race. Reports the keyframes' heap use.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <vector>

#include "data/race_state/timeline.hpp"
#include "synthetic_race.hpp"

namespace {

using base::time::Duration;
using data::race_state::KnownUpdate;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Baseline: one pass of the replay over the same frames, each applied as a batch of its own
// with its views rebuilt, as a replay played from start to end applies them at most.
double play_through(const std::vector<KnownUpdate>& frames) {
  const auto start = std::chrono::steady_clock::now();
  data::race_state::RaceState race;
  for (const KnownUpdate& frame : frames) {
    benchmark::DoNotOptimize(race.apply_one(frame));
  }
  return seconds_since(start);
}

void BM_BuildTimelineTwoHourRace(benchmark::State& state) {
  const auto frames = bench::two_hour_race();
  double bytes = 0;
  double seconds = 0;
  std::size_t keyframes = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    auto built = data::race_state::timeline::build(frames, Duration::seconds(30));
    seconds = seconds_since(start);
    bytes = static_cast<double>(mallinfo2().uordblks - before);
    keyframes = built.size();
  }
  const double baseline = play_through(frames);
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.counters["keyframe_MB"] = bytes / 1e6;
  state.counters["build_s"] = seconds;
  state.counters["play_through_s"] = baseline;
  state.counters["build_vs_play_through"] = seconds / baseline;
}
BENCHMARK(BM_BuildTimelineTwoHourRace)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
