#include "src/window/settings.hpp"

#include <cstddef>
#include <limits>
#include <vector>

// The decoder itself is compiled once, in the toolkit.
#include <stb/stb_image.h>

extern "C" {
extern const std::uint8_t corvane_window_icon_start[], corvane_window_icon_end[];
}

namespace corvane::window {

namespace {
// The decoder's memory limit for one decoded picture.
constexpr std::size_t max_decoded_bytes = std::size_t(512) << 20;
}  // namespace

std::optional<gui::window::Icon> icon_from_png(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > std::size_t(std::numeric_limits<int>::max())) return std::nullopt;
  const auto* bytes = reinterpret_cast<const stbi_uc*>(png.data());
  const int length = int(png.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels) || width <= 0 || height <= 0)
    return std::nullopt;
  if (std::size_t(width) * std::size_t(height) * 4 > max_decoded_bytes) return std::nullopt;
  stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
  if (!pixels) return std::nullopt;
  std::vector<std::uint8_t> rgba(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
  stbi_image_free(pixels);
  auto icon = gui::window::icon_from_rgba(std::move(rgba), std::uint32_t(width), std::uint32_t(height));
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

gui::window::Settings settings() {
  // The picture is fixed, so it is decoded once for every window.
  static const std::optional<gui::window::Icon> icon =
      icon_from_png(std::span<const std::uint8_t>(corvane_window_icon_start, corvane_window_icon_end));
  gui::window::Settings s;
  s.icon = icon;
  return s;
}

}  // namespace corvane::window
