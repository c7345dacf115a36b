#pragma once
// Decoding PNG, JPEG and WebP bytes into straight RGBA pixels, within the size limit of one
// picture, and turning them into the premultiplied layout that renderers draw.

#include <cstdint>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "gui/renderer.hpp"

namespace gui {

struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Whether a picture of this size takes at most 512 MiB of pixels (and is not empty).
bool within_limit(std::uint64_t width, std::uint64_t height);

// Undecodable when the bytes are no picture we can read, TooLarge past the limit.
base::expected<DecodedImage, ImageError> decode_image(std::span<const std::uint8_t> bytes);

// Straight RGBA into premultiplied BGRA words, in place.
void premultiply(std::span<std::uint8_t> pixels);

}  // namespace gui
