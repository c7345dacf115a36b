// HTTP client against the loopback fake server: many concurrent GETs on few threads, and
// the whole-body read of a large body next to the curl command line tool.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/http.hpp"
#include "fakes/http_server.hpp"
#include "target.hpp"
#include "fakes/test_ca.hpp"

namespace {

namespace asio = boost::asio;
using fakes::HttpServer;
using fakes::Reply;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

base::http::Client client() {
  auto made = base::http::Client::create();
  if (!made) std::abort();
  return *made;
}

asio::awaitable<void> get_body(base::http::Client c, std::string url, std::size_t& bytes,
                               bool& failed) {
  auto response = co_await c.get(url);
  if (!response) {
    failed = true;
    co_return;
  }
  auto body = co_await response->bytes();
  if (!body) {
    failed = true;
    co_return;
  }
  bytes += body->size();
}

// 200 GETs of 100 KiB at once over https, all awaited on one thread.
void ConcurrentGets(benchmark::State& state) {
  fakes::use_test_ca();
  HttpServer server;
  Reply reply = Reply::text(200, std::string(100 * 1024, 'b'), "application/octet-stream");
  reply.chunk_size = 100 * 1024;
  server.route("GET", "/body", reply);
  base::http::Client c = client();
  std::size_t threads = 0;
  for (auto _ : state) {
    asio::io_context io(1);
    std::size_t bytes = 0;
    bool failed = false;
    for (int i = 0; i < 200; ++i)
      asio::co_spawn(io, get_body(c, server.url("/body"), bytes, failed), asio::detached);
    io.run();
    threads = std::max(threads, thread_count());
    if (failed || bytes != 200u * 100 * 1024) state.SkipWithError("a transfer failed");
    state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(bytes));
  }
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(ConcurrentGets)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t LARGE = 20 * 1000 * 1000;

HttpServer& large_server() {
  static HttpServer* server = [] {
    auto* s = new HttpServer(HttpServer::Scheme::Http);
    Reply reply = Reply::text(200, std::string(LARGE, 'L'), "application/octet-stream");
    reply.chunk_size = 1 << 20;
    s->route("GET", "/large", reply);
    return s;
  }();
  return *server;
}

// One whole-body read of 20 MB into memory; false when it failed.
bool read_whole_body(const base::http::Client& c, const std::string& url) {
  asio::io_context io(1);
  std::size_t bytes = 0;
  bool failed = false;
  asio::co_spawn(io, get_body(c, url, bytes, failed), asio::detached);
  io.run();
  return !failed && bytes == LARGE;
}

// The same URL written to /dev/null by the curl tool, process start included.
bool curl_tool(const std::string& url) {
  return std::system(("curl -s -o /dev/null " + url).c_str()) == 0;
}

// The whole body of 20 MB read into memory.
void WholeBody20MB(benchmark::State& state) {
  base::http::Client c = client();
  std::string url = large_server().url("/large");
  for (auto _ : state)
    if (!read_whole_body(c, url)) state.SkipWithError("the transfer failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(LARGE));
}
BENCHMARK(WholeBody20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlTool20MB(benchmark::State& state) {
  std::string url = large_server().url("/large");
  for (auto _ : state)
    if (!curl_tool(url)) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(LARGE));
}
BENCHMARK(CurlTool20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration reads the body once with the client and once with the curl tool, so both
// meet the same load; `vs_curl` is the client's throughput over curl's, at least 0.9.
void WholeBody20MBAgainstCurl(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  base::http::Client c = client();
  std::string url = large_server().url("/large");
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto start = Clock::now();
    if (!read_whole_body(c, url)) state.SkipWithError("the transfer failed");
    auto middle = Clock::now();
    if (!curl_tool(url)) state.SkipWithError("curl failed");
    ours += middle - start;
    theirs += Clock::now() - middle;
  }
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  double total = static_cast<double>(state.iterations()) * static_cast<double>(LARGE);
  state.counters["client_MBps"] = total / seconds(ours) / 1e6;
  state.counters["curl_MBps"] = total / seconds(theirs) / 1e6;
  state.counters["vs_curl"] = seconds(theirs) / seconds(ours);
  bench::hold_at_least(state, "vs_curl", 0.9);
}
BENCHMARK(WholeBody20MBAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
