/*
 * Makes images from encoded bytes or raw RGBA, premultiplying both before the constructor stores
 * them under a new id, and makes circular paths. Failures come back as error values.
 */
#include "gui/renderer.hpp"

#include <numbers>

#include "image_decode.hpp"

namespace gui {

namespace {
std::uint64_t next_image_id() {
  // Atomic, so images may be made on several threads; the first id is 1.
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}
}  // namespace

Image::Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels)
    : id_(next_image_id()),
      width_(width),
      height_(height),
      pixels_(std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))) {}

base::expected<Image, ImageError> Image::from_bytes(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_image(bytes);
  if (!decoded) return base::unexpected(decoded.error());
  premultiply(decoded->rgba);
  return Image(decoded->width, decoded->height, std::move(decoded->rgba));
}

base::expected<Image, ImageError> Image::from_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba) {
  // A zero side is reported as a wrong byte count, not as too large.
  if (!within_limit(width, height)) return base::unexpected(width && height ? ImageError::TooLarge : ImageError::ByteCount);
  // The product is widened to 64 bits first: 40000 by 40000 by 4 would overflow 32.
  if (rgba.size() != std::uint64_t(width) * height * 4) return base::unexpected(ImageError::ByteCount);
  std::vector<std::uint8_t> pixels(rgba.begin(), rgba.end());
  premultiply(pixels);
  return Image(width, height, std::move(pixels));
}

Path Path::circle(Point center, float radius) {
  Path p;
  p.arc(center, radius, 0, 2 * std::numbers::pi_v<float>).close();
  return p;
}

}  // namespace gui
