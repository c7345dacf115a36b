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
constexpr std::size_t MAX_DECODED_BYTES = std::size_t(512) << 20;

bool fits(int w, int h) { return w > 0 && h > 0 && std::size_t(w) * std::size_t(h) * 4 <= MAX_DECODED_BYTES; }
}  // namespace

std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<int>::max())) return std::nullopt;
  DecodedImage out;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || !fits(w, h)) return std::nullopt;
    std::uint8_t* px = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!px) return std::nullopt;
    out.width = std::uint32_t(w);
    out.height = std::uint32_t(h);
    out.rgba.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
    WebPFree(px);
    return out;
  }
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels) || !fits(w, h)) return std::nullopt;
  stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
  if (!px) return std::nullopt;
  out.width = std::uint32_t(w);
  out.height = std::uint32_t(h);
  out.rgba.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(px);
  return out;
}

}  // namespace gui
