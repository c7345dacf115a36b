#include "base/log.hpp"
#include "data/json_stream.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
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

// The number of lines, the last one counted whether or not a line break ends it. Breaks
// are counted 16 bytes at a time: a lane's compare gives all ones (-1) where it holds one,
// and a lane's sum is emptied before it can overflow.
std::size_t line_count(std::string_view text) {
  using Lanes = unsigned char __attribute__((vector_size(16)));
  constexpr std::size_t width = sizeof(Lanes);
  std::size_t count = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (end - at >= static_cast<std::ptrdiff_t>(width)) {
    Lanes sums{};
    for (int round = 0; round < 255 && end - at >= static_cast<std::ptrdiff_t>(width); ++round) {
      Lanes block;
      std::memcpy(&block, at, width);
      sums -= reinterpret_cast<Lanes>(block == '\n');
      at += width;
    }
    for (std::size_t lane = 0; lane < width; ++lane) count += sums[lane];
  }
  for (; at != end; ++at) count += *at == '\n';
  return count + (!text.empty() && text.back() != '\n');
}

race_state::KnownUpdate frame_of(race_state::Topic topic, Line&& line) {
  return race_state::KnownUpdate{topic, std::move(line.value), frame_time(line.elapsed)};
}

}  // namespace

// Frames are made where the lines are read, so that a stream read in parallel also decodes
// its compressed lines in parallel.
Read read_run(std::string_view text, race_state::Topic topic) {
  Read chunk;
  if (race_state::compressed_kind(topic)) {
    std::vector<Line> lines;
    lines.reserve(line_count(text));
    chunk.failed = for_each_line(text, [&](Line line) { lines.push_back(std::move(line)); });
    archive::decode_compressed_frames(chunk.frames, topic, lines);
    return chunk;
  }
  chunk.frames.reserve(line_count(text));
  chunk.failed = for_each_line(
      text, [&](Line line) { chunk.frames.push_back(frame_of(topic, std::move(line))); });
  return chunk;
}

namespace {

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

// The pieces of one stream, taken in turn by the caller and by any pool thread free to
// help. The caller waits only for pieces that some thread is already reading, so a caller
// that is itself a pool job never waits for queued work. A plain topic's frames go
// straight into their line's place in one list, which is compacted only when a line was
// left out; a compressed line gives any number of frames, so its piece keeps its own.
struct Chunks {
  Chunks(std::string_view text, race_state::Topic t)
      : pieces(split_at_lines(text, chunk_size_for(text.size()))),
        topic(t),
        in_place(!race_state::compressed_kind(t)),
        first(in_place ? pieces.size() : 0),
        written(first.size()),
        decoded(in_place ? 0 : pieces.size()) {}

  void work() {
    count_lines();
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= pieces.size()) return;
      read(i);
      std::lock_guard lock(mutex);
      if (++finished == pieces.size()) all_done.notify_all();
    }
  }

  bool all_taken() const { return next.load() >= pieces.size(); }

  void wait() {
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return finished == pieces.size(); });
  }

  // The frames in line order; call once every piece is read.
  std::vector<race_state::KnownUpdate> result() {
    if (!in_place) {
      std::size_t count = 0;
      for (const auto& piece : decoded) count += piece.size();
      std::vector<race_state::KnownUpdate> joined;
      joined.reserve(count);
      for (auto& piece : decoded) std::move(piece.begin(), piece.end(), std::back_inserter(joined));
      return joined;
    }
    // Each piece's frames move down over the places of the lines left out before them.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const auto from = frames.begin() + static_cast<std::ptrdiff_t>(first[i]);
      if (kept != first[i]) {
        std::move(from, from + static_cast<std::ptrdiff_t>(written[i]),
                  frames.begin() + static_cast<std::ptrdiff_t>(kept));
      }
      kept += written[i];
    }
    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(kept), frames.end());
    return std::move(frames);
  }

  std::vector<std::string_view> pieces;
  race_state::Topic topic;
  bool in_place;
  std::vector<race_state::KnownUpdate> frames;  // in place: one per line, pieces in order
  std::vector<std::size_t> first;               // in place: each piece's line count, then its first line
  std::vector<std::size_t> written;             // in place: frames each piece gave
  std::atomic<std::size_t> next_count = 0;
  std::atomic<std::size_t> counted = 0;
  std::atomic<bool> sized = false;              // in place: `first` and `frames` are ready
  std::vector<std::vector<race_state::KnownUpdate>> decoded;  // compressed: each piece's frames
  std::atomic<bool> failed = false;
  std::atomic<std::size_t> next = 0;
  std::atomic<std::ptrdiff_t> unwoken = 0;  // helpers still to post
  std::size_t finished = 0;
  std::mutex mutex;
  std::condition_variable all_done;

 private:
  // Counts lines of pieces nobody has counted yet, and waits until all are: the thread that
  // counts the last piece places every piece and sizes the list. Every thread that comes
  // early counts a share, so that this is no serial step before the reading starts.
  void count_lines() {
    if (!in_place) return;
    for (;;) {
      const std::size_t i = next_count.fetch_add(1);
      if (i >= pieces.size()) break;
      first[i] = line_count(pieces[i]);
      if (counted.fetch_add(1) + 1 < pieces.size()) continue;
      std::size_t lines = 0;
      for (std::size_t& at : first) {
        const std::size_t count = at;
        at = lines;
        lines += count;
      }
      frames.assign(lines, race_state::KnownUpdate{topic, nullptr, base_date});
      sized = true;
      sized.notify_all();
    }
    sized.wait(false);
  }

  void read(std::size_t i) {
    bool piece_failed = false;
    if (in_place) {
      const std::size_t at = first[i];
      std::size_t count = 0;
      piece_failed = for_each_line(pieces[i], [&](Line line) {
        frames[at + count++] = frame_of(topic, std::move(line));
      });
      written[i] = count;
    } else {
      Read chunk = read_run(pieces[i], topic);
      decoded[i] = std::move(chunk.frames);
      piece_failed = chunk.failed;
    }
    if (piece_failed) failed = true;
  }
};

// Streams with pieces nobody has taken yet. A pool thread that has read its own stream
// takes pieces from these before it returns, at once and without a wake-up.
class OpenStreams {
 public:
  void add(std::shared_ptr<Chunks> chunks) {
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(chunks));
    count_ = streams_.size();
  }

  void remove(const Chunks* chunks) {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [&](const auto& open) { return open.get() == chunks; });
    count_ = streams_.size();
  }

  // A stream with a piece left, or none.
  std::shared_ptr<Chunks> any() {
    if (count_.load() == 0) return nullptr;
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const auto& open) { return open->all_taken(); });
    count_ = streams_.size();
    return streams_.empty() ? nullptr : streams_.front();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Chunks>> streams_;
  std::atomic<std::size_t> count_ = 0;  // lets a lingering thread look without the lock
};

OpenStreams& open_streams() {
  static OpenStreams streams;
  return streams;
}

// A pool thread done with a small stream lingers this long for a large one to open: the
// topics of a download are parsed together, and a thread that finds a stream this way
// starts on it without being woken. It yields while it waits, so that any other thread
// that needs the processor has it.
constexpr auto linger = std::chrono::microseconds(150);

// Reads pieces of open streams until there are none, waiting up to `wait` for one.
void help_open_streams(std::chrono::microseconds wait = {}) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto chunks = open_streams().any()) {
      chunks->work();
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::yield();
  }
}

// Posts up to `count` helpers, each of which first posts two more, so the wake-ups spread
// over the helpers: waking a thread costs its waker time, and the caller should be
// reading as soon as it can.
void wake_helpers(const std::shared_ptr<Chunks>& chunks, int count) {
  for (int i = 0; i < count; ++i) {
    if (chunks->all_taken() || chunks->unwoken.fetch_sub(1) <= 0) return;
    boost::asio::post(base::async::blocking_pool(), [chunks] {
      wake_helpers(chunks, 2);
      chunks->work();
      help_open_streams();
    });
  }
}

// The frames and whether any line failed.
Read parse_frames(std::string_view text, race_state::Topic topic, Spread spread) {
  if (spread == Spread::One || text.size() < parallel_from) {
    Read one = read_run(text, topic);
    if (spread == Spread::Pool) help_open_streams(linger);
    return one;
  }
  auto chunks = std::make_shared<Chunks>(text, topic);
  chunks->unwoken = static_cast<std::ptrdiff_t>(std::min(chunks->pieces.size() - 1, thread_count()));
  open_streams().add(chunks);
  wake_helpers(chunks, 1);
  chunks->work();
  help_open_streams();
  chunks->wait();
  open_streams().remove(chunks.get());
  return Read{chunks->result(), chunks->failed};
}

}  // namespace

std::vector<race_state::KnownUpdate> parse(std::string_view text, race_state::Topic topic,
                                           Spread spread) {
  Read parsed = parse_frames(text, topic, spread);
  if (parsed.failed) {
    CORVANE_ERROR(target, "completed parsing stream with errors, check traces");
  }
  return std::move(parsed.frames);
}

}  // namespace data::json_stream
