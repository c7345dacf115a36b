// Peak resident growth of a replay, per byte of its stream text: the fake archive serves a
// session over loopback https, a replay dashboard downloads and loads it as the program does
// and plays it through (every frame applied in 100 ms batches, one batch at a time, as the
// ticks apply them). Each case runs in a fresh process of this program, with the program's
// heap settings, so that what an earlier case left in the allocator counts for none: the
// growth is its peak resident size less its resident size before the replay opened. Before
// that the process reads the session's index over https, as the program's home screen has
// read the archive before it opens a replay: the TLS and HTTP code it loads then, several
// megabytes of pages, is not the replay's. The fake archive serves from the process that
// starts it, as the real one serves from elsewhere, so that the bodies it holds count for
// nothing either.
// Cases: the synthetic race at 1, 2 and 4 times two hours (target: at most 2 bytes per byte
// of text) and the largest real session (at most 4, beside what opening it costs, the same
// session with a twentieth of its timing lines), and the real session with one 30 MB
// line added to its timing data, against the same session without it (target: growth at
// most 10 times the line), beside what the line's value alone takes once read into the
// merged JSON.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/heap.hpp"
#include "base/json.hpp"
#include "data/f1/timing_static.hpp"
#include "loopback_replay.hpp"
#include "replay_batches.hpp"
#include "support/realdata.hpp"
#include "synthetic_archive.hpp"
#include "target.hpp"

#include "../tests/app/dashboard_runner.hpp"

namespace {

namespace dashboard = corvane::screen::dashboard;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path real_archive() { return test_support::realdata("fastf1-test-data/static"); }
const std::string LARGEST_REAL_SESSION = "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint/";
constexpr std::size_t LONG_LINE_BYTES = 30'000'000;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Reads the index of `session`, on this thread; whether it came.
bool read_index(const std::string& session) {
  boost::asio::io_context io;
  auto index = boost::asio::co_spawn(io, data::f1::timing_static::index(session), boost::asio::use_future);
  io.run();
  return index.get().has_value();
}

// The measuring process: opens and plays the replay of `session` from the archive that
// the environment names, then prints its peak resident growth in bytes and the tower's
// driver lines, or an error line.
int measure(const std::string& session) {
  if (!base::heap::configure()) {
    std::puts("error the heap settings were refused");
    return 1;
  }
  const auto sources = bench::replay_sources();
  if (!read_index(session)) {
    std::puts("error the session's index did not read");
    return 1;
  }
  const double before = status_bytes("VmRSS");

  dashboard_test::TaskRunner runner;
  auto [board, downloading] = dashboard::Dashboard::replay(sources, session);
  runner.spawn(std::move(downloading));
  const auto give_up = Clock::now() + std::chrono::minutes(5);
  // Loaded: running, with the keyframes that are built after it opens taken over, as any
  // playback longer than their build (a second for two hours) finds it.
  const auto loaded = [&board] {
    return std::holds_alternative<dashboard::Running>(board->status) &&
           !std::get<dashboard::Replay>(board->mode).keyframes().empty();
  };
  while (!loaded() && Clock::now() < give_up) {
    if (const auto* failed = std::get_if<dashboard::Failed>(&board->status)) {
      std::printf("error the replay failed: %s\n", failed->message.c_str());
      return 1;
    }
    for (auto& m : runner.take(std::chrono::milliseconds(50))) runner.spawn(board->update(std::move(m)).task);
  }
  if (!loaded()) {
    std::puts("error the replay did not load within 5 minutes");
    return 1;
  }
  // Played through from start to end.
  bench::for_each_batch(std::get<dashboard::Replay>(board->mode).buffer().frames(),
                        [&](const auto& batch) { benchmark::DoNotOptimize(board->race_state.apply(batch)); });
  const double peak = status_bytes("VmHWM");
  const auto& lines = board->race_state.lines();
  std::printf("growth %.0f %zu\n", peak - before, lines ? lines->size() : 0);
  return 0;
}

// The long line's update: the segment statuses of one car's sector, well-formed and under
// every cap.
std::string long_update() {
  std::string update = R"({"Lines":{"1":{"Sectors":{"0":{"Segments":[)";
  while (update.size() < LONG_LINE_BYTES) update += R"({"Status":2049},)";
  update.back() = ']';
  return update + "}}}}}";
}

// The measuring process of the line's value alone: reads the update into the JSON value
// the merged state keeps, as a replay's merge reads it, and prints the resident growth
// that the value holds once the reader is gone.
int measure_value() {
  if (!base::heap::configure()) {
    std::puts("error the heap settings were refused");
    return 1;
  }
  std::string text = long_update();
  const std::size_t size = text.size();
  text.resize(size + base::json::padding);
  const double before = status_bytes("VmRSS");
  const auto value = base::json::read_checked(std::string_view(text).substr(0, size), true);
  if (!value) {
    std::puts("error the long line did not read");
    return 1;
  }
  const double after = status_bytes("VmRSS");
  benchmark::DoNotOptimize(value->size());
  std::printf("growth %.0f 0\n", after - before);
  return 0;
}

struct Measured {
  double growth = 0;
  std::size_t lines = 0;
};

// Runs this program with `arguments` in a fresh process, under an address-space limit when
// one is given, so that a case out of bounds fails alone instead of taking the machine's
// memory, and reads the figures it prints.
base::expected<Measured, std::string> run_measuring(const std::string& arguments,
                                                    std::optional<rlim_t> address_space) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string command = fmt::format("'{}' {}", self, arguments);
  if (address_space) command = fmt::format("ulimit -v {} && {}", *address_space / 1024, command);
  std::unique_ptr<FILE, int (*)(FILE*)> child(::popen(command.c_str(), "r"), ::pclose);
  if (!child) return base::unexpected(std::string("the measuring process did not start"));
  char buffer[512];
  std::string out;
  while (std::fgets(buffer, sizeof buffer, child.get())) out += buffer;
  Measured m;
  if (std::sscanf(out.c_str(), "growth %lf %zu", &m.growth, &m.lines) != 2)
    return base::unexpected(out.empty() ? std::string("the measuring process ended without a figure") : out);
  return m;
}

// Runs `measure` in a fresh process against the archive of `root` served from here.
base::expected<Measured, std::string> measured(const fs::path& root, const std::string& session,
                                               std::optional<rlim_t> address_space = std::nullopt) {
  const bench::LoopbackArchive outside(root);
  return run_measuring(fmt::format("--measure '{}'", session), address_space);
}

std::uint64_t text_bytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  for (const auto& file : fs::directory_iterator(folder))
    if (file.path().extension() == ".jsonStream") bytes += file.file_size();
  return bytes;
}

// A folder of its own for the case, removed when it ends.
struct TempRoot {
  fs::path path = fs::temp_directory_path() / fmt::format("corvane-bench-memory-{}", ::getpid());
  TempRoot() { fs::remove_all(path); }
  ~TempRoot() { fs::remove_all(path); }
};

// A copy of the largest real session under `root`, its timing topics writable; its folder.
fs::path copy_largest_session(const fs::path& root) {
  const fs::path folder = root / LARGEST_REAL_SESSION;
  fs::create_directories(folder);
  fs::copy(real_archive() / LARGEST_REAL_SESSION, folder, fs::copy_options::recursive);
  for (const char* topic : {"TimingData.jsonStream", "TimingAppData.jsonStream"})
    fs::permissions(folder / topic, fs::perms::owner_write, fs::perm_options::add);
  return folder;
}

// What opening a session costs before its text does: the growth of the same session with
// its timing topics cut to their first twentieth (whole lines), and that copy's text.
struct Opening {
  double growth = 0;
  std::uint64_t text = 0;
};

// Reports the growth per byte of text and fails the case when it is over `target` or the
// tower shows fewer lines than the session's driver list names. With `opening`, also the
// growth beyond it per byte of text beyond it.
void report_growth(benchmark::State& state, const fs::path& root, const std::string& session,
                   std::uint64_t text, std::size_t drivers, double target,
                   std::optional<Opening> opening = std::nullopt) {
  const auto got = measured(root, session);
  if (!got) {
    state.SkipWithError(got.error().c_str());
    return;
  }
  if (got->lines != drivers) {
    state.SkipWithError(fmt::format("the tower shows {} driver lines, not {}", got->lines, drivers).c_str());
    return;
  }
  const double ratio = got->growth / double(text);
  state.counters["text_MB"] = double(text) / 1e6;
  state.counters["rss_growth_MB"] = got->growth / 1e6;
  state.counters["rss_growth_per_text_byte"] = ratio;
  if (opening) {
    state.counters["opening_growth_MB"] = opening->growth / 1e6;
    state.counters["growth_beyond_opening_per_text_byte"] =
        (got->growth - opening->growth) / double(text - opening->text);
  }
  bench::hold_at_most(state, "rss_growth_per_text_byte", target);
}

// The synthetic race at `state.range(0)` times two hours.
void SyntheticRace(benchmark::State& state) {
  const int times = static_cast<int>(state.range(0));
  TempRoot root;
  const std::uint64_t text = bench::write_synthetic_race(root.path, 2 * times);
  for (auto _ : state) report_growth(state, root.path, bench::synthetic_session, text, bench::synthetic_drivers, 2);
}
BENCHMARK(SyntheticRace)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

// Its driver list names 19 cars. Beside it, what opening it costs, measured in the same run.
void LargestRealSession(benchmark::State& state) {
  const std::uint64_t text = text_bytes(real_archive() / LARGEST_REAL_SESSION);
  TempRoot root;
  const fs::path cut = copy_largest_session(root.path);
  for (const char* topic : {"TimingData.jsonStream", "TimingAppData.jsonStream"}) {
    std::ifstream in(cut / topic, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view twentieth = std::string_view(whole).substr(0, whole.size() / 20);
    std::ofstream(cut / topic, std::ios::binary | std::ios::trunc) << twentieth.substr(0, twentieth.rfind('\n') + 1);
  }
  const std::uint64_t opening_text = text_bytes(cut);
  for (auto _ : state) {
    const auto opening = measured(root.path, LARGEST_REAL_SESSION);
    if (!opening) {
      state.SkipWithError(("the session cut to a twentieth: " + opening.error()).c_str());
      return;
    }
    report_growth(state, real_archive(), LARGEST_REAL_SESSION, text, 19, 4, Opening{opening->growth, opening_text});
  }
}
BENCHMARK(LargestRealSession)->Iterations(1)->Unit(benchmark::kSecond);

// The real session with one 30 MB timing line halfway through. Its baseline is the same
// session without the line, measured in the same run; the growth it adds is held to 10
// times the line. Beside it, `tree_per_line_byte` is what the line's value alone takes in
// the merged JSON, measured the same way in a process of its own: the part of the growth
// that the race state's JSON value itself costs.
void OneLongLine(benchmark::State& state) {
  TempRoot root;
  const fs::path folder = copy_largest_session(root.path);
  std::ofstream(folder / "TimingData.jsonStream", std::ios::app | std::ios::binary)
      << "00:30:00.000" << long_update() << "\r\n";
  for (auto _ : state) {
    const auto baseline = measured(real_archive(), LARGEST_REAL_SESSION);
    // Bounded: at a hundred times the line this case alone would take 3 GB.
    const auto with_line = measured(root.path, LARGEST_REAL_SESSION, rlim_t{8} << 30);
    const auto value = run_measuring("--value", rlim_t{8} << 30);
    if (!baseline || !with_line || !value) {
      state.SkipWithError((!baseline    ? baseline.error()
                           : !with_line ? "with the long line: " + with_line.error()
                                        : "the line's value: " + value.error())
                              .c_str());
      return;
    }
    const double ratio = (with_line->growth - baseline->growth) / double(LONG_LINE_BYTES);
    state.counters["line_MB"] = double(LONG_LINE_BYTES) / 1e6;
    state.counters["baseline_growth_MB"] = baseline->growth / 1e6;
    state.counters["rss_growth_MB"] = with_line->growth / 1e6;
    state.counters["growth_per_line_byte"] = ratio;
    state.counters["tree_per_line_byte"] = value->growth / double(LONG_LINE_BYTES);
    if (ratio > 10)
      state.SkipWithError(fmt::format("growth_per_line_byte {:.1f} is over its target of 10 "
                                      "(tree_per_line_byte {:.1f})",
                                      ratio, value->growth / double(LONG_LINE_BYTES))
                              .c_str());
  }
}
BENCHMARK(OneLongLine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--measure") return measure(argv[2]);
  if (argc == 2 && std::string(argv[1]) == "--value") return measure_value();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
