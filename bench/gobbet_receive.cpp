// Records parsed and delivered per second by the receive loop from a loopback hub, and the
// memory the loop takes while a hub sends messages far over the size limit.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "gobbet/client.hpp"
#include "resident.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr int RECORDS = 20000;

// A timing-data-like feed record.
std::string feed_record(int i) {
  return R"({"type":1,"target":"feed","arguments":["TimingData",{"Lines":{"44":{"Sectors":{"1":{"Value":"28.)" +
         std::to_string(100 + i % 900) +
         R"("}},"Speeds":{"I1":{"Value":"287"}}}}},"2024-07-05T11:30:00.123Z"]})" "\x1e";
}

// RECORDS text frames of one record each, framed by hand once: writing them one message
// at a time cost the server as much as the client's whole loop, so the server set the pace.
const std::string& feed_frames() {
  static const std::string frames = [] {
    std::string out;
    for (int i = 0; i < RECORDS; ++i) {
      std::string record = feed_record(i);
      out += '\x81';
      if (record.size() < 126) {
        out += static_cast<char>(record.size());
      } else {
        out += '\x7e';
        out += static_cast<char>(record.size() >> 8);
        out += static_cast<char>(record.size() & 0xFF);
      }
      out += record;
    }
    return out;
  }();
  return frames;
}

using ServerSocket = beast::websocket::stream<tcp::socket>;

// Accepts one connection and its handshake, and completes its invocation.
void accept_subscription(tcp::acceptor& acceptor, ServerSocket& ws) {
  acceptor.accept(ws.next_layer());
  ws.accept();
  beast::flat_buffer buffer;
  ws.read(buffer);
  ws.text(true);
  ws.write(asio::buffer(std::string("{}\x1e")));
  buffer.clear();
  ws.read(buffer);
  auto invocation = nlohmann::json::parse(beast::buffers_to_string(buffer.data()).substr(0, buffer.size() - 1));
  ws.write(asio::buffer(R"({"type":3,"invocationId":")" + invocation["invocationId"].get<std::string>() +
                        R"(","result":{}})" "\x1e"));
}

// Serves one connection: after the subscription, RECORDS records, one message each, then
// the close.
void serve_one(tcp::acceptor& acceptor) {
  ServerSocket ws(acceptor.get_executor());
  accept_subscription(acceptor, ws);
  asio::write(ws.next_layer(), asio::buffer(feed_frames()));
  ws.close(beast::websocket::close_code::normal);
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Connects to the loopback hub at `host`, subscribes and takes every record it sends; counts
// the feed's TimingData records in `delivered`.
asio::awaitable<void> take_all(std::string host, std::int64_t& delivered) {
  auto client = co_await gobbet::ClientBuilder::create(host, "h").build();
  if (!client) co_return;
  auto subscribed = co_await client->invoke("Subscribe", nlohmann::json::array());
  if (!subscribed) co_return;
  auto stream = std::move(*client).receive_loop();
  while (auto item = co_await stream.next()) {
    benchmark::DoNotOptimize(item->data);
    if (item->name == "TimingData") ++delivered;
  }
}

// Each iteration runs the loop, then parses the same records from memory outside the
// timing: `parse_per_s` is the parse alone and `vs_parse` the loop's rate over it, so 1
// would be a transport that costs nothing.
void ReceiveLoopRecords(benchmark::State& state) {
  asio::io_context server_io;
  tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::string host = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  std::int64_t delivered = 0;
  feed_frames();
  std::vector<std::string> records;
  for (int i = 0; i < RECORDS; ++i) records.emplace_back(gobbet::strip_separators(feed_record(i)));
  double loop_seconds = 0;
  double parse_seconds = 0;
  for (auto _ : state) {
    double start = thread_seconds();
    std::thread server([&] { serve_one(acceptor); });
    asio::io_context io;
    asio::co_spawn(io, take_all(host, delivered), asio::detached);
    io.run();
    server.join();
    state.PauseTiming();
    double middle = thread_seconds();
    for (const auto& record : records) {
      auto parsed = gobbet::read_record(record);
      benchmark::DoNotOptimize(parsed);
    }
    loop_seconds += middle - start;
    parse_seconds += thread_seconds() - middle;
    state.ResumeTiming();
  }
  auto parsed = static_cast<double>(state.iterations()) * RECORDS;
  state.counters["parse_per_s"] = parsed / parse_seconds;
  state.counters["vs_parse"] = parse_seconds / loop_seconds;
  state.SetItemsProcessed(delivered);
  if (delivered != state.iterations() * RECORDS) state.SkipWithError("records were lost");
}

BENCHMARK(ReceiveLoopRecords)->Unit(benchmark::kMillisecond);

constexpr int OVERSIZED = 8;
constexpr std::size_t OVERSIZED_BYTES = 10 * 1024 * 1024;

// A race-control record of about 10 MB, as the tester's hub sent every 2 s.
const std::string& oversized_record() {
  static const std::string record =
      R"({"type":1,"target":"feed","arguments":["RaceControlMessages",{"Messages":{"0":{"Message":")" +
      std::string(OVERSIZED_BYTES, 'x') + R"("}}},"2024-07-05T11:30:00.123Z"]})" "\x1e";
  return record;
}

// Serves one connection: after the subscription, OVERSIZED messages of the large record,
// each followed by a small feed record, then the close.
void serve_oversized(tcp::acceptor& acceptor) {
  ServerSocket ws(acceptor.get_executor());
  accept_subscription(acceptor, ws);
  for (int i = 0; i < OVERSIZED; ++i) {
    ws.write(asio::buffer(oversized_record()));
    ws.write(asio::buffer(feed_record(i)));
  }
  ws.close(beast::websocket::close_code::normal);
}

// The process's resident peak since the last `reset_peak` (which sets it to now), in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One connection of the oversized feed under `limit` (CORVANE_LIVE_MAX_UPDATE): the growth
// of the resident peak over the start, in MiB, and the small records delivered.
std::pair<double, std::int64_t> oversized_connection(const char* limit) {
  ::setenv("CORVANE_LIVE_MAX_UPDATE", limit, 1);
  asio::io_context server_io;
  tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::string host = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  std::int64_t delivered = 0;
  reset_peak();
  const double start = resident_mib();
  std::thread server([&] { serve_oversized(acceptor); });
  asio::io_context io;
  asio::co_spawn(io, take_all(host, delivered), asio::detached);
  io.run();
  server.join();
  ::unsetenv("CORVANE_LIVE_MAX_UPDATE");
  return {peak_mib() - start, delivered};
}

// The loop's resident peak while OVERSIZED messages of 10 MB arrive over the default limit
// of 4 MiB, and beside it, in the same run, its peak with a limit that keeps them, as the
// loop did before it had one. Dropped, a message costs at most the limit's buffer, however
// many come: `vs_kept` is the ratio of the two growths and must stay under one half.
void ReceiveLoopOversizedMessages(benchmark::State& state) {
  oversized_record();
  double dropped = 0;
  double kept = 0;
  std::int64_t delivered = 0;
  for (auto _ : state) {
    auto [growth, small] = oversized_connection("0");
    dropped = std::max(dropped, growth);
    delivered += small;
    state.PauseTiming();
    kept = std::max(kept, oversized_connection("67108864").first);
    state.ResumeTiming();
  }
  state.counters["peak_growth_mib"] = dropped;
  state.counters["kept_peak_growth_mib"] = kept;
  state.counters["vs_kept"] = dropped / kept;
  if (delivered != state.iterations() * OVERSIZED) state.SkipWithError("records were lost");
  if (dropped / kept >= 0.5) state.SkipWithError("dropping oversized messages saves less than half the memory");
}

BENCHMARK(ReceiveLoopOversizedMessages)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
