#include "base/log.hpp"
#include "data/json_stream.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "base/async.hpp"
#include "base/debug.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "data/archive/decode.hpp"
#include "data/race_state/inflate.hpp"

namespace data::json_stream {

namespace {

constexpr const char* target = "data::json_stream";
constexpr std::size_t time_width = 12;

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string Error::text() const {
  switch (kind) {
    case Kind::Format:
      return "invalid format";
    case Kind::Time:
      return fmt::format("invalid time format: {}", message);
    case Kind::Json:
      break;
  }
  return fmt::format("invalid JSON data: {}", message);
}

base::time::UtcDateTime frame_time(base::time::TimeOfDay elapsed) {
  return base_date.with_time(elapsed);
}

base::expected<Line, Error> parse_line(std::string_view line) {
  if (line.size() <= time_width || continues_a_character(line[time_width])) {
    return base::unexpected(Error{Error::Kind::Format, {}});
  }
  auto elapsed = base::time::parse_elapsed(line.substr(0, time_width));
  if (!elapsed) {
    return base::unexpected(
        Error{Error::Kind::Time, std::string(base::time::to_string(elapsed.error()))});
  }
  auto value = base::json::parse(line.substr(time_width));
  if (!value) {
    return base::unexpected(Error{Error::Kind::Json, value.error().text()});
  }
  return Line{*elapsed, std::move(*value)};
}

namespace {

// Streams from this size on are split at line boundaries into chunks read in parallel:
// a few chunks per thread, so that a thread held up by other work does not hold up the
// stream, and none so small that handing it over costs more than reading it.
constexpr std::size_t parallel_from = 256 * 1024;
constexpr std::size_t chunks_per_thread = 3;
constexpr std::size_t smallest_chunk = 16 * 1024;

std::size_t thread_count() { return std::max(1u, std::thread::hardware_concurrency()); }

std::size_t chunk_size_for(std::size_t size) {
  return std::max(smallest_chunk, size / (thread_count() * chunks_per_thread));
}

// The good lines of a run of whole lines, and whether any line failed.
struct Chunk {
  std::vector<Line> lines;
  bool failed = false;
};

Chunk parse_chunk(std::string_view text) {
  Chunk chunk;
  chunk.lines.reserve(text.size() / 96);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (base::text::trim(line).empty()) {
      continue;
    }
    auto parsed = parse_line(line);
    if (!parsed) {
      chunk.failed = true;
      CORVANE_TRACE_WITH(target, (base::log::Field{"line", base::debug::quoted(line)}),
                         "failed to parse line: {}", parsed.error().text());
      continue;
    }
    chunk.lines.push_back(std::move(*parsed));
  }
  return chunk;
}

// Pieces of about `chunk_size` bytes that each end after a line break (the last at the end).
std::vector<std::string_view> split_at_lines(std::string_view text, std::size_t chunk_size) {
  std::vector<std::string_view> pieces;
  while (text.size() > chunk_size) {
    const std::size_t end = text.find('\n', chunk_size);
    if (end == std::string_view::npos) break;
    pieces.push_back(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) pieces.push_back(text);
  return pieces;
}

// The chunks of one stream, taken in turn by the caller and by helpers on the blocking
// pool. The caller waits only for chunks that some thread is already reading, so a caller
// that is itself a pool job never waits for queued work.
struct Chunks {
  explicit Chunks(std::vector<std::string_view> p) : pieces(std::move(p)), out(pieces.size()) {}

  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= pieces.size()) return;
      out[i] = parse_chunk(pieces[i]);
      std::lock_guard lock(mutex);
      if (++finished == pieces.size()) all_done.notify_all();
    }
  }

  void wait() {
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return finished == pieces.size(); });
  }

  std::vector<std::string_view> pieces;
  std::vector<Chunk> out;
  std::atomic<std::size_t> next = 0;
  std::size_t finished = 0;
  std::mutex mutex;
  std::condition_variable all_done;
};

std::vector<Chunk> parse_chunks(std::string_view text, Spread spread) {
  if (spread == Spread::One || text.size() < parallel_from) {
    std::vector<Chunk> one;
    one.push_back(parse_chunk(text));
    return one;
  }
  auto chunks = std::make_shared<Chunks>(split_at_lines(text, chunk_size_for(text.size())));
  const std::size_t helpers = std::min(chunks->pieces.size() - 1, thread_count());
  for (std::size_t i = 0; i < helpers; ++i) {
    boost::asio::post(base::async::blocking_pool(), [chunks] { chunks->work(); });
  }
  chunks->work();
  chunks->wait();
  return std::move(chunks->out);
}

}  // namespace

std::vector<Line> parse_lines(std::string_view text, Spread spread) {
  std::vector<Chunk> chunks = parse_chunks(text, spread);
  bool failed = false;
  std::size_t count = 0;
  for (const Chunk& chunk : chunks) {
    failed = failed || chunk.failed;
    count += chunk.lines.size();
  }
  std::vector<Line> lines;
  if (chunks.size() == 1) {
    lines = std::move(chunks.front().lines);
  } else {
    lines.reserve(count);
    for (Chunk& chunk : chunks) {
      std::move(chunk.lines.begin(), chunk.lines.end(), std::back_inserter(lines));
    }
  }
  if (failed) {
    CORVANE_ERROR(target, "completed parsing stream with errors, check traces");
  }
  return lines;
}

std::vector<race_state::KnownUpdate> parse(std::string_view text, race_state::Topic topic,
                                           Spread spread) {
  std::vector<Line> lines = parse_lines(text, spread);
  std::vector<race_state::KnownUpdate> frames;
  if (race_state::compressed_kind(topic)) {
    archive::decode_compressed_frames(frames, topic, lines);
    return frames;
  }
  frames.reserve(lines.size());
  for (auto& line : lines) {
    frames.push_back(race_state::KnownUpdate{topic, std::move(line.value), frame_time(line.elapsed)});
  }
  return frames;
}

}  // namespace data::json_stream
