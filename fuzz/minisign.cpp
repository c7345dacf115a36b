// Decodes any text as a minisign signature field and as a minisign public key.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/version/update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  (void)data::version::update::decode_signature(text);
  (void)data::version::update::decode_public_key(text);
  return 0;
}
