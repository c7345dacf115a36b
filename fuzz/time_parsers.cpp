// Feeds any bytes to the date and time parsers; what parses must format back to the same value.
#include "base/time.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace t = base::time;
  if (const auto utc = t::parse_rfc3339(text)) {
    const auto again = t::parse_rfc3339(t::format_rfc3339(*utc, 9, t::Offset::Numeric));
    if (!again || *again != *utc) std::abort();
  }
  if (const auto naive = t::parse_naive(text)) {
    if (t::debug_string(*naive) != text) std::abort();
  }
  if (const auto elapsed = t::parse_elapsed(text)) {
    if (elapsed->hour() > 23) std::abort();
  }
  return 0;
}
