#include "data/replay/json_stream.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "data/replay/archive/decode.hpp"
#include "data/replay/json_stream_feed.hpp"
#include "data/race_state/inflate.hpp"
#include "replay/memory.hpp"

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

namespace {

// A line's elapsed time and the JSON text after it, not read yet.
struct Split {
  base::time::TimeOfDay elapsed;
  std::string_view json;
};

base::expected<Split, Error> split_line(std::string_view line) {
  if (line.size() <= time_width || continues_a_character(line[time_width])) {
    return base::unexpected(Error{Error::Kind::Format, {}});
  }
  auto elapsed = base::time::parse_elapsed(line.substr(0, time_width));
  if (!elapsed) {
    return base::unexpected(
        Error{Error::Kind::Time, std::string(base::time::to_string(elapsed.error()))});
  }
  return Split{*elapsed, line.substr(time_width)};
}

Error json_error(const base::json::Error& error) { return Error{Error::Kind::Json, error.text()}; }

}  // namespace

base::expected<Line, Error> parse_line(std::string_view line) {
  auto split = split_line(line);
  if (!split) return base::unexpected(std::move(split.error()));
  auto value = base::json::parse(split->json);
  if (!value) return base::unexpected(json_error(value.error()));
  return Line{split->elapsed, std::move(*value)};
}

namespace {

// Calls `take` with each line of `text` that `read` reads, in order; true when any line
// failed.
template <class Read, class Take>
bool for_each_line(std::string_view text, Read read, Take take) {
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
    auto parsed = read(line);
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

// A run's updates as compact text, one buffer for the run: the frames share it, and a
// run read on a pool thread allocates it alone. Room for `reserve` bytes of updates and the
// JSON reader's padding after them is made at once, so a text is never moved once placed.
class Packed {
 public:
  explicit Packed(std::size_t reserve) : text_(std::make_shared<std::string>()) {
    text_->reserve(reserve + base::json::padding);
  }

  void add(std::string_view json) {
    place(json);
    keep();
  }

  // Places `json` after the kept updates and returns it there, where it can be checked in
  // place; `keep` makes it the next update, the next `place` replaces it.
  std::string_view place(std::string_view json) {
    text_->resize(kept_);
    text_->append(json);
    return std::string_view(*text_).substr(kept_);
  }
  void keep() {
    spans_.emplace_back(kept_, text_->size() - kept_);
    kept_ = text_->size();
  }

  // Gives the frames, one per update added and in that order, their text, the last one
  // too followed by the reader's padding so that each can be read where it lies. The
  // buffer is copied to one of its size only when that frees much.
  void hand_to(std::vector<race_state::KnownUpdate>& frames) {
    const std::shared_ptr<const std::string> block = finish();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto [at, size] = spans_[i];
      frames[i].data = race_state::FrameData(block, std::string_view(*block).substr(at, size));
    }
  }

  // The same for the samples of compressed payloads: each update added is a payload as
  // served, and `samples` says how many frames in turn are its samples.
  void hand_samples_to(std::vector<race_state::KnownUpdate>& frames, race_state::CompressedKind kind,
                       std::span<const std::uint32_t> samples) {
    const std::shared_ptr<const std::string> block = finish();
    std::size_t frame = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto [at, size] = spans_[i];
      const std::string_view served = std::string_view(*block).substr(at, size);
      for (std::uint32_t entry = 0; entry < samples[i]; ++entry, ++frame) {
        frames[frame].data = race_state::FrameData(block, served, kind, entry);
      }
    }
  }

 private:
  std::shared_ptr<const std::string> finish() {
    text_->resize(kept_ + base::json::padding);
    if (text_->capacity() - text_->size() > text_->capacity() / replay::memory::pack_slack_share)
      text_->shrink_to_fit();
    return text_;
  }

  std::shared_ptr<std::string> text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::size_t kept_ = 0;  // the bytes of the updates kept so far
};

}  // namespace

// Frames are made where the lines are read, so that the runs of a stream read in parallel
// also decode their compressed lines in parallel. A plain line's JSON is checked, not
// built: its text becomes the frame's update.
Read read_run(std::string_view text, race_state::Topic topic) {
  Read run;
  if (race_state::compressed_kind(topic)) {
    std::vector<Line> lines;
    lines.reserve(line_count(text));
    run.failed = for_each_line(text, parse_line, [&](Line line) { lines.push_back(std::move(line)); });
    // Each line's payload is kept once, as served, for the frames of its samples.
    run.frames.reserve(lines.size());
    Packed packed(text.size());
    std::vector<std::uint32_t> samples;  // of each payload kept
    archive::decode_compressed_frames(
        topic, lines, [&](std::string_view served, std::span<const base::time::UtcDateTime> times) {
          packed.add(served);
          samples.push_back(static_cast<std::uint32_t>(times.size()));
          for (const auto& time : times) run.frames.push_back(race_state::KnownUpdate{topic, {}, time});
        });
    packed.hand_samples_to(run.frames, *race_state::compressed_kind(topic), samples);
    return run;
  }
  run.frames.reserve(line_count(text));
  Packed packed(text.size());
  // A line's JSON is copied once, to its place in the run's buffer, and checked there.
  auto check = [&](std::string_view line) -> base::expected<Split, Error> {
    auto split = split_line(line);
    if (!split) return split;
    if (auto checked = base::json::check_in_place(packed.place(split->json)); !checked) {
      return base::unexpected(json_error(checked.error()));
    }
    return split;
  };
  run.failed = for_each_line(text, check, [&](Split line) {
    packed.keep();
    run.frames.push_back(race_state::KnownUpdate{topic, {}, frame_time(line.elapsed)});
  });
  packed.hand_to(run.frames);
  return run;
}

// The whole text is one push, which the feed cuts into runs for the pool's threads and
// the caller's.

std::vector<race_state::KnownUpdate> parse(std::string text, race_state::Topic topic) {
  Feed feed(topic);
  feed.push(std::move(text));
  return feed.finish();
}

}  // namespace data::json_stream
