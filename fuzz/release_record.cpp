// Reads any text as the release record and compares its version with the running one.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (auto release = data::version::read_latest(text)) (void)data::version::is_newer(*release, "0.1.0");
  (void)data::version::parse_semver(text);
  return 0;
}
