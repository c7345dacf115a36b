#pragma once
// Settings: a built-in default that the environment variable CORVANE_<NAME> overrides.

#include <cstdint>
#include <string>
#include <string_view>

namespace base::setting {

// The variable's name for a setting: "ca_file" -> "CORVANE_CA_FILE".
std::string variable(std::string_view name);

// The variable's value when it is set and not empty, else `fallback`.
std::string text(std::string_view name, std::string_view fallback);

// The variable read as a decimal integer; unset, empty or malformed gives `fallback`.
std::int64_t integer(std::string_view name, std::int64_t fallback);

}  // namespace base::setting
