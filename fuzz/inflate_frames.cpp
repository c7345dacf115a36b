// Decodes the input as a compressed payload of both kinds, given as base64 text and as
// raw deflate bytes wrapped in base64.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "data/race_state/inflate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  using data::race_state::CompressedKind;
  for (const auto& text : {input, base::text::base64_encode(input)}) {
    if (!base::text::is_utf8(text)) {
      continue;
    }
    const nlohmann::json payload = text;
    (void)data::race_state::inflate_frames(payload, CompressedKind::CarData);
    (void)data::race_state::inflate_frames(payload, CompressedKind::Position);
  }
  return 0;
}
