#include "base/log.hpp"
#include "data/json_stream.hpp"

#include <fmt/format.h>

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

std::vector<Line> parse_lines(std::string_view text) {
  std::vector<Line> lines;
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
    lines.push_back(std::move(*parsed));
  }
  if (failed) {
    CORVANE_ERROR(target, "completed parsing stream with errors, check traces");
  }
  return lines;
}

std::vector<race_state::KnownUpdate> parse(std::string_view text, race_state::Topic topic) {
  std::vector<Line> lines = parse_lines(text);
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
