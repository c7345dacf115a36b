#pragma once
// Decoding the compressed topics: base64 of raw deflate of a JSON object of timed samples.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/topic.hpp"

namespace data::race_state {

// The layout to expect: CarData has "Entries" of {"Utc", "Cars"}, Position has "Position"
// of {"Timestamp", "Entries"}.
enum class CompressedKind { CarData, Position };

// The kind of a compressed topic; none for every other topic.
std::optional<CompressedKind> compressed_kind(Topic topic);

// One decoded sample.
struct InflateEntry {
  nlohmann::json data;
  base::time::UtcDateTime time;
};

struct InflateOutcome {
  enum class Kind {
    Complete,  // every item became an entry
    Partial,   // some items were dropped; `message` says how many
    Failed,    // the payload is unusable; no entries
  };
  Kind kind = Kind::Complete;
  std::vector<InflateEntry> entries;  // sorted by time, equal times in item order
  std::string message;
};

// A decoded payload with each sample kept as its compact JSON text, all of them back to
// back in one string, so no JSON value is built.
struct InflateText {
  struct Entry {
    std::size_t at = 0;
    std::size_t size = 0;
    base::time::UtcDateTime time;
  };
  InflateOutcome::Kind kind = InflateOutcome::Kind::Complete;
  std::string text;
  std::vector<Entry> entries;  // sorted by time, equal times in item order
  std::string message;

  std::string_view sample(const Entry& entry) const {
    return std::string_view(text).substr(entry.at, entry.size);
  }
};

// A decoded payload's sample times alone, in the order `inflate_text` gives its samples.
struct InflateTimes {
  struct Entry {
    base::time::UtcDateTime time;
  };
  InflateOutcome::Kind kind = InflateOutcome::Kind::Complete;
  std::vector<Entry> entries;  // sorted by time, equal times in item order
  std::string message;
};

// The largest inflated payload accepted (setting "inflate_max_bytes", default 64 MiB).
std::size_t max_inflated_bytes();

// Decodes one compressed payload; never throws.
InflateOutcome inflate_frames(const nlohmann::json& payload, CompressedKind kind);
// Decodes one compressed payload, from its base64 text (the content of its JSON string),
// into the samples' text; never throws.
InflateText inflate_text(std::string_view served, CompressedKind kind);
// Decodes one compressed payload for its samples' times alone; never throws.
InflateTimes inflate_times(const nlohmann::json& payload, CompressedKind kind);
// The same from the payload's base64 text.
InflateTimes inflate_times(std::string_view served, CompressedKind kind);

}  // namespace data::race_state
