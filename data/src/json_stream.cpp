#include "data/json_stream.hpp"

#include <fmt/format.h>

#include <cstring>
#include <utility>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "data/archive/decode.hpp"
#include "data/json_stream_feed.hpp"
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

// Frames are made where the lines are read, so that the runs of a stream read in parallel
// also decode their compressed lines in parallel.
Read read_run(std::string_view text, race_state::Topic topic) {
  Read run;
  if (race_state::compressed_kind(topic)) {
    std::vector<Line> lines;
    lines.reserve(line_count(text));
    run.failed = for_each_line(text, [&](Line line) { lines.push_back(std::move(line)); });
    archive::decode_compressed_frames(run.frames, topic, lines);
    return run;
  }
  run.frames.reserve(line_count(text));
  run.failed = for_each_line(
      text, [&](Line line) { run.frames.push_back(frame_of(topic, std::move(line))); });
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
