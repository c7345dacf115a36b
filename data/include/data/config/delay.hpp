#pragma once
// The bounds of the live-timing delay and its window: the one strict text form that the
// dashboard's delay field and the settings accept, and the limit a dashboard applies to
// values read from an older config.json.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace data::config {

// Whole seconds, both ends included.
inline constexpr std::int64_t MIN_DELAY = 0;
inline constexpr std::int64_t MAX_DELAY = 3600;

// The whole text as a delay: one optional leading "+" or "-", then ASCII digits (leading
// zeros allowed) and nothing else, with a value within MIN_DELAY..MAX_DELAY; none otherwise.
std::optional<std::int64_t> parse_delay(std::string_view text);

// `seconds` moved into MIN_DELAY..MAX_DELAY.
std::chrono::seconds bounded_delay(std::int64_t seconds);

}  // namespace data::config
