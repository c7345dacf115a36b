// Reads the configuration record from any text; a record that reads must write and read back
// to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/record.hpp"
#include "data/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  auto config = base::record::read<data::config::Config>(input);
  if (config) {
    auto again = base::record::read<data::config::Config>(base::record::write(*config));
    if (!again || base::record::write(*again) != base::record::write(*config)) std::abort();
  }
  return 0;
}
