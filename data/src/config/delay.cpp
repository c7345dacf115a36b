/*
 * Keeps a delay in seconds between MIN_DELAY and MAX_DELAY, both included: text outside the range
 * is refused, while a number outside it moves to the nearer end.
 */
#include "data/config/delay.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace data::config {

std::optional<std::int64_t> parse_delay(std::string_view text) {
  auto value = base::text::parse_i64(text);
  if (!value || *value < MIN_DELAY || *value > MAX_DELAY) return std::nullopt;
  return value;
}

std::chrono::seconds bounded_delay(std::int64_t seconds) {
  return std::chrono::seconds(std::clamp(seconds, MIN_DELAY, MAX_DELAY));
}

}  // namespace data::config
