// Resident growth of the live delay buffer per byte of websocket text it holds. The recorded
// Monaco practice capture is played, looped, at four times its rate (its times, the samples'
// inside the compressed payloads included, drawn together and moved on at each loop) as
// records of the hub, through the connection's decode and into a buffer at the longest delay
// and window the program accepts, on a fake clock released every 100 ms as the live ticks
// release. It feeds for the delay and two minutes more, so that nothing is pruned and frames
// go out; the baseline, in the same run, is the resident growth of a copy of the records'
// text itself. Every frame must go out at the first release whose cut-off reaches it.
// Target: `held_growth_per_feed_byte` at most 6, and the buffer's own estimate of what the
// longest delay and window take at this rate within the default bound.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "data/buffer/delay_buffer.hpp"
#include "data/config/delay.hpp"
#include "gobbet/protocol.hpp"
#include "program_heap.hpp"
#include "support/realdata.hpp"

#include "../tests/data/race_state_compressed.hpp"

namespace {

using base::time::Duration;
using base::time::UtcDateTime;
using nlohmann::json;

constexpr int RATE = 4;

// Resident memory of this process in bytes.
double resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  }
  return 0;
}

std::optional<std::string> raw_inflate(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  std::string out;
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// One feed message of the capture: its arguments (topic, data, time) and its time.
struct Message {
  json arguments;
  UtcDateTime time;
};

std::vector<Message> capture() {
  std::ifstream file(test_support::realdata("f1-dash/data-saver/fp2.txt"));
  std::vector<Message> out;
  for (std::string line; std::getline(file, line);) {
    auto frame = base::json::parse(line);
    if (!frame || !frame->is_object() || !frame->contains("M") || !(*frame)["M"].is_array()) continue;
    for (const auto& message : (*frame)["M"]) {
      if (!message.is_object() || message.value("M", "") != "feed" || !message.contains("A")) continue;
      const auto& args = message["A"];
      if (!args.is_array() || args.size() < 3 || !args[2].is_string()) continue;
      const auto time = base::time::parse_rfc3339(args[2].get<std::string>());
      if (time) out.push_back({args, *time});
    }
  }
  return out;
}

// The capture's times `t` become `start + (t - first) / RATE`.
struct Timing {
  UtcDateTime first;
  UtcDateTime start;
  UtcDateTime operator()(UtcDateTime t) const {
    return start + Duration::milliseconds((t - first).whole_milliseconds() / RATE);
  }
  std::string text(const std::string& t) const {
    const auto parsed = base::time::parse_rfc3339(t);
    return parsed ? base::time::format_rfc3339((*this)(*parsed), 3) : t;
  }
};

// The compressed payload with the times of its samples moved as `timing` moves them.
std::string retimed_payload(const std::string& served, const Timing& timing) {
  const auto compressed = base::text::base64_decode(served);
  if (!compressed) return served;
  const auto text = raw_inflate(*compressed);
  if (!text) return served;
  auto value = base::json::parse(*text);
  if (!value || !value->is_object()) return served;
  for (const auto& [root, time] : {std::pair{"Entries", "Utc"}, std::pair{"Position", "Timestamp"}}) {
    if (!value->contains(root) || !(*value)[root].is_array()) continue;
    for (auto& item : (*value)[root]) {
      if (item.is_object() && item.contains(time) && item[time].is_string())
        item[time] = timing.text(item[time].get<std::string>());
    }
  }
  return test::compressed(value->dump());
}

// The hub's records of the capture played `loops` times at RATE, with their arrival times.
struct Feed {
  std::vector<std::string> records;
  std::vector<UtcDateTime> arrivals;
  std::size_t bytes = 0;
};

Feed feed(const std::vector<Message>& messages, UtcDateTime start, int loops) {
  Feed out;
  const UtcDateTime first = messages.front().time;
  const Duration span = messages.back().time - first + Duration::seconds(1);
  for (int loop = 0; loop < loops; ++loop) {
    const Timing timing{first, start + Duration::milliseconds(span.whole_milliseconds() * loop / RATE)};
    for (const Message& message : messages) {
      json arguments = message.arguments;
      const std::string topic = arguments[0].is_string() ? arguments[0].get<std::string>() : "";
      if ((topic == "CarData.z" || topic == "Position.z") && arguments[1].is_string())
        arguments[1] = retimed_payload(arguments[1].get<std::string>(), timing);
      arguments[2] = base::time::format_rfc3339(timing(message.time), 3);
      out.records.push_back(json{{"type", 1}, {"target", "feed"}, {"arguments", std::move(arguments)}}.dump());
      out.arrivals.push_back(timing(message.time));
      out.bytes += out.records.back().size();
    }
  }
  return out;
}

void BM_LiveDelayMemory(benchmark::State& state) {
  const auto messages = capture();
  if (messages.empty()) {
    state.SkipWithError("the capture holds no feed messages");
    return;
  }
  const std::int64_t delay = data::config::MAX_DELAY;
  const std::int64_t window = data::config::MAX_DELAY;
  const UtcDateTime start = *UtcDateTime::from_civil(2023, 5, 26, 12, 0, 0);
  const Duration loop_span = (messages.back().time - messages.front().time + Duration::seconds(1));
  const double loop_seconds = double(loop_span.whole_milliseconds()) / 1000 / RATE;
  const int loops = int((double(delay) + 120) / loop_seconds) + 1;
  const Feed fed = feed(messages, start, loops);
  const double feed_seconds = loop_seconds * loops;

  for (auto _ : state) {
    // The baseline: the text itself, kept while the buffer is measured so that neither
    // reuses the other's pages.
    const double before_text = resident_bytes();
    std::vector<std::string> text_copy = fed.records;
    const double text_growth = resident_bytes() - before_text;
    benchmark::DoNotOptimize(text_copy.data());

    base::time::FakeClock clock(start);
    const double before = resident_bytes();
    std::size_t frames = 0, released = 0, off_time = 0, failed = 0;
    std::size_t held_bytes = 0;
    {
      data::buffer::DelayBuffer buffer(delay, window, clock);
      buffer.push_initial(json::object());
      UtcDateTime next_tick = start;
      std::optional<UtcDateTime> last_cutoff;
      const auto release = [&] {
        const UtcDateTime cutoff = buffer.cutoff();
        const auto due = buffer.release();
        // Frames older than the initial state's arrival wait for it and go out with it.
        const bool waited = due.initial.has_value();
        for (const auto* frame : due.frames) {
          ++released;
          if (frame->timestamp > cutoff || (!waited && last_cutoff && frame->timestamp <= *last_cutoff)) ++off_time;
        }
        last_cutoff = cutoff;
      };
      for (std::size_t i = 0; i < fed.records.size(); ++i) {
        for (; next_tick <= fed.arrivals[i]; next_tick = next_tick + Duration::milliseconds(100)) {
          clock.set(next_tick);
          release();
        }
        clock.set(std::max(clock.now(), fed.arrivals[i]));
        auto record = gobbet::read_record(fed.records[i]);
        if (!record || !record->arguments) {
          ++failed;
          continue;
        }
        const auto topic = data::race_state::Topic::from_name(record->arguments->name);
        if (!topic) continue;
        auto decoded = data::buffer::decode(data::race_state::KnownUpdate{
            *topic, std::move(record->arguments->data), record->arguments->timestamp});
        frames += decoded.frames.size();
        if (decoded.outcome.kind == data::buffer::IngestOutcome::Kind::Failed) ++failed;
        buffer.push(std::move(decoded));
      }
      held_bytes = buffer.held_bytes();
      const double growth = resident_bytes() - before;
      // The frames still due after the feed ended go out too.
      for (const UtcDateTime end = clock.now() + Duration::seconds(delay + 1); next_tick <= end;
           next_tick = next_tick + Duration::seconds(1)) {
        clock.set(next_tick);
        release();
      }
      state.counters["held_growth_per_feed_byte"] = growth / double(fed.bytes);
      state.counters["text_growth_per_feed_byte"] = text_growth / double(fed.bytes);
      state.counters["held_vs_text"] = growth / text_growth;
    }
    const double estimate_per_second = double(held_bytes) / feed_seconds;
    const double longest_vs_bound =
        estimate_per_second * double(delay + window) / double(data::buffer::max_held_bytes());
    state.counters["feed_MB"] = double(fed.bytes) / 1e6;
    state.counters["frames"] = double(frames);
    state.counters["longest_hold_vs_default_bound"] = longest_vs_bound;
    const bool on_time = off_time == 0 && released == frames && failed == 0;
    state.counters["every_frame_on_time"] = on_time ? 1 : 0;
    const double ratio = state.counters["held_growth_per_feed_byte"];
    const std::string figures =
        fmt::format("held_growth_per_feed_byte {:.2f} (text {:.2f}), longest_hold_vs_default_bound {:.2f}, "
                    "{} of {} frames out, {} off their time, {} records failed",
                    ratio, double(state.counters["text_growth_per_feed_byte"]), longest_vs_bound, released,
                    frames, off_time, failed);
    if (!on_time || ratio > 6 || longest_vs_bound > 1) {
      state.SkipWithError(("over target or off time: " + figures).c_str());
      return;
    }
  }
}
BENCHMARK(BM_LiveDelayMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
