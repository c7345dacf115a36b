// Feeds any bytes to the base64 and UTF-8 helpers and the decimal readers; what decodes must
// encode back to the same text (the URL-safe form must decode alike in the standard one),
// and trimming and quoting must keep valid UTF-8 valid.
#include "base/debug.hpp"
#include "base/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace text = base::text;
  if (const auto bytes = text::base64_decode(input)) {
    if (text::base64_encode(*bytes) != input) std::abort();
  }
  if (const auto bytes = text::base64url_decode(input)) {
    // The same text in the standard alphabet, padded, is canonical too and decodes alike.
    std::string standard(input);
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    standard.append((4 - standard.size() % 4) % 4, '=');
    const auto again = text::base64_decode(standard);
    if (!again || *again != *bytes) std::abort();
  }
  const bool valid = text::is_utf8(input);
  if (valid && !text::is_utf8(text::trim(input))) std::abort();
  if (!text::is_utf8(base::debug::quoted(input))) std::abort();
  if (const auto n = text::parse_u8(input)) {
    const std::string back = std::to_string(*n);
    if (!input.ends_with(back)) std::abort();
  }
  if (const auto n = text::parse_i64(input)) {
    if (text::parse_i64(std::to_string(*n)) != n) std::abort();
  }
  return 0;
}
