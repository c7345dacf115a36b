#pragma once
// The session clock view: the service's clock time, the time remaining, and when it was sent.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/time.hpp"

namespace data::race_state {

struct SessionClock {
  base::time::UtcDateTime utc;
  base::time::Duration remaining;  // whole seconds, may be negative
  bool extrapolating = false;
  base::time::NaiveDateTime reference;  // when the clock was sent (or read, without a frame)
  bool operator==(const SessionClock&) const = default;
};

// "H:M:S", three decimal parts that simply add up (0:75:00 is 4,500 s), a leading "-" negating
// the whole; none when the text has another shape or the total lies outside the duration's range.
std::optional<base::time::Duration> parse_remaining(std::string_view text);

// The view from the merged "ExtrapolatedClock"; none when a field is missing or malformed.
std::optional<SessionClock> session_clock(const nlohmann::json& raw,
                                          base::time::NaiveDateTime reference);

}  // namespace data::race_state
