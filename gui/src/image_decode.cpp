/*
 * Decodes in two stages: the header alone gives the dimensions, which are checked against the
 * limit before the full decode allocates any pixels. WebP is recognised by its signature and
 * everything else goes to stb_image; both paths copy the pixels into the result and free the
 * decoder's buffer.
 */
#include "image_decode.hpp"

#include <webp/decode.h>

#include <cstring>
#include <limits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace gui {

namespace {
// The most memory one decoded picture may take.
constexpr std::uint64_t MAX_DECODED_BYTES = std::uint64_t(512) << 20;
}  // namespace

bool within_limit(std::uint64_t width, std::uint64_t height) {
  // Bounding each side first keeps the product within 64 bits, at most 2^29 * 2^29 * 4 = 2^60. A
  // 16384 x 8192 picture takes exactly 512 MiB and passes.
  return width > 0 && height > 0 && width <= MAX_DECODED_BYTES && height <= MAX_DECODED_BYTES &&
         width * height * 4 <= MAX_DECODED_BYTES;
}

base::expected<DecodedImage, ImageError> decode_image(std::span<const std::uint8_t> bytes) {
  // stb_image takes the length as an int, so larger input is refused before the casts below.
  if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<int>::max()))
    return base::unexpected(ImageError::Undecodable);
  DecodedImage out;
  int w = 0, h = 0;
  // In a RIFF container bytes 4 to 7 hold a size, so the format name starts at byte 8.
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return base::unexpected(ImageError::Undecodable);
    if (!within_limit(std::uint64_t(w), std::uint64_t(h))) return base::unexpected(ImageError::TooLarge);
    std::uint8_t* px = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!px) return base::unexpected(ImageError::Undecodable);
    out.rgba.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
    WebPFree(px);
  } else {
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels))
      return base::unexpected(ImageError::Undecodable);
    if (!within_limit(std::uint64_t(w), std::uint64_t(h))) return base::unexpected(ImageError::TooLarge);
    stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!px) return base::unexpected(ImageError::Undecodable);
    out.rgba.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(px);
  }
  out.width = std::uint32_t(w);
  out.height = std::uint32_t(h);
  return out;
}

void premultiply(std::span<std::uint8_t> pixels) {
  // A trailing group of fewer than four bytes is left untouched.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::uint8_t* p = &pixels[i];
    const std::uint32_t a = p[3];
    // Adding 127 rounds to nearest: 101 at alpha 128 gives (12928 + 127) / 255 = 51, where plain
    // division gives 50. Alpha 255 leaves the colour unchanged.
    const auto scaled = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    const std::uint32_t word = a << 24 | scaled(p[0]) << 16 | scaled(p[1]) << 8 | scaled(p[2]);
    std::memcpy(p, &word, 4);
  }
}

}  // namespace gui
