// From the archive's last byte to a playable replay dashboard: the fake archive serves a
// session over loopback https, the program's download and keyframe build run on the task
// executor, and this thread plays the GUI thread (every dashboard update and every view
// built and drawn at 1280x800 is one GUI step, timed each). Playable: the loaded frames
// have been taken over, the dashboard runs, and the first tick has given the tower its lines.
// Cases: the largest real archived session, and a synthetic two-hour race with car data and
// positions; each must give the tower a line for every car of its driver list. Beside the
// longest step stands its baseline: the playable view drawn whole again at once by the same
// window, with the keyframe build still running beside it, as it runs beside the steps.
// Further cases: the step that first shows the tower against a warm one, and a race followed
// to its end with seeks while its keyframes are built.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "gui/harness.hpp"
#include "gui/raster.hpp"
#include "src/screen/dashboard/view.hpp"
#include "src/theme.hpp"
#include "loopback_replay.hpp"
#include "program_heap.hpp"
#include "race_state_realdata.hpp"
#include "simdjson_read.hpp"
#include "synthetic_archive.hpp"
#include "target.hpp"

#include "../tests/app/dashboard_runner.hpp"
#include "../tests/app/support.hpp"
#include "support/realdata.hpp"

namespace {

namespace dashboard = corvane::screen::dashboard;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr gui::Size SIZE{1280, 800};
constexpr double FRAME_BUDGET_MS = 16;

fs::path real_archive() { return test_support::realdata("fastf1-test-data/static"); }
const std::string LARGEST_REAL_SESSION = "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint/";

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The message kinds in the order of `dashboard::Message`'s variants, for naming the longest step.
constexpr const char* MESSAGE_KINDS[] = {"ReplayTick", "LiveTick", "Live", "LiveFinished", "ReplayProgress",
                                         "ReplayLoaded", "KeyframesBuilt", "Sought", "Reconnect", "ReloadReplay", "TrackLoaded",
                                         "WindowOpened", "ToggleMaximize", "DelaySettled", "Header"};
static_assert(std::size(MESSAGE_KINDS) == std::variant_size_v<decltype(dashboard::Message::value)>);

struct Steps {
  double longest_update_ms = 0;
  double longest_view_ms = 0;
  std::string longest_kind;  // the message of the longest step, or "view"
  std::size_t count = 0;

  template <class F>
  void update(const dashboard::Message& message, F step) {
    const char* kind = MESSAGE_KINDS[message.value.index()];  // before the step takes the message
    note(timed(step), kind, longest_update_ms);
  }
  template <class F>
  void view(F step) {
    note(timed(step), "view", longest_view_ms);
  }
  void note(double ms, const char* kind, double& longest) {
    if (ms > std::max(longest_update_ms, longest_view_ms)) longest_kind = kind;
    longest = std::max(longest, ms);
  }
  template <class F>
  double timed(F step) {
    ++count;
    const auto t0 = Clock::now();
    step();
    return ms_between(t0, Clock::now());
  }
};

// What a case holds its figures to.
struct Targets {
  std::size_t drivers = 20;  // the driver lines the playable tower must show, or the case is a lighter one
  // Last byte to playable at most 5 times plain simdjson's read of the session's files,
  // timed after each round.
  bool playable_vs_simdjson = false;
};

void load(benchmark::State& state, const fs::path& root, const std::string& session, const Targets& targets) {
  app_test::load_fonts();
  bench::LoopbackReplay outside(root);
  const auto& shared_sources = outside.sources;
  auto& server = outside.server;
  gui::Harness<dashboard::ViewMessage> harness(SIZE, corvane::theme::app_theme());
  harness.renderer().set_default({}, 14);

  // The program has drawn frames before a replay opens: the text caches are warm.
  {
    auto warm = dashboard::Dashboard::replay(shared_sources, session).first;
    harness.show(dashboard::screen(*warm, {}));
    harness.draw();
  }

  const auto streams = bench::session_streams(root / session);
  double load_total = 0, loaded_total = 0, simdjson_total = 0;
  double whole_redraw_ms = 0;  // the longest of the rounds, as the longest step is
  Steps steps;
  std::size_t frames = 0;
  for (auto _ : state) {
    dashboard_test::TaskRunner runner;
    auto [board, downloading] = dashboard::Dashboard::replay(shared_sources, session);
    runner.spawn(std::move(downloading));
    const auto show = [&] {
      harness.show(dashboard::screen(*board, {}));
      harness.draw();
    };
    steps.view(show);
    const auto playable = [&] {
      return std::holds_alternative<dashboard::Running>(board->status) && board->race_state.lines().has_value();
    };
    std::optional<Clock::time_point> loaded_at;
    const auto give_up = Clock::now() + std::chrono::minutes(3);
    while (!playable() && Clock::now() < give_up) {
      const bool running = std::holds_alternative<dashboard::Running>(board->status);
      auto messages = runner.take(std::chrono::milliseconds(running ? 0 : 50));
      for (auto& m : messages) {
        if (std::holds_alternative<dashboard::Message::ReplayLoaded>(m.value)) loaded_at = Clock::now();
        steps.update(m, [&] { runner.spawn(board->update(std::move(m)).task); });
      }
      // The replay timer's first tick, without its 100 ms wait.
      if (running && !board->race_state.lines()) {
        dashboard::Message tick{dashboard::Message::ReplayTick{}};
        steps.update(tick, [&] { runner.spawn(board->update(std::move(tick)).task); });
      }
      if (!messages.empty()) steps.view(show);
    }
    const auto done = Clock::now();
    if (!playable()) {
      state.SkipWithError("the replay did not become playable within 3 minutes");
      return;
    }
    if (board->race_state.lines()->size() != targets.drivers) {
      state.SkipWithError(
          fmt::format("the tower shows {} driver lines, not {}", board->race_state.lines()->size(), targets.drivers).c_str());
      return;
    }
    steps.view(show);
    harness.invalidate();
    const auto redraw_from = Clock::now();
    harness.draw();
    whole_redraw_ms = std::max(whole_redraw_ms, ms_between(redraw_from, Clock::now()));
    const auto last_byte = server.last_reply_written();
    if (!last_byte) {
      state.SkipWithError("the archive wrote no reply");
      return;
    }
    load_total += ms_between(*last_byte, done);
    loaded_total += ms_between(*last_byte, *loaded_at);
    frames = std::get<dashboard::Replay>(board->mode).buffer().frames().size();
    if (targets.playable_vs_simdjson) {
      const auto plain = bench::simdjson_read(streams);
      if (!plain.ok) {
        state.SkipWithError("simdjson could not read a line of the session");
        return;
      }
      simdjson_total += plain.seconds * 1e3;
    }
  }
  const double longest = std::max(steps.longest_update_ms, steps.longest_view_ms);
  state.counters["frames"] = double(frames);
  state.counters["load_ms"] = load_total / double(state.iterations());
  // Of that, the part before the loaded frames reach the GUI thread (parse, sort, keyframes).
  state.counters["until_loaded_ms"] = loaded_total / double(state.iterations());
  state.counters["longest_update_ms"] = steps.longest_update_ms;
  state.counters["longest_view_ms"] = steps.longest_view_ms;
  state.counters["longest_gui_step_ms"] = longest;
  state.counters["gui_step_vs_16ms"] = longest / FRAME_BUDGET_MS;
  state.counters["whole_redraw_ms"] = whole_redraw_ms;
  state.counters["gui_step_vs_whole_redraw"] = longest / whole_redraw_ms;
  state.counters["gui_steps"] = double(steps.count) / double(state.iterations());
  state.SetLabel("longest step: " + steps.longest_kind);
  if (targets.playable_vs_simdjson) {
    state.counters["simdjson_ms"] = simdjson_total / double(state.iterations());
    state.counters["playable_vs_simdjson"] = load_total / simdjson_total;
    bench::hold_at_most(state, "playable_vs_simdjson", 5);
  }
}

// Its driver list names 19 cars.
void LargestRealSession(benchmark::State& state) {
  load(state, real_archive(), LARGEST_REAL_SESSION, {.drivers = 19, .playable_vs_simdjson = true});
}
BENCHMARK(LargestRealSession)->Unit(benchmark::kMillisecond)->Iterations(5);

// The synthetic race at `state.range(0)` times two hours.
void SyntheticRace(benchmark::State& state) {
  const int times = static_cast<int>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("corvane-bench-race-" + std::to_string(::getpid()));
  state.counters["text_MB"] = double(bench::write_synthetic_race(root, 2 * times)) / 1e6;
  load(state, root, bench::synthetic_session, {.drivers = bench::synthetic_drivers});
  fs::remove_all(root);
}
BENCHMARK(SyntheticRace)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

// From the archive's last byte to the race's end: the download, the keyframe build and
// everything after it. For the first 2 s that the replay runs (before its keyframes exist,
// the most of them) it is sought every 100 ms, forward 10 minutes or back 5 in turn, with a
// tick beside each; then it plays at top pace, a tick after every step, to its last frame.
// The view is built and drawn as a 60 Hz display shows it: after a step once a frame's time
// has passed since the last one drawn. The longest GUI step over that frame: at most 0.5.
void follow(benchmark::State& state, const fs::path& root, const std::string& session) {
  namespace h = dashboard::header;
  constexpr auto FRAME = std::chrono::microseconds(16'667);
  app_test::load_fonts();
  bench::LoopbackReplay outside(root);
  gui::Harness<dashboard::ViewMessage> harness(SIZE, corvane::theme::app_theme());
  harness.renderer().set_default({}, 14);
  {
    auto warm = dashboard::Dashboard::replay(outside.sources, session).first;
    harness.show(dashboard::screen(*warm, {}));
    harness.draw();
  }
  Steps steps;
  double follow_total = 0;
  std::size_t seeks = 0, seeks_before_keyframes = 0, ticks = 0;
  for (auto _ : state) {
    dashboard_test::TaskRunner runner;
    auto [board, downloading] = dashboard::Dashboard::replay(outside.sources, session);
    runner.spawn(std::move(downloading));
    auto drawn = Clock::now();
    const auto step = [&](dashboard::Message m) {
      steps.update(m, [&] { runner.spawn(board->update(std::move(m)).task); });
      if (Clock::now() - drawn < FRAME) return;
      steps.view([&] {
        harness.show(dashboard::screen(*board, {}));
        harness.draw();
      });
      drawn = Clock::now();
    };
    const auto take = [&](std::chrono::milliseconds limit) {
      for (auto& m : runner.take(limit)) step(std::move(m));
    };
    const auto& replay = std::get<dashboard::Replay>(board->mode);
    const auto give_up = Clock::now() + std::chrono::minutes(3);
    while (!std::holds_alternative<dashboard::Running>(board->status) && Clock::now() < give_up)
      take(std::chrono::milliseconds(50));
    if (!std::holds_alternative<dashboard::Running>(board->status)) {
      state.SkipWithError("the replay did not run within 3 minutes");
      return;
    }
    const auto running = Clock::now();
    for (int i = 0; i < 20; ++i) {
      while (Clock::now() < running + i * std::chrono::milliseconds(100)) take(std::chrono::milliseconds(1));
      seeks_before_keyframes += replay.keyframes().empty();
      ++seeks;
      step(dashboard::Message{dashboard::Message::Header{
          i % 2 == 0 ? h::Message{h::Message::Forward{600}} : h::Message{h::Message::Rewind{300}}}});
      step(dashboard::Message{dashboard::Message::ReplayTick{}});
    }
    while (!replay.buffer().finished() && Clock::now() < give_up) {
      take(std::chrono::milliseconds(0));
      step(dashboard::Message{dashboard::Message::ReplayTick{}});
      ++ticks;
    }
    while ((replay.keyframes().empty() || replay.seeking()) && Clock::now() < give_up) take(std::chrono::milliseconds(10));
    if (!replay.buffer().finished() || replay.keyframes().empty()) {
      state.SkipWithError("the replay did not play to its end with its keyframes within 3 minutes");
      return;
    }
    const auto last_byte = outside.server.last_reply_written();
    if (!last_byte) {
      state.SkipWithError("the archive wrote no reply");
      return;
    }
    follow_total += ms_between(*last_byte, Clock::now());
  }
  const double longest = std::max(steps.longest_update_ms, steps.longest_view_ms);
  const double runs = double(state.iterations());
  state.counters["follow_ms"] = follow_total / runs;
  state.counters["seeks"] = double(seeks) / runs;
  state.counters["seeks_before_keyframes"] = double(seeks_before_keyframes) / runs;
  state.counters["ticks"] = double(ticks) / runs;
  state.counters["gui_steps"] = double(steps.count) / runs;
  state.counters["longest_update_ms"] = steps.longest_update_ms;
  state.counters["longest_view_ms"] = steps.longest_view_ms;
  state.counters["longest_gui_step_ms"] = longest;
  state.counters["frame_ms"] = std::chrono::duration<double, std::milli>(FRAME).count();
  state.counters["gui_step_vs_frame"] = longest / state.counters["frame_ms"].value;
  state.SetLabel("longest step: " + steps.longest_kind);
  bench::hold_at_most(state, "gui_step_vs_frame", 0.5, "longest step: " + steps.longest_kind);
}

// The step that first shows the tower, against a warm whole redraw of the same view in the
// same round: each is a view built, laid out, shaped and drawn whole, as the program's step
// after an update is. Each round starts as a fresh program does: a new window whose text
// shaping is empty, no glyph drawn but those its default size prepares, the loading view
// drawn while the download runs. The first draw at most 1.5 times the warm one.
void FirstTowerDraw(benchmark::State& state) {
  constexpr int WARM_REDRAWS = 5;
  app_test::load_fonts();
  const fs::path root = real_archive();
  bench::LoopbackReplay outside(root);
  std::vector<double> first, warm, first_update, first_shaped, first_glyphs;
  for (auto _ : state) {
    gui::raster::forget_text();
    gui::Harness<dashboard::ViewMessage> harness(SIZE, corvane::theme::app_theme());
    harness.renderer().set_default({}, 14);
    dashboard_test::TaskRunner runner;
    auto [board, downloading] = dashboard::Dashboard::replay(outside.sources, LARGEST_REAL_SESSION);
    runner.spawn(std::move(downloading));
    const auto show = [&] {
      harness.show(dashboard::screen(*board, {}));
      harness.draw();
    };
    const auto timed = [](auto step) {
      const auto t0 = Clock::now();
      step();
      return ms_between(t0, Clock::now());
    };
    show();
    const auto tower = [&] {
      return std::holds_alternative<dashboard::Running>(board->status) && board->race_state.lines().has_value();
    };
    const auto give_up = Clock::now() + std::chrono::minutes(3);
    double update_ms = 0;  // of the update that gave the tower its lines
    while (!tower() && Clock::now() < give_up) {
      const bool running = std::holds_alternative<dashboard::Running>(board->status);
      auto messages = runner.take(std::chrono::milliseconds(running ? 0 : 50));
      // The replay timer's tick, without its 100 ms wait, until one gives the tower its lines.
      if (running) messages.push_back(dashboard::Message{dashboard::Message::ReplayTick{}});
      for (auto& m : messages) update_ms = timed([&] { runner.spawn(board->update(std::move(m)).task); });
      if (!tower() && !messages.empty()) show();
    }
    if (!tower()) {
      state.SkipWithError("the replay did not show its tower within 3 minutes");
      return;
    }
    first_update.push_back(update_ms);
    const std::size_t shaped_before = harness.renderer().texts_shaped(), glyphs_before = gui::raster::glyphs_drawn();
    first.push_back(timed(show));
    first_shaped.push_back(double(harness.renderer().texts_shaped() - shaped_before));
    first_glyphs.push_back(double(gui::raster::glyphs_drawn() - glyphs_before));
    std::vector<double> redraws;
    for (int i = 0; i < WARM_REDRAWS; ++i) {
      harness.invalidate();
      redraws.push_back(timed(show));
    }
    std::ranges::sort(redraws);
    warm.push_back(redraws[redraws.size() / 2]);
  }
  const auto median = [](std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
  };
  state.counters["first_draw_ms"] = median(first);
  state.counters["warm_redraw_ms"] = median(warm);
  state.counters["first_update_ms"] = median(first_update);
  // What the first draw shaped and drew itself, which the load did not prepare.
  state.counters["first_draw_texts_shaped"] = median(first_shaped);
  state.counters["first_draw_glyphs_drawn"] = median(first_glyphs);
  state.counters["first_draw_vs_warm"] = median(first) / median(warm);
  bench::hold_at_most(state, "first_draw_vs_warm", 1.5);
}
BENCHMARK(FirstTowerDraw)->Unit(benchmark::kMillisecond)->Iterations(7);

// The synthetic race at `state.range(0)` times two hours, followed to its end.
void SyntheticRaceFollowed(benchmark::State& state) {
  const int times = static_cast<int>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("corvane-bench-follow-" + std::to_string(::getpid()));
  state.counters["text_MB"] = double(bench::write_synthetic_race(root, 2 * times)) / 1e6;
  follow(state, root, bench::synthetic_session);
  fs::remove_all(root);
}
BENCHMARK(SyntheticRaceFollowed)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
