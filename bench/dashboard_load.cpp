// From the archive's last byte to a playable replay dashboard: the fake archive serves a
// session over loopback https, the program's download and keyframe build run on the task
// executor, and this thread plays the GUI thread (every dashboard update and every view
// built and drawn at 1280x800 is one GUI step, timed each). Playable: the loaded frames
// have been taken over, the dashboard runs, and the first tick has given the tower its lines.
// Cases: the largest real archived session, and a synthetic two-hour race with car data and
// positions; each must give the tower a line for every car of its driver list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "fakes/http_server.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "gui/harness.hpp"
#include "src/screen/dashboard/view.hpp"
#include "src/theme.hpp"
#include "support/environment.hpp"
#include "program_heap.hpp"
#include "synthetic_archive.hpp"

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

struct Steps {
  double longest_update_ms = 0;
  double longest_view_ms = 0;
  std::size_t count = 0;

  template <class F>
  void update(F step) {
    longest_update_ms = std::max(longest_update_ms, timed(step));
  }
  template <class F>
  void view(F step) {
    longest_view_ms = std::max(longest_view_ms, timed(step));
  }
  template <class F>
  double timed(F step) {
    ++count;
    const auto t0 = Clock::now();
    step();
    return ms_between(t0, Clock::now());
  }
};

// `drivers`: the driver lines the playable tower must show, or the case is a lighter one.
void load(benchmark::State& state, const fs::path& root, const std::string& session, std::size_t drivers) {
  app_test::load_fonts();
  fakes::use_test_ca();
  fakes::HttpServer server;
  fakes::serve_static_archive(server, root);
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};
  dashboard::Sources sources = *dashboard::real_sources();
  sources.track = [](std::int32_t, std::uint16_t)
      -> boost::asio::awaitable<base::expected<data::track::SharedResponse, data::track::Error>> {
    co_return base::unexpected(data::track::Error{data::track::Error::Kind::Request, "no backend here"});
  };
  const auto shared_sources = std::make_shared<const dashboard::Sources>(std::move(sources));
  gui::Harness<dashboard::ViewMessage> harness(SIZE, corvane::theme::app_theme());
  harness.renderer().set_default({}, 14);

  // The program has drawn frames before a replay opens: the text caches are warm.
  {
    auto warm = dashboard::Dashboard::replay(shared_sources, session).first;
    harness.show(dashboard::screen(*warm, {}));
    harness.draw();
  }

  double load_total = 0, loaded_total = 0;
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
        steps.update([&] { runner.spawn(board->update(std::move(m)).first); });
      }
      // The replay timer's first tick, without its 100 ms wait.
      if (running && !board->race_state.lines())
        steps.update([&] { runner.spawn(board->update(dashboard::Message{dashboard::Message::ReplayTick{}}).first); });
      if (!messages.empty()) steps.view(show);
    }
    const auto done = Clock::now();
    if (!playable()) {
      state.SkipWithError("the replay did not become playable within 3 minutes");
      return;
    }
    if (board->race_state.lines()->size() != drivers) {
      state.SkipWithError(fmt::format("the tower shows {} driver lines, not {}", board->race_state.lines()->size(), drivers).c_str());
      return;
    }
    steps.view(show);
    const auto last_byte = server.last_reply_written();
    if (!last_byte) {
      state.SkipWithError("the archive wrote no reply");
      return;
    }
    load_total += ms_between(*last_byte, done);
    loaded_total += ms_between(*last_byte, *loaded_at);
    frames = std::get<dashboard::Replay>(board->mode).buffer().frames().size();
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
  state.counters["gui_steps"] = double(steps.count) / double(state.iterations());
}

// Its driver list names 19 cars.
void LargestRealSession(benchmark::State& state) { load(state, real_archive(), LARGEST_REAL_SESSION, 19); }
BENCHMARK(LargestRealSession)->Unit(benchmark::kMillisecond)->Iterations(5);

void SyntheticTwoHourRace(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("corvane-bench-race-" + std::to_string(::getpid()));
  bench::write_synthetic_race(root);
  load(state, root, bench::synthetic_session, bench::synthetic_drivers);
  fs::remove_all(root);
}
BENCHMARK(SyntheticTwoHourRace)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
