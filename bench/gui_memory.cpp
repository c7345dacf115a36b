// Resident memory of the toolkit over a long run: 10,000 frames of the dashboard's main window
// (three tower cells changing per frame) and of a track-map window (cars moving, layers
// cached), drawn as the runtime draws them. The resident size after the first 1,000 frames is
// the baseline; the growth after the rest must stay within a small bound. Pictures shown and
// dropped are measured by image_memory.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "gui_frames.hpp"
#include "gui/harness.hpp"
#include "resident.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/space.hpp"
#include "src/theme.hpp"

namespace {

using namespace gui;
using M = corvane::screen::dashboard::ViewMessage;
// The growth allowed over the last 9,000 frames: a leak of a kilobyte a frame passes it.
constexpr double GROWTH_BOUND_MIB = 8;

void TenThousandFrames(benchmark::State& state) {
  corvane::bench::load_fonts();
  for (auto _ : state) {
    corvane::bench::Board board;
    double time = 0;
    Harness<M> main({1280, 800}, corvane::theme::app_theme());
    Harness<M> map({800, 700}, corvane::theme::app_theme());
    map.show(Canvas<M, corvane::bench::TrackMap<M>>(corvane::bench::TrackMap<M>{&time}));
    double baseline = 0;
    for (int frame = 1; frame <= 10'000; ++frame) {
      board.change_three_cells();
      main.show(board.view());
      main.draw();
      time += 1.0 / 60 / 90;
      map.frame(Clock::now());
      map.draw();
      if (frame == 1'000) baseline = resident_mib();
    }
    const double end = resident_mib();
    state.counters["rss_after_1000_mib"] = baseline;
    state.counters["rss_after_10000_mib"] = end;
    state.counters["growth_mib"] = end - baseline;
    if (end - baseline > GROWTH_BOUND_MIB)
      state.SkipWithError(("resident memory grew by " + std::to_string(end - baseline) + " MiB, more than 8 MiB").c_str());
  }
}
BENCHMARK(TenThousandFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
