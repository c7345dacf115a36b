#pragma once
// Decoding PNG, JPEG and WebP bytes into straight RGBA pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gui {

struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// None when the bytes are no image we can read, or when the decoded pixels would take more
// than 512 MiB.
std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace gui
