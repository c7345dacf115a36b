/*
 * Builds a session clock from the "ExtrapolatedClock" object and the caller's reference time. The
 * remaining time goes through a strict three-part parser, and a clock comes back only when its
 * three members are present and readable.
 */
#include "data/race_state/clock.hpp"

#include <array>
#include <cstdint>

#include "base/text.hpp"
#include "data/race_state/json_read.hpp"

namespace data::race_state {

using namespace json_read;

std::optional<base::time::Duration> parse_remaining(std::string_view text) {
  constexpr std::array<std::int64_t, 3> unit = {3600, 60, 1};
  // A leading "-" negates the whole time, so "-0:00:10" is ten seconds past zero.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    text.remove_prefix(1);
    // One sign at most is taken here: "--1:00:00" and "-+1:00:00" give none.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      return std::nullopt;
    }
  }
  std::int64_t total = 0;
  for (std::size_t part = 0; part < unit.size(); ++part) {
    const std::size_t colon = text.find(':');
    const bool last = part + 1 == unit.size();
    // The first two parts must end at a colon and the third must hold none, so "10:00" and
    // "1:00:00:00" both fail.
    if (last != (colon == std::string_view::npos)) {
      return std::nullopt;
    }
    auto value = base::text::parse_i64(text.substr(0, colon));
    std::int64_t scaled = 0;
    // "1:02:03" adds 3600, 120 and 3 to give 3723. Parts are not held below 60, so "0:90:00" is
    // 5400 seconds.
    if (!value || __builtin_mul_overflow(*value, unit[part], &scaled) ||
        __builtin_add_overflow(total, scaled, &total)) {
      return std::nullopt;
    }
    text.remove_prefix(last ? text.size() : colon + 1);
  }
  // The bound is the same on both sides, so the negation below stays in range.
  if (total > base::time::Duration::kMaxSeconds || total < -base::time::Duration::kMaxSeconds) {
    return std::nullopt;
  }
  return base::time::Duration::seconds(negative ? -total : total);
}

std::optional<SessionClock> session_clock(const nlohmann::json& raw,
                                          base::time::NaiveDateTime reference) {
  const nlohmann::json* clock = member(raw, "ExtrapolatedClock");
  const std::string* utc_text = string_member(clock, "Utc");
  const std::string* remaining_text = string_member(clock, "Remaining");
  const nlohmann::json* extrapolating = member(clock, "Extrapolating");
  if (!utc_text || !remaining_text || !extrapolating || !extrapolating->is_boolean()) {
    return std::nullopt;
  }
  auto utc = base::time::parse_rfc3339(*utc_text);
  auto remaining = parse_remaining(*remaining_text);
  if (!utc || !remaining) {
    return std::nullopt;
  }
  return SessionClock{*utc, *remaining, extrapolating->get<bool>(), reference};
}

}  // namespace data::race_state
