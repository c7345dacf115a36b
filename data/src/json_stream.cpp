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

// Asked once: the C library reads it from a system file on every call.
std::size_t thread_count() {
  static const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

std::size_t chunk_size_for(std::size_t size) {
  return std::max(smallest_chunk, size / (thread_count() * chunks_per_thread));
}

// The frames of a run of whole lines, and whether any line failed.
struct Chunk {
  std::vector<race_state::KnownUpdate> frames;
  bool failed = false;
};

// Calls `take` with each good line of `text` in order; true when any line failed.
template <class Take>
bool for_each_line(std::string_view text, Take take) {
  bool failed = false;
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
      failed = true;
      CORVANE_TRACE_WITH(target, (base::log::Field{"line", base::debug::quoted(line)}),
                         "failed to parse line: {}", parsed.error().text());
      continue;
    }
    take(std::move(*parsed));
  }
  return failed;
}

// Line breaks are found with memchr, many times faster than a byte loop.
std::size_t line_count(std::string_view text) {
  std::size_t count = 1;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    ++count;
  }
  return count;
}

// Frames are made where the lines are read, so that a stream read in parallel also
// decodes its compressed lines in parallel.
Chunk parse_chunk(std::string_view text, race_state::Topic topic) {
  Chunk chunk;
  if (race_state::compressed_kind(topic)) {
    std::vector<Line> lines;
    lines.reserve(line_count(text));
    chunk.failed = for_each_line(text, [&](Line line) { lines.push_back(std::move(line)); });
    archive::decode_compressed_frames(chunk.frames, topic, lines);
    return chunk;
  }
  chunk.frames.reserve(line_count(text));
  chunk.failed = for_each_line(text, [&](Line line) {
    chunk.frames.push_back(
        race_state::KnownUpdate{topic, std::move(line.value), frame_time(line.elapsed)});
  });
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
  Chunks(std::vector<std::string_view> p, race_state::Topic t)
      : pieces(std::move(p)), topic(t), out(pieces.size()) {}

  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= pieces.size()) return;
      out[i] = parse_chunk(pieces[i], topic);
      std::lock_guard lock(mutex);
      if (++finished == pieces.size()) all_done.notify_all();
    }
  }

  void wait() {
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return finished == pieces.size(); });
  }

  std::vector<std::string_view> pieces;
  race_state::Topic topic;
  std::vector<Chunk> out;
  std::atomic<std::size_t> next = 0;
  std::atomic<std::ptrdiff_t> unwoken = 0;  // helpers still to post
  std::size_t finished = 0;
  std::mutex mutex;
  std::condition_variable all_done;
};

// Posts up to `count` helpers, each of which first posts two more, so the wake-ups spread
// over the helpers: waking a thread costs its waker time, and the caller should be
// reading as soon as it can.
void wake_helpers(const std::shared_ptr<Chunks>& chunks, int count) {
  for (int i = 0; i < count; ++i) {
    if (chunks->next.load() >= chunks->pieces.size() || chunks->unwoken.fetch_sub(1) <= 0) return;
    boost::asio::post(base::async::blocking_pool(), [chunks] {
      wake_helpers(chunks, 2);
      chunks->work();
    });
  }
}

std::vector<Chunk> parse_chunks(std::string_view text, race_state::Topic topic, Spread spread) {
  if (spread == Spread::One || text.size() < parallel_from) {
    std::vector<Chunk> one;
    one.push_back(parse_chunk(text, topic));
    return one;
  }
  auto chunks =
      std::make_shared<Chunks>(split_at_lines(text, chunk_size_for(text.size())), topic);
  chunks->unwoken = static_cast<std::ptrdiff_t>(std::min(chunks->pieces.size() - 1, thread_count()));
  wake_helpers(chunks, 1);
  chunks->work();
  chunks->wait();
  return std::move(chunks->out);
}

}  // namespace

std::vector<race_state::KnownUpdate> parse(std::string_view text, race_state::Topic topic,
                                           Spread spread) {
  std::vector<Chunk> chunks = parse_chunks(text, topic, spread);
  bool failed = false;
  std::size_t count = 0;
  for (const Chunk& chunk : chunks) {
    failed = failed || chunk.failed;
    count += chunk.frames.size();
  }
  if (failed) {
    CORVANE_ERROR(target, "completed parsing stream with errors, check traces");
  }
  if (chunks.size() == 1) return std::move(chunks.front().frames);
  std::vector<race_state::KnownUpdate> frames;
  frames.reserve(count);
  for (Chunk& chunk : chunks) {
    std::move(chunk.frames.begin(), chunk.frames.end(), std::back_inserter(frames));
  }
  return frames;
}

}  // namespace data::json_stream
