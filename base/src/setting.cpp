/*
 * Reads settings from environment variables named by a fixed prefix plus the upper-cased setting
 * name; integers go through the text lookup, so an unset and an empty variable both give the
 * caller's fallback.
 */
#include "base/setting.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace base::setting {

std::string variable(std::string_view name) {
  std::string out = "CORVANE_";
  for (char c : name) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string text(std::string_view name, std::string_view fallback) {
  const char* value = std::getenv(variable(name).c_str());
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

std::int64_t integer(std::string_view name, std::int64_t fallback) {
  std::string value = text(name, "");
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  // Requiring the whole text to parse makes "12x" give the fallback, not 12.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return fallback;
  return out;
}

}  // namespace base::setting
