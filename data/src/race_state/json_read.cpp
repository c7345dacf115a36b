/*
 * Typed lookups in a JSON tree that answer a null parent, an absent key and a wrong type alike,
 * with null, none or false. This lets callers chain them and test only the end result. Returned
 * pointers lead into the caller's document and last only while it lives unchanged.
 */
#include "data/race_state/json_read.hpp"

#include "base/text.hpp"

namespace data::race_state::json_read {

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) {
    return nullptr;
  }
  // Searching the underlying map leaves the document untouched and makes an absent key an ordinary
  // result.
  const auto& members = value.get_ref<const nlohmann::json::object_t&>();
  auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
  return value ? member(*value, key) : nullptr;
}

const nlohmann::json* object_member(const nlohmann::json* value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  return found && found->is_object() ? found : nullptr;
}

const std::string* string_member(const nlohmann::json* value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

const nlohmann::json* array_member(const nlohmann::json* value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  return found && found->is_array() ? found : nullptr;
}

// Only a JSON boolean counts: 1 and "true" both give false.
bool is_true(const nlohmann::json* value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  return found && found->is_boolean() && found->get<bool>();
}

// Integers may be stored as signed or unsigned, so both forms are read. With a max of 255, the
// values 256, -1 and 3.0 all give none.
std::optional<std::uint64_t> non_negative(const nlohmann::json* value, std::uint64_t max) {
  if (!value) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  if (value->is_number_unsigned()) {
    number = value->get<std::uint64_t>();
  } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value->get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  if (number > max) {
    return std::nullopt;
  }
  return number;
}

// The number must be held as text: "7" can be read, a bare 7 gives none.
std::optional<std::uint8_t> decimal_u8(const nlohmann::json* value) {
  if (!value || !value->is_string()) {
    return std::nullopt;
  }
  return base::text::parse_u8(value->get_ref<const std::string&>());
}

}  // namespace data::race_state::json_read
