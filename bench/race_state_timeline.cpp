// Building the keyframes of a synthetic two-hour race. Reports the keyframes' heap use.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include "data/race_state/timeline.hpp"
#include "synthetic_race.hpp"

namespace {

using base::time::Duration;

void BM_BuildTimelineTwoHourRace(benchmark::State& state) {
  const auto frames = bench::two_hour_race();
  double bytes = 0;
  std::size_t keyframes = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    auto built = data::race_state::timeline::build(frames, Duration::seconds(30));
    bytes = static_cast<double>(mallinfo2().uordblks - before);
    keyframes = built.size();
  }
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.counters["keyframe_MB"] = bytes / 1e6;
}
BENCHMARK(BM_BuildTimelineTwoHourRace)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
