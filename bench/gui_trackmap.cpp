// An 800 x 700 track-map window: the outline and sector layers cached, 20 cars with labels
// moving on every frame. A frame as the runtime draws it (the cached layers blitted where the
// cars were and are), against a frame drawn everywhere, at scale 1.

#include <benchmark/benchmark.h>

#include <chrono>

#include "gui_frames.hpp"
#include "gui/harness.hpp"
#include "src/theme.hpp"

namespace {

using namespace gui;
using M = int;

void Frames(benchmark::State& state) {
  corvane::bench::load_fonts();
  double time = 0;
  Harness<M> harness({800, 700}, corvane::theme::app_theme());
  harness.show(Canvas<M, corvane::bench::TrackMap<M>>(corvane::bench::TrackMap<M>{&time}));
  harness.draw();
  double moved = 0, full = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    time += 1.0 / 60 / 90;  // a 90-second lap at 60 frames a second
    auto t0 = std::chrono::steady_clock::now();
    harness.frame(Clock::now());
    const auto areas = harness.draw();
    auto t1 = std::chrono::steady_clock::now();
    if (areas.empty()) state.SkipWithError("moving cars drew nothing");
    harness.invalidate();
    benchmark::DoNotOptimize(harness.draw());
    auto t2 = std::chrono::steady_clock::now();
    moved += std::chrono::duration<double, std::milli>(t1 - t0).count();
    full += std::chrono::duration<double, std::milli>(t2 - t1).count();
    ++frames;
  }
  state.counters["frame_ms"] = moved / double(frames);
  state.counters["full_ms"] = full / double(frames);
  state.counters["frame_to_full"] = moved / full;
}
BENCHMARK(Frames)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
