#include "base/log.hpp"
#include "data/replay/archive/decode.hpp"

#include <fmt/ostream.h>

#include "data/race_state/inflate.hpp"

namespace data::archive {

namespace {

constexpr const char* target = "data::archive";

void log_line(std::string_view message, const json_stream::Line& line, std::string_view reason,
              race_state::Topic topic) {
  CORVANE_ERROR_WITH(target,
                     (base::log::field("time", fmt::streamed(line.elapsed)),
                      base::log::field("reason", reason), base::log::field("topic", topic)),
                     "{}", message);
}

}  // namespace

void decode_compressed_frames(
    race_state::Topic topic, std::span<const json_stream::Line> lines,
    const std::function<void(std::string_view, std::span<const base::time::UtcDateTime>)>& add) {
  const auto kind = race_state::compressed_kind(topic);
  if (!kind) {
    return;
  }
  std::vector<base::time::UtcDateTime> times;
  for (const auto& line : lines) {
    const auto decoded = race_state::inflate_times(line.value, *kind);
    switch (decoded.kind) {
      case race_state::InflateOutcome::Kind::Failed:
        log_line("Failed to parse archive frame", line, decoded.message, topic);
        continue;
      case race_state::InflateOutcome::Kind::Partial:
        log_line("Partially parsed archive frame", line, decoded.message, topic);
        break;
      case race_state::InflateOutcome::Kind::Complete:
        break;
    }
    if (decoded.entries.empty()) {
      continue;
    }
    // Entries keep their spacing from the earliest one, anchored at the line's time. A sum
    // past 24 hours runs on into the next day: wrapping it to the same day's start would
    // replay the entry before everything else.
    const base::time::UtcDateTime line_time = json_stream::frame_time(line.elapsed);
    const base::time::UtcDateTime anchor = decoded.entries.front().time;
    times.clear();
    for (const auto& entry : decoded.entries) times.push_back(line_time + (entry.time - anchor));
    add(line.value.get_ref<const std::string&>(), times);
  }
}

}  // namespace data::archive
