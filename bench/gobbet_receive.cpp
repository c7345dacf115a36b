// Records parsed and delivered per second by the receive loop from a loopback hub.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <ctime>
#include <thread>
#include <vector>

#include "gobbet/client.hpp"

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

// Serves one connection: accepts the handshake, completes the invocation, then sends
// RECORDS records, one message each, and closes.
void serve_one(tcp::acceptor& acceptor) {
  tcp::socket socket(acceptor.get_executor());
  acceptor.accept(socket);
  beast::websocket::stream<tcp::socket> ws(std::move(socket));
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
  asio::write(ws.next_layer(), asio::buffer(feed_frames()));
  ws.close(beast::websocket::close_code::normal);
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto client = co_await gobbet::ClientBuilder::create(host, "h").build();
          if (!client) co_return;
          auto subscribed = co_await client->invoke("Subscribe", nlohmann::json::array());
          if (!subscribed) co_return;
          auto stream = std::move(*client).receive_loop();
          for (;;) {
            auto item = co_await stream.next();
            if (!item) break;
            benchmark::DoNotOptimize(item->data);
            ++delivered;
          }
        },
        asio::detached);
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

}  // namespace

BENCHMARK_MAIN();
