// Parsing the archived streams of a whole real session into frames, each against a baseline
// timed in the same run: the program's parse topic after topic against plain
// nlohmann::json::parse over the same lines; one thread reading every topic against plain
// simdjson on one thread; and one job per topic on the blocking pool against one thread.

#include <benchmark/benchmark.h>

#include <chrono>
#include <latch>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "data/replay/json_stream.hpp"
#include "program_heap.hpp"
#include "race_state_realdata.hpp"
#include "simdjson_read.hpp"

namespace {

const auto streams = bench::session_streams(bench::spanish_qualifying());

std::size_t total_lines() {
  std::size_t lines = 0;
  for (const auto& [topic, text] : streams) {
    for (char c : text) {
      lines += c == '\n';
    }
  }
  return lines;
}

using Clock = std::chrono::steady_clock;
using Frames = std::vector<data::race_state::KnownUpdate>;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Plain nlohmann::json::parse of every line; the values are kept, as a frame list keeps
// them, and freed after the clock stops.
Clock::duration nlohmann_parse_lines() {
  const auto start = Clock::now();
  std::vector<nlohmann::json> values;
  for (const auto& [topic, text] : streams) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (line.size() > 12) {
        values.push_back(nlohmann::json::parse(line.substr(12), nullptr, false));
      }
    }
  }
  const auto spent = Clock::now() - start;
  benchmark::DoNotOptimize(values);
  return spent;
}

// The program's parse (`json_stream::parse`, which hands a large stream's runs to the pool),
// one topic after another, against plain nlohmann parsing of the same lines between its
// rounds. Both keep their values and free them after their clock stops.
void BM_JsonStreamParse(benchmark::State& state) {
  Clock::duration parse{}, baseline{};
  for (auto _ : state) {
    state.PauseTiming();
    baseline += nlohmann_parse_lines();
    state.ResumeTiming();
    const auto start = Clock::now();
    std::vector<Frames> frames;
    for (const auto& [topic, text] : streams) {
      frames.push_back(data::json_stream::parse(text, topic));
    }
    parse += Clock::now() - start;
    benchmark::DoNotOptimize(frames);
    state.PauseTiming();
    frames.clear();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(total_lines());
  state.counters["ratio_to_nlohmann"] = seconds(parse) / seconds(baseline);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(total_lines()));
}
BENCHMARK(BM_JsonStreamParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: every topic's lines read into frames on this thread, as one run each.
std::vector<Frames> read_on_one_thread() {
  std::vector<Frames> frames;
  for (const auto& [topic, text] : streams) {
    frames.push_back(data::json_stream::read_run(text, topic).frames);
  }
  return frames;
}

// One thread reading every topic's stream into frames (`json_stream::read_run`, as one run
// of the download's reading), against plain simdjson reading and touching every value of the
// same lines on this thread, in the same rounds. Target: at most 2 times simdjson's time.
void BM_OneThreadAgainstSimdjson(benchmark::State& state) {
  constexpr double TARGET = 2;
  // One untimed round of each first, so that neither side's first round pays alone for the
  // heap growing and the code and files coming into the caches; the whole binary's run and a
  // run of this case alone then measure the same work.
  benchmark::DoNotOptimize(bench::simdjson_read(streams).sum);
  benchmark::DoNotOptimize(read_on_one_thread());
  Clock::duration reading{};
  double baseline = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto plain = bench::simdjson_read(streams);
    if (!plain.ok) {
      state.SkipWithError("simdjson could not read a line");
      return;
    }
    baseline += plain.seconds;
    benchmark::DoNotOptimize(plain.sum);
    state.ResumeTiming();
    const auto start = Clock::now();
    std::vector<Frames> frames = read_on_one_thread();
    reading += Clock::now() - start;
    benchmark::DoNotOptimize(frames);
    state.PauseTiming();
    frames.clear();
    state.ResumeTiming();
  }
  const double ratio = seconds(reading) / baseline;
  state.counters["one_thread_ms"] = seconds(reading) * 1e3 / double(state.iterations());
  state.counters["simdjson_ms"] = baseline * 1e3 / double(state.iterations());
  state.counters["one_thread_vs_simdjson"] = ratio;
  if (ratio > TARGET)
    state.SkipWithError(("one_thread_vs_simdjson " + std::to_string(ratio) + " is over its target of 2").c_str());
}
// A fixed number of rounds: a case that fails stops the library's search for a round count
// after its first round.
BENCHMARK(BM_OneThreadAgainstSimdjson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// One job per topic on the blocking pool calling `json_stream::parse`, as the download
// runs its parse jobs; a large stream's runs are read by the pool's threads as well.
// `ratio_to_one_thread` compares it with the one-thread reading timed in the same run and
// is held to at most 0.35 on a machine of four hardware threads or more (one with fewer
// cannot run enough topics at once to reach it, and only reports it). Each job is given its own copy of the text, made before the
// clock starts, as the download hands its text over. Both sides keep their frames, as the
// download does, and free them after their clock stops: freeing them is no part of the
// parse, and on the pool side it would fall to one thread.
void BM_JsonStreamParseTopicsInParallel(benchmark::State& state) {
  auto& pool = base::async::blocking_pool();
  Clock::duration one_thread{}, parallel{};
  std::int64_t rounds = 0;
  for (auto _ : state) {
    // The baseline runs between timed rounds, with the timer paused.
    state.PauseTiming();
    auto start = Clock::now();
    std::vector<Frames> frames = read_on_one_thread();
    one_thread += Clock::now() - start;
    benchmark::DoNotOptimize(frames);
    frames.clear();
    frames.resize(streams.size());
    std::vector<std::string> texts;
    for (const auto& stream : streams) texts.push_back(stream.second);
    state.ResumeTiming();
    start = Clock::now();
    std::latch done(static_cast<std::ptrdiff_t>(streams.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
      boost::asio::post(pool, [&, i] {
        frames[i] = data::json_stream::parse(std::move(texts[i]), streams[i].first);
        done.count_down();
      });
    }
    done.wait();
    parallel += Clock::now() - start;
    benchmark::DoNotOptimize(frames);
    state.PauseTiming();
    frames.clear();
    state.ResumeTiming();
    ++rounds;
  }
  constexpr double TARGET = 0.35;
  const double ratio = std::chrono::duration<double>(parallel) / std::chrono::duration<double>(one_thread);
  state.counters["ratio_to_one_thread"] = ratio;
  state.counters["one_thread_ms"] = std::chrono::duration<double, std::milli>(one_thread).count() / double(rounds);
  state.counters["parallel_ms"] = std::chrono::duration<double, std::milli>(parallel).count() / double(rounds);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(total_lines()));
  if (std::thread::hardware_concurrency() >= 4 && ratio > TARGET)
    state.SkipWithError(("ratio_to_one_thread " + std::to_string(ratio) + " is over its target of 0.35").c_str());
}
BENCHMARK(BM_JsonStreamParseTopicsInParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
