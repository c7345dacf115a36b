#pragma once
// Reading the archive's topic stream files: lines of an elapsed time and one JSON value.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/known_update.hpp"

namespace data::json_stream {

// Why one line of a stream file was left out.
struct Error {
  enum class Kind {
    Format,  // "invalid format": 12 bytes or fewer, or byte 12 inside a character
    Time,    // "invalid time format: {}"
    Json,    // "invalid JSON data: {}"
  };
  Kind kind = Kind::Format;
  std::string message;  // the time or JSON reader's text (Time, Json)

  std::string text() const;
  bool operator==(const Error&) const = default;
};

// One good line: the time elapsed since the recording began and the update.
struct Line {
  base::time::TimeOfDay elapsed;
  nlohmann::json value;
};

// The frames' date: the earliest date the date-time type holds.
inline constexpr base::time::UtcDateTime base_date = base::time::UtcDateTime::min();

// The archive time of a line: the base date at its elapsed time of day.
base::time::UtcDateTime frame_time(base::time::TimeOfDay elapsed);

// Reads one line (without its line ending).
base::expected<Line, Error> parse_line(std::string_view line);

// The frames of a run of whole lines of `topic`, read on this thread, as `parse` makes
// them, and whether a line failed; failed lines are traced, the summary is the caller's.
// `Feed` reads its runs with it.
struct Read {
  std::vector<race_state::KnownUpdate> frames;
  bool failed = false;
};
Read read_run(std::string_view text, race_state::Topic topic);

// The frames of a stream file of `topic` on the archive time line, in line order;
// compressed topics give one frame per decoded entry. Bad lines are traced and skipped,
// with one error event at the end when any failed. The text is read through a `Feed`, as
// the replay download reads it: a large stream in runs by the blocking pool's threads and
// the caller, a small one by the caller alone. Blocks until the frames are made.
std::vector<race_state::KnownUpdate> parse(std::string text, race_state::Topic topic);

}  // namespace data::json_stream
