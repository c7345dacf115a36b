#pragma once
// Decoding PNG, JPEG and WebP bytes into straight RGBA pixels.

#include <cstdint>
#include <optional>
#include <vector>

namespace gui {

struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// None when the bytes are no image we can read.
std::optional<DecodedImage> decode_image(const std::vector<std::uint8_t>& bytes);

}  // namespace gui
