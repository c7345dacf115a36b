// Applying a real session's TimingData to a race state in 100 ms batches, as the replay does.

#include <benchmark/benchmark.h>

#include <vector>

#include "data/json_stream.hpp"
#include "data/race_state/race_state.hpp"
#include "race_state_realdata.hpp"

namespace {

using data::race_state::KnownUpdate;

const std::vector<KnownUpdate> frames = data::json_stream::parse(
    bench::read_file(bench::spanish_qualifying() / "TimingData.jsonStream"),
    data::race_state::Topic::TimingData);

// The frames cut into batches of 100 ms of session time.
std::vector<std::vector<const KnownUpdate*>> batches() {
  std::vector<std::vector<const KnownUpdate*>> out;
  auto end = frames.empty() ? base::time::UtcDateTime{} : frames.front().timestamp;
  for (const auto& frame : frames) {
    if (out.empty() || frame.timestamp > end) {
      out.emplace_back();
      while (frame.timestamp > end) {
        end = end + base::time::Duration::milliseconds(100);
      }
    }
    out.back().push_back(&frame);
  }
  return out;
}

void BM_ApplyTimingDataBatches(benchmark::State& state) {
  const auto all = batches();
  for (auto _ : state) {
    data::race_state::RaceState race;
    for (const auto& batch : all) {
      benchmark::DoNotOptimize(race.apply(batch));
    }
  }
  state.counters["batches"] = static_cast<double>(all.size());
  // Mean time per batch: the reported time divided by this rate's inverse.
  state.counters["per_batch"] = benchmark::Counter(
      static_cast<double>(all.size()), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyTimingDataBatches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
