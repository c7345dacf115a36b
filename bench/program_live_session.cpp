// The whole program following the longest recorded live session (47 minutes of practice)
// played by the fake hub at 10 x its pace, and as fast as the connection takes it: resident
// memory at the end against the program idling on home, and the GUI thread's busy share and
// CPU time at rest (the board's ticks alone, before the first record) and over the session.
// The GUI figures' baseline, in the same run, is the same program rebuilding every window
// after every update (CORVANE_REBUILD_EVERY_UPDATE=1); target: the share at rest at most a
// quarter of the baseline's. Needs an X display (xvfb-run).

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "fakes/http_server.hpp"
#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"
#include "target.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"
#include "support/realdata.hpp"

namespace {

using namespace e2e;

fs::path recorded_session() { return test_support::realdata("undercut-f1/Sample Data/2024_Silverstone_Practice_1"); }
constexpr auto IDLE = 10s;
// The board at rest: measured once its initial state has gone out, before the first record.
// Its ticks use a few milliseconds of a second, so it is measured long enough to count them.
constexpr auto AT_REST = 10s;
constexpr auto RECORDS_AFTER = 20s;
// A pace with no wait between two records.
constexpr double UNLIMITED = 1e12;

// Resident memory of the process, in MiB.
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}

// CPU seconds the process's main thread, which runs the GUI, has used, to the nanosecond
// (the scheduler's own count: an idle thread uses less than one clock tick in seconds).
double gui_thread_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = -1;
  if (!(stat >> nanoseconds)) return -1;
  return nanoseconds / 1e9;
}

struct Sample {
  Clock::time_point at;
  double cpu;
};
Sample sample(pid_t pid) { return {Clock::now(), gui_thread_seconds(pid)}; }
double busy_share(const Sample& a, const Sample& b) {
  return (b.cpu - a.cpu) / std::chrono::duration<double>(b.at - a.at).count();
}

// What one program made of the session, or why it could not be measured.
struct Followed {
  double home_mib = 0, end_mib = 0;
  double rest_share = 0, share = 0;
  double cpu_seconds = 0, session_seconds = 0;
  std::string error;
};

// Runs the program on a live board that follows the recorded session at `speed`, measuring the
// board at rest before the first record and the session after it. `env_extra` is added to the
// program's environment.
Followed follow(Display* display, const std::vector<fakes::Recorded>& records, double speed,
                const std::vector<std::string>& env_extra) {
  Followed out;
  fakes::HttpServer pages;
  serve_live_home(pages);
  auto script = fakes::hub::subscribed(read_json(recorded_session() / "subscribe.txt").dump());
  script.push_back(fakes::hub::wait(RECORDS_AFTER));
  for (auto& step : play(records, speed)) script.push_back(std::move(step));
  fakes::SignalRHub hub({}, std::move(script));
  const fs::path dir = fresh_folder();
  write_onboarded_config(dir);
  auto env = live_environment(dir, pages, hub.address());
  for (const auto& var : env_extra) env.push_back(var);
  Program program(dir, env);
  std::optional<Window> window;
  const auto logged = [&](const std::string& line) { return program.stdout_text().find(line) != std::string::npos; };
  const auto failed = [&](std::string error) {
    out.error = std::move(error);
    kill(program.pid(), SIGINT);
    program.wait(10s);
    fs::remove_all(dir);
    return out;
  };
  if (!eventually(20s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
    return failed("the program showed no window");
  // The program idling on home: the memory baseline.
  std::this_thread::sleep_for(IDLE);
  out.home_mib = resident_mib(program.pid());
  if (!press_hero_live(display, *window, dir / "home.png", env)) return failed("the home screen showed no live session");
  if (!eventually(60s, [&] { return logged("timing tower order"); }))
    return failed("the live dashboard showed no initial state");
  // The busy share's baseline: the board at rest, its ticks alone.
  const Sample rest_from = sample(program.pid());
  std::this_thread::sleep_for(AT_REST);
  const Sample start = sample(program.pid());
  out.rest_share = busy_share(rest_from, start);
  if (rest_from.cpu < 0 || !(out.rest_share > 0))
    return failed(fmt::format("the GUI thread's time at rest could not be measured: {} s to {} s", rest_from.cpu,
                              start.cpu));
  if (logged("live timing delay passed")) return failed("records arrived before the board at rest was measured");
  const auto length = std::chrono::milliseconds(std::int64_t(double(records.back().ms - records.front().ms) / speed));
  // The whole session must have been sent and, after the 5 s delay, applied: the last of
  // its 20 race-control messages shows.
  if (!hub.wait_script_done(length + 60s) ||
      !eventually(60s, [&] { return logged("race control list holds 20 messages"); }))
    return failed("the program did not follow the whole session");
  const Sample end = sample(program.pid());
  out.end_mib = resident_mib(program.pid());
  out.share = busy_share(start, end);
  out.cpu_seconds = end.cpu - start.cpu;
  out.session_seconds = std::chrono::duration<double>(end.at - start.at).count();
  kill(program.pid(), SIGINT);
  program.wait(10s);
  fs::remove_all(dir);
  return out;
}

// state.range(0): the pace, a multiple of the recorded one; 0 for no wait between records.
// The same session is followed a second time with every update rebuilding every window, as
// the runtime did before steps said which views changed: the baseline of the GUI figures.
void BM_ProgramLiveSession(benchmark::State& state) {
  const double speed = state.range(0) > 0 ? double(state.range(0)) : UNLIMITED;
  Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!display) {
    state.SkipWithError("no X display to run the program on");
    return;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  fakes::use_test_ca();
  const auto records = read_live_recording(recorded_session() / "live.txt");
  for (auto _ : state) {
    const Followed made = follow(display, records, speed, {});
    if (!made.error.empty()) {
      state.SkipWithError(made.error.c_str());
      break;
    }
    const Followed rebuilding = follow(display, records, speed, {"CORVANE_REBUILD_EVERY_UPDATE=1"});
    if (!rebuilding.error.empty()) {
      state.SkipWithError(("rebuilding every update: " + rebuilding.error).c_str());
      break;
    }
    state.counters["rss_home_mib"] = made.home_mib;
    state.counters["rss_end_mib"] = made.end_mib;
    state.counters["rss_end_vs_home"] = made.end_mib / made.home_mib;
    state.counters["gui_busy_share_at_rest"] = made.rest_share;
    state.counters["gui_busy_share_at_rest_rebuilding"] = rebuilding.rest_share;
    state.counters["gui_at_rest_vs_rebuilding"] = made.rest_share / rebuilding.rest_share;
    state.counters["gui_busy_share"] = made.share;
    state.counters["gui_busy_share_rebuilding"] = rebuilding.share;
    state.counters["gui_busy_vs_rebuilding"] = made.share / rebuilding.share;
    state.counters["gui_busy_vs_at_rest"] = made.share / made.rest_share;
    state.counters["gui_cpu_seconds"] = made.cpu_seconds;
    state.counters["gui_cpu_seconds_rebuilding"] = rebuilding.cpu_seconds;
    state.counters["session_seconds"] = made.session_seconds;
    // Rebuilding only the windows a step changed: at rest, at most a quarter of the GUI time.
    bench::hold_at_most(state, "gui_at_rest_vs_rebuilding", 0.25);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_ProgramLiveSession)->ArgName("pace")->Arg(10)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
