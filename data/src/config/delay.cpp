#include "data/config/delay.hpp"

#include <algorithm>

namespace data::config {

std::optional<std::int64_t> parse_delay(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past the bound the value only grows, so stopping there also keeps it from overflowing.
    value = value * 10 + (c - '0');
    if (value > MAX_DELAY) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < MIN_DELAY || value > MAX_DELAY) return std::nullopt;
  return value;
}

std::chrono::seconds bounded_delay(std::int64_t seconds) {
  return std::chrono::seconds(std::clamp(seconds, MIN_DELAY, MAX_DELAY));
}

}  // namespace data::config
