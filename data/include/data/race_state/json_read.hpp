#pragma once
// Lenient reads of the merged topic JSON for the derived views: a wrong shape gives none.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace data::race_state::json_read {

// The member `key` of `value` when `value` is an object holding it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);
const nlohmann::json* member(const nlohmann::json* value, std::string_view key);

// The member `key` when it is an object / a string / an array.
const nlohmann::json* object_member(const nlohmann::json* value, std::string_view key);
const std::string* string_member(const nlohmann::json* value, std::string_view key);
const nlohmann::json* array_member(const nlohmann::json* value, std::string_view key);

// Whether the member `key` is the JSON value true.
bool is_true(const nlohmann::json* value, std::string_view key);

// A JSON integer from 0 up (not a float) that fits `T`; anything else gives none.
std::optional<std::uint64_t> non_negative(const nlohmann::json* value, std::uint64_t max);
template <typename T>
std::optional<T> unsigned_integer(const nlohmann::json* value) {
  auto number = non_negative(value, std::numeric_limits<T>::max());
  return number ? std::optional<T>(static_cast<T>(*number)) : std::nullopt;
}

// A JSON string holding decimal text to u8 (racing numbers, positions, status codes).
std::optional<std::uint8_t> decimal_u8(const nlohmann::json* value);

}  // namespace data::race_state::json_read
