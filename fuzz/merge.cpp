// Merges two JSON documents cut from the input at its first zero byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "data/race_state/merge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::size_t cut = input.find('\0');
  auto target = base::json::parse(input.substr(0, cut));
  auto update = base::json::parse(cut == std::string_view::npos ? "{}" : input.substr(cut + 1));
  if (target && update) {
    data::race_state::merge(*target, *update);
    data::race_state::merge(*target, *update);
  }
  return 0;
}
