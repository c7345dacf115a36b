// The replay download of a whole real session from the loopback fake static archive, its
// topics parsed in parallel on the blocking pool, against reading the same stream files
// from disk and parsing them on one thread; and the same requests with nothing parsed, to
// show how much of that the transfer alone takes; and the synthetic two-hour race against the
// curl tool fetching its topics from the same server. Peak heap comes from a counting allocator.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/replay/archive/download.hpp"
#include "data/f1/timing_static.hpp"
#include "data/replay/json_stream.hpp"
#include "fakes/http_server.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "program_heap.hpp"
#include "race_state_realdata.hpp"
#include "support/realdata.hpp"
#include "synthetic_archive.hpp"
#include "target.hpp"

namespace {

// Live heap bytes of the process and the highest value since the last reset. Each thread
// gathers its own change and adds it to the shared count once it passes `batch` either way,
// so that threads allocating at once do not all write one cache line on every call; the
// count and its peak are thereby off by at most `batch` bytes per thread.
constexpr std::int64_t batch = 64 * 1024;
alignas(64) std::atomic<std::int64_t> live_bytes{0};
alignas(64) std::atomic<std::int64_t> peak_bytes{0};
thread_local std::int64_t unshared_bytes = 0;

void share(std::int64_t change) {
  unshared_bytes += change;
  if (unshared_bytes < batch && unshared_bytes > -batch) return;
  const auto now = live_bytes.fetch_add(unshared_bytes) + unshared_bytes;
  unshared_bytes = 0;
  auto peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  share(static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}

void uncounted(void* p) noexcept {
  if (!p) return;
  share(-static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

void* aligned(std::size_t size, std::align_val_t align) {
  const auto a = std::max(static_cast<std::size_t>(align), sizeof(void*));
  void* p = nullptr;
  if (::posix_memalign(&p, a, size == 0 ? 1 : size) != 0) p = nullptr;
  return counted(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new(std::size_t size, std::align_val_t align) { return aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return aligned(size, align); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

namespace asio = boost::asio;
namespace archive = data::archive;
using Clock = std::chrono::steady_clock;

std::filesystem::path static_root() { return test_support::realdata("fastf1-test-data/static"); }
const std::string session_path = "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/";

constexpr double MIB = 1024.0 * 1024.0;

// Starts a peak measurement at the current live heap; returns that starting point.
std::int64_t reset_peak() {
  const auto now = live_bytes.load();
  peak_bytes.store(now);
  return now;
}

double max_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / MIB;
}

// Lines that carry a time and a value, so one frame each for these uncompressed topics.
std::size_t total_lines() {
  std::size_t lines = 0;
  for (const auto& [topic, text] : bench::session_streams(static_root() / session_path)) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      lines += rest.substr(0, end).size() > 13;  // longer than the time and a CR
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
  }
  return lines;
}

// The baseline: every stream file read from disk and parsed on this thread, then sorted.
std::vector<data::race_state::KnownUpdate> read_and_parse_on_one_thread() {
  std::vector<data::race_state::KnownUpdate> frames;
  for (auto& [topic, text] : bench::session_streams(static_root() / session_path)) {
    auto parsed = data::json_stream::read_run(text, topic).frames;
    frames.insert(frames.end(), std::make_move_iterator(parsed.begin()),
                  std::make_move_iterator(parsed.end()));
  }
  data::race_state::sort_in_order(frames);
  return frames;
}

// The download's requests alone, none of its parsing: the index, then every stream file at
// once, each body counted and dropped as it arrives. The floor under the download's time.
asio::awaitable<void> fetch_body(std::string path, std::string stream_path,
                                 std::shared_ptr<std::size_t> bytes) {
  // Named: g++ 12 destroys a temporary inside a co_await expression twice.
  std::function<void(std::string)> take = [bytes](std::string text) { *bytes += text.size(); };
  (void)co_await data::f1::timing_static::stream_lines(std::move(path), std::move(stream_path),
                                                       std::move(take), data::archive::max_topic_bytes());
}

asio::awaitable<void> fetch_bodies(std::string path, std::shared_ptr<std::size_t> bytes) {
  auto index = co_await data::f1::timing_static::index(path);
  if (!index) co_return;
  auto executor = co_await asio::this_coro::executor;
  for (auto& [topic, feed] : index->Feeds)
    asio::co_spawn(executor, fetch_body(path, feed.StreamPath, bytes), asio::detached);
}

// The bytes of the stream bodies that came.
std::size_t fetch_bodies_once() {
  asio::io_context io;
  auto bytes = std::make_shared<std::size_t>(0);
  asio::co_spawn(io, fetch_bodies(session_path, bytes), asio::detached);
  io.run();
  return *bytes;
}

// The fake static archive on the loopback interface, as the download's host, while it lives.
struct LoopbackArchive {
  explicit LoopbackArchive(const std::filesystem::path& root = static_root()) {
    fakes::use_test_ca();
    fakes::serve_static_archive(server, root);
    ::setenv("CORVANE_LIVETIMING_HOST", server.authority().c_str(), 1);
  }
  ~LoopbackArchive() { ::unsetenv("CORVANE_LIVETIMING_HOST"); }
  fakes::HttpServer server;
};

// The baseline's best of five warm runs, timed in the caller's run so that a ratio compares
// like with like: its frames are freed after its clock stops, as the download's are.
Clock::duration one_thread_baseline() {
  benchmark::DoNotOptimize(read_and_parse_on_one_thread());
  Clock::duration baseline = Clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    const auto begin = Clock::now();
    auto frames = read_and_parse_on_one_thread();
    baseline = std::min(baseline, Clock::now() - begin);
    benchmark::DoNotOptimize(frames);
  }
  return baseline;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The mean of `iterations` runs that took `spent` in all, its baseline and its share of that,
// in milliseconds: the baseline moves between processes on a virtual machine, so a ratio is
// read together with what it divides.
void report_against(benchmark::State& state, Clock::duration spent, Clock::duration baseline) {
  const double mean = milliseconds(spent) / static_cast<double>(state.iterations());
  state.counters["mean_ms"] = mean;
  state.counters["baseline_ms"] = milliseconds(baseline);
  state.counters["ratio_to_disk_one_thread"] = mean / milliseconds(baseline);
}

archive::Result download_once(const std::string& path = session_path) {
  asio::io_context io;
  auto [sender, receiver] = base::channel::make<std::uint32_t>(io.get_executor(), 32);
  auto done = asio::co_spawn(io, archive::download(sender, path), asio::use_future);
  io.run();
  return done.get();
}

void BM_DiskParseOneThread(benchmark::State& state) {
  std::size_t frames = 0;
  std::int64_t peak = 0;
  for (auto _ : state) {
    const auto start = reset_peak();
    auto parsed = read_and_parse_on_one_thread();
    peak = std::max(peak, peak_bytes.load() - start);
    frames = parsed.size();
    // Freed off the clock, as the baseline's frames are.
    state.PauseTiming();
    parsed = {};
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / MIB;
}
BENCHMARK(BM_DiskParseOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadFromLoopbackArchive(benchmark::State& state) {
  LoopbackArchive archive;
  const std::size_t lines = total_lines();
  const Clock::duration baseline = one_thread_baseline();

  Clock::duration spent{};
  std::int64_t peak = 0;
  for (auto _ : state) {
    const auto start = reset_peak();
    const auto begin = Clock::now();
    auto result = download_once();
    spent += Clock::now() - begin;
    peak = std::max(peak, peak_bytes.load() - start);
    if (!result || result->frames().size() != lines) {
      state.SkipWithError("the download did not return every line");
      break;
    }
  }
  if (state.iterations() == 0) return;
  state.counters["frames"] = static_cast<double>(lines);
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / MIB;
  state.counters["max_rss_MiB"] = max_rss_mib();
  report_against(state, spent, baseline);
}
BENCHMARK(BM_DownloadFromLoopbackArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same requests with the bodies dropped: how much of the download's ratio the transfer
// alone takes on this machine.
void BM_TransferWithoutParsing(benchmark::State& state) {
  LoopbackArchive archive;
  std::size_t expected = 0;
  for (const auto& [topic, text] : bench::session_streams(static_root() / session_path))
    expected += text.size();
  const Clock::duration baseline = one_thread_baseline();

  Clock::duration spent{};
  for (auto _ : state) {
    const auto begin = Clock::now();
    const std::size_t bytes = fetch_bodies_once();
    spent += Clock::now() - begin;
    if (bytes != expected) {
      state.SkipWithError("a stream body did not arrive");
      break;
    }
  }
  if (state.iterations() == 0) return;
  report_against(state, spent, baseline);
}
BENCHMARK(BM_TransferWithoutParsing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The synthetic two-hour race's download against the curl tool fetching the same topics from
// the same server at once, in turn in each round so that both meet the same load:
// `download_vs_curl`, the download's time over curl's, is at most 2. Curl's time includes its
// process start, which the download does not pay: a few milliseconds of some hundreds.
void BM_TwoHourDownloadAgainstCurl(benchmark::State& state) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("corvane-bench-download-" + std::to_string(::getpid()));
  const std::uint64_t text_bytes = bench::write_synthetic_race(root);
  LoopbackArchive archive(root);
  std::string command = "curl -s --fail --parallel --parallel-max 50 --cacert " +
                        std::string(std::getenv("CORVANE_CA_FILE"));
  for (const auto& entry : std::filesystem::directory_iterator(root / bench::synthetic_session))
    command += " -o /dev/null " + archive.server.url("/static/" + bench::synthetic_session + entry.path().filename().string());
  Clock::duration ours{}, theirs{};
  std::size_t frames = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    auto result = download_once(bench::synthetic_session);
    const auto middle = Clock::now();
    if (!result || result->frames().empty()) {
      state.SkipWithError("the download failed");
      break;
    }
    frames = result->frames().size();
    result = {};
    const auto freed = Clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    ours += middle - begin;
    theirs += Clock::now() - freed;
  }
  std::filesystem::remove_all(root);
  if (state.error_occurred()) return;
  const double runs = static_cast<double>(state.iterations());
  state.counters["text_MB"] = static_cast<double>(text_bytes) / 1e6;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["download_ms"] = milliseconds(ours) / runs;
  state.counters["curl_ms"] = milliseconds(theirs) / runs;
  state.counters["download_vs_curl"] = milliseconds(ours) / milliseconds(theirs);
  bench::hold_at_most(state, "download_vs_curl", 2);
}
BENCHMARK(BM_TwoHourDownloadAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
