// Applying a real session to a race state in 100 ms batches, as the replay applies it: every
// topic of the session (driver list, timing, stints, race control, ...) in one time order, so
// that the driver lines are built as the tower needs them.

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

#include "data/replay/json_stream.hpp"
#include "data/race_state/race_state.hpp"
#include "program_heap.hpp"
#include "race_state_realdata.hpp"
#include "replay_batches.hpp"

namespace {

using data::race_state::KnownUpdate;

// The session's topics parsed as the download parses them, in one time order.
std::vector<KnownUpdate> session_frames() {
  std::vector<KnownUpdate> frames;
  for (auto& [topic, text] : bench::session_streams(bench::spanish_qualifying())) {
    auto parsed = data::json_stream::parse(std::move(text), topic);
    frames.insert(frames.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
  }
  data::race_state::sort_in_order(frames);
  return frames;
}

void BM_ApplySessionBatches(benchmark::State& state) {
  // Read after the heap settings are made, as the program reads a replay.
  const auto frames = session_frames();
  const auto all = bench::batches(frames);
  std::size_t lines = 0;
  for (auto _ : state) {
    data::race_state::RaceState race;
    for (const auto& batch : all) {
      benchmark::DoNotOptimize(race.apply(batch));
    }
    lines = race.lines() ? race.lines()->size() : 0;
  }
  // Without driver lines the case is a far lighter one than the replay's.
  if (lines < 20) {
    state.SkipWithError(("the session builds " + std::to_string(lines) + " driver lines, not 20").c_str());
    return;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["batches"] = static_cast<double>(all.size());
  // Mean time per batch: the reported time divided by this rate's inverse.
  state.counters["per_batch"] = benchmark::Counter(
      static_cast<double>(all.size()), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplySessionBatches)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
