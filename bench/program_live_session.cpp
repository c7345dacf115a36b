// The whole program following the longest recorded live session (47 minutes of practice)
// played by the fake hub at 10 x its pace: resident memory at the end and the GUI thread's
// busy share, each against the same program idling on home in the same run. Needs an X
// display (xvfb-run).

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "fakes/http_server.hpp"
#include "fakes/signalr_hub.hpp"
#include "fakes/test_ca.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"
#include "support/realdata.hpp"

namespace {

using namespace e2e;

fs::path recorded_session() { return test_support::realdata("undercut-f1/Sample Data/2024_Silverstone_Practice_1"); }
constexpr double SPEED = 10;
constexpr auto IDLE = 10s;

// Resident memory of the process, in MiB.
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}

// CPU seconds the process's main thread, which runs the GUI, has used.
double gui_thread_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto after_name = text.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  double ticks = 0;
  // Fields 3..15 follow the name; utime and stime are the 14th and 15th of the line.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n == 14 || n == 15) ticks += std::strtod(field.c_str(), nullptr);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Sample {
  Clock::time_point at;
  double cpu;
};
Sample sample(pid_t pid) { return {Clock::now(), gui_thread_seconds(pid)}; }
double busy_share(const Sample& a, const Sample& b) {
  return (b.cpu - a.cpu) / std::chrono::duration<double>(b.at - a.at).count();
}

void BM_ProgramLiveSessionAtTenTimesPace(benchmark::State& state) {
  Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!display) {
    state.SkipWithError("no X display to run the program on");
    return;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  fakes::use_test_ca();
  const auto records = read_live_recording(recorded_session() / "live.txt");
  for (auto _ : state) {
    fakes::HttpServer pages;
    serve_live_home(pages);
    auto script = fakes::hub::subscribed(read_json(recorded_session() / "subscribe.txt").dump());
    for (auto& step : play(records, SPEED)) script.push_back(std::move(step));
    fakes::SignalRHub hub({}, std::move(script));
    const fs::path dir = fresh_folder();
    write_onboarded_config(dir);
    const auto env = live_environment(dir, pages, hub.address());
    Program program(dir, env);
    std::optional<Window> window;
    const auto logged = [&](const std::string& line) { return program.stdout_text().find(line) != std::string::npos; };
    if (!eventually(20s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); })) {
      state.SkipWithError("the program showed no window");
      break;
    }
    // Baseline: the program idling on home, over a fixed span of measurement.
    const Sample idle_from = sample(program.pid());
    std::this_thread::sleep_for(IDLE);
    const Sample idle_to = sample(program.pid());
    const double idle_share = busy_share(idle_from, idle_to);
    const double home_mib = resident_mib(program.pid());
    state.counters["gui_busy_share_home"] = idle_share;
    state.counters["rss_home_mib"] = home_mib;
    if (!press_hero_live(display, *window, dir / "home.png", env)) {
      state.SkipWithError("the home screen showed no live session");
      break;
    }
    if (!eventually(10s, [&] { return logged("live timing delay passed"); })) {
      state.SkipWithError("the live dashboard did not start");
      break;
    }
    const Sample start = sample(program.pid());
    const auto length = std::chrono::milliseconds(std::int64_t(double(records.back().ms - records.front().ms) / SPEED));
    // The whole session must have been sent and, after the 5 s delay, applied: the last of
    // its 20 race-control messages shows.
    if (!hub.wait_script_done(length + 60s) ||
        !eventually(10s, [&] { return logged("race control list holds 20 messages"); })) {
      state.SkipWithError("the program did not follow the whole session");
      break;
    }
    const Sample end = sample(program.pid());
    const double end_mib = resident_mib(program.pid());
    const double share = busy_share(start, end);
    state.counters["rss_end_mib"] = end_mib;
    state.counters["rss_end_vs_home"] = end_mib / home_mib;
    state.counters["gui_busy_share"] = share;
    // An idle GUI thread may use less than one clock tick in the span: no ratio then.
    if (idle_share > 0) state.counters["gui_busy_vs_home"] = share / idle_share;
    state.counters["session_seconds"] = std::chrono::duration<double>(end.at - start.at).count();
    kill(program.pid(), SIGINT);
    program.wait(10s);
    fs::remove_all(dir);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_ProgramLiveSessionAtTenTimesPace)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
