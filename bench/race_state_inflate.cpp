// Decoding the real compressed payloads of a recorded live session.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "data/race_state/inflate.hpp"
#include "race_state_realdata.hpp"
#include "support/realdata.hpp"

namespace {

using data::race_state::CompressedKind;

// One compressed argument, copied out of its parsed frame so that it outlives it, with the kind
// that the decoder needs beside it.
struct Payload {
  nlohmann::json data;
  CompressedKind kind;
};

// The "CarData.z" and "Position.z" arguments of the feed frames in the capture.
std::vector<Payload> payloads() {
  std::vector<Payload> out;
  const std::string text = bench::read_file(test_support::realdata("f1-dash/data-saver/fp2.txt"));
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack a newline: `find` then gives npos, `line` takes all that remains and
    // `rest` becomes empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    auto frame = base::json::parse(line);
    // Lines that do not parse, or that hold no "M" array of messages, are skipped.
    if (!frame || !frame->is_object() || !frame->contains("M") || !(*frame)["M"].is_array()) {
      continue;
    }
    for (const auto& message : (*frame)["M"]) {
      // The topic name is read from `args[0]` and the payload from `args[1]`, so two elements must
      // be there.
      if (!message.contains("A") || !message["A"].is_array() || message["A"].size() < 2) {
        continue;
      }
      const auto& args = message["A"];
      if (args[0] == "CarData.z") {
        out.push_back({args[1], CompressedKind::CarData});
      } else if (args[0] == "Position.z") {
        out.push_back({args[1], CompressedKind::Position});
      }
    }
  }
  return out;
}

void BM_InflateRealPayloads(benchmark::State& state) {
  // Read and parsed before the loop, so that the timing holds the decoding alone.
  const auto all = payloads();
  std::size_t entries = 0;
  for (auto _ : state) {
    for (const auto& payload : all) {
      entries += data::race_state::inflate_frames(payload.data, payload.kind).entries.size();
    }
  }
  state.counters["payloads"] = static_cast<double>(all.size());
  // `entries` adds up over all iterations, so the rate divides the total by the whole run's time.
  state.counters["entries_per_second"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InflateRealPayloads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
