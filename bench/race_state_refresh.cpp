// Rebuilding every derived view of a full-grid state from a recorded live stream.

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "data/race_state/race_state.hpp"
#include "race_state_realdata.hpp"
#include "support/realdata.hpp"

namespace {

using data::race_state::KnownUpdate;
using data::race_state::RaceState;

std::filesystem::path recording() { return test_support::realdata("undercut-f1/Sample Data/2024_Silverstone_Practice_1"); }

// The state at the end of the recording: its initial state, then every line of the feed.
RaceState recorded_state() {
  RaceState state;
  if (auto initial = base::json::parse(bench::read_file(recording() / "subscribe.txt"))) {
    state.set_initial(std::move(*initial));
  }
  std::istringstream lines(bench::read_file(recording() / "live.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    auto record = base::json::parse(line);
    if (!record || !record->contains("Type") || !record->contains("DateTime")) {
      continue;
    }
    auto topic = data::race_state::Topic::from_name((*record)["Type"].get<std::string>());
    auto time = base::time::parse_rfc3339((*record)["DateTime"].get<std::string>());
    if (topic && time) {
      const KnownUpdate frame{*topic, std::move((*record)["Json"]), *time};
      state.apply({&frame});
    }
  }
  return state;
}

// Taking a new initial state sets all nine flags and runs one refresh. A fresh state takes
// it, so that the timing holds the rebuild of the views and not the release of the old JSON.
void BM_RefreshAllViews(benchmark::State& bench_state) {
  const RaceState recorded = recorded_state();
  for (auto _ : bench_state) {
    bench_state.PauseTiming();
    auto state = std::make_unique<RaceState>();
    nlohmann::json raw = recorded.raw();
    bench_state.ResumeTiming();
    state->set_initial(std::move(raw));
    benchmark::DoNotOptimize(state->lines());
    bench_state.PauseTiming();
    state.reset();
    bench_state.ResumeTiming();
  }
}
BENCHMARK(BM_RefreshAllViews)->Unit(benchmark::kMicrosecond);

// The same on a state that already holds views and an older copy of the JSON, which the
// new initial state replaces.
void BM_ReplaceInitialState(benchmark::State& bench_state) {
  RaceState state = recorded_state();
  for (auto _ : bench_state) {
    bench_state.PauseTiming();
    nlohmann::json raw = state.raw();
    bench_state.ResumeTiming();
    state.set_initial(std::move(raw));
    benchmark::DoNotOptimize(state.lines());
  }
}
BENCHMARK(BM_ReplaceInitialState)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
