// Checks any token against any key set: the input is the token, a line break, then the
// key set's text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/f1/auth.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::size_t split = input.find('\n');
  const std::string_view token = input.substr(0, split);
  const std::string_view key_set = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  (void)data::f1::auth::check_with_key_set(token, key_set, 1'700'000'000);
  return 0;
}
