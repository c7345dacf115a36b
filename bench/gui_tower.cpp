// The dashboard's main window at 1280 x 800 as the program's view builds it: header, rule,
// and the scrolling body with the timing tower (20 driver lines with their mini-sector pills)
// next to the weather and race-control column. A full frame (view built, laid out, drawn
// everywhere) against a frame where three cells changed, at scales 1 and 2, timed in the same
// run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui_frames.hpp"
#include "gui/harness.hpp"
#include "src/theme.hpp"

namespace {

using namespace gui;
using corvane::bench::Board;
using M = corvane::screen::dashboard::ViewMessage;

void Frames(benchmark::State& state) {
  corvane::bench::load_fonts();
  const float scale = float(state.range(0));
  Harness<M> harness({1280, 800}, corvane::theme::app_theme(), scale);
  Board board;
  if (board.drivers() != 20) state.SkipWithError("the tower does not hold 20 drivers: a lighter case");
  harness.show(board.view());
  harness.draw();
  double full = 0, changed = 0, view = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    harness.invalidate();
    harness.show(board.view());
    benchmark::DoNotOptimize(harness.draw());
    auto t1 = std::chrono::steady_clock::now();
    board.change_three_cells();
    harness.show(board.view());
    auto shown = std::chrono::steady_clock::now();
    const auto areas = harness.draw();
    auto t2 = std::chrono::steady_clock::now();
    view += std::chrono::duration<double, std::milli>(shown - t1).count();
    if (areas.empty()) state.SkipWithError("three changed cells drew nothing");
    full += std::chrono::duration<double, std::milli>(t1 - t0).count();
    changed += std::chrono::duration<double, std::milli>(t2 - t1).count();
    ++frames;
  }
  state.counters["full_ms"] = full / double(frames);
  state.counters["three_cells_ms"] = changed / double(frames);
  state.counters["three_cells_to_full"] = changed / full;
  // Of the three-cell frame: building, reconciling and laying out the view.
  state.counters["view_ms"] = view / double(frames);
}
BENCHMARK(Frames)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
