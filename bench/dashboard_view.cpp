// The dashboard screen at 1280x800 with the state after a recorded session (20 drivers,
// weather, race control): a full frame (view built, laid out and drawn everywhere), and a frame
// after one 100 ms replay tick (tick, apply, view built, drawn where it changed).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/harness.hpp"
#include "src/screen/dashboard/view.hpp"
#include "src/theme.hpp"

#include "../tests/app/support.hpp"
#include "../tests/data/race_state_real_session.hpp"

namespace {

namespace dashboard = corvane::screen::dashboard;
using dashboard::ViewMessage;

constexpr gui::Size SIZE{1280, 800};
constexpr double FRAME_BUDGET_MS = 16;

// The frame's share of the frame budget; a frame over it fails the benchmark.
void report_budget(benchmark::State& state, double frame_ms) {
  state.counters["budget_ratio"] = frame_ms / FRAME_BUDGET_MS;
  if (frame_ms > FRAME_BUDGET_MS)
    state.SkipWithError(("a frame takes " + std::to_string(frame_ms) + " ms, over the 16 ms frame budget").c_str());
}

// A replay dashboard ten minutes into the recording, with the frames before applied.
// Null, with the benchmark stopped on a clear error, when the recording cannot be read.
std::unique_ptr<dashboard::Dashboard> replay_board(benchmark::State& state) {
  auto recording = test::live_recording_frames(test::silverstone_practice_recording());
  if (!recording || recording->updates.empty()) {
    state.SkipWithError(("the recorded session cannot be read: " + test::silverstone_practice_recording().string()).c_str());
    return nullptr;
  }
  auto d = dashboard::Dashboard::replay(std::make_shared<const dashboard::Sources>(), "2024/x/y/").first;
  d->status = dashboard::Running{};
  data::race_state::sort_in_order(recording->updates);
  const auto start = recording->updates.front().timestamp + base::time::Duration::seconds(600);
  std::vector<data::race_state::KnownUpdate> before;
  for (const auto& f : recording->updates)
    if (f.timestamp <= start) before.push_back(f);
  auto& replay = std::get<dashboard::Replay>(d->mode);
  // The view needs no keyframes: their build is not started.
  data::replay::Recording loaded(std::move(recording->updates));
  loaded.make_start();
  (void)replay.load(std::move(loaded), d->instance);
  (void)replay.seek(start);
  d->race_state.set_initial(recording->initial);
  test::apply_all(d->race_state, before);
  return d;
}

double seconds_per_frame(benchmark::State& state, double total) { return total / double(state.iterations()); }

void FullFrame(benchmark::State& state) {
  app_test::load_fonts();
  auto d = replay_board(state);
  if (!d) return;
  gui::Harness<ViewMessage> harness(SIZE, corvane::theme::app_theme());
  harness.renderer().set_default({}, 14);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    harness.invalidate();
    harness.show(dashboard::screen(*d, {}));
    harness.draw();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["frame_ms"] = seconds_per_frame(state, total) * 1e3;
  report_budget(state, seconds_per_frame(state, total) * 1e3);
}
BENCHMARK(FullFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

// The tick frame against a full frame of the same state, measured in the same run.
void FrameAfterReplayTick(benchmark::State& state) {
  app_test::load_fonts();
  auto d = replay_board(state);
  if (!d) return;
  auto& replay = std::get<dashboard::Replay>(d->mode);
  gui::Harness<ViewMessage> harness(SIZE, corvane::theme::app_theme());
  harness.renderer().set_default({}, 14);
  harness.show(dashboard::screen(*d, {}));
  harness.draw();
  double tick_total = 0, full_total = 0;
  std::size_t applied = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto due = replay.tick().value_or(std::vector<const data::race_state::KnownUpdate*>{});
    applied += due.size();
    d->race_state.apply(due);
    harness.show(dashboard::screen(*d, {}));
    harness.draw();
    const auto t1 = std::chrono::steady_clock::now();
    harness.invalidate();
    harness.show(dashboard::screen(*d, {}));
    harness.draw();
    const auto t2 = std::chrono::steady_clock::now();
    tick_total += std::chrono::duration<double>(t1 - t0).count();
    full_total += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["tick_frame_ms"] = seconds_per_frame(state, tick_total) * 1e3;
  state.counters["full_frame_ms"] = seconds_per_frame(state, full_total) * 1e3;
  state.counters["tick_vs_full"] = tick_total / full_total;
  report_budget(state, seconds_per_frame(state, tick_total) * 1e3);
  state.counters["frames_per_tick"] = double(applied) / double(state.iterations());
  if (replay.buffer().finished()) state.SkipWithError("the recording ran out: a lighter case than a running replay");
}
BENCHMARK(FrameAfterReplayTick)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
