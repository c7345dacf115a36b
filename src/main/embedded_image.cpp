#include "src/main/embedded_image.hpp"

#include <cstdint>
#include <span>

#include "base/log.hpp"

extern "C" {
extern const std::uint8_t corvane_welcome_image_start[], corvane_welcome_image_end[];
}

namespace corvane::main {

gui::Image embedded_image() {
  auto picture = gui::Image::from_bytes(std::span<const std::uint8_t>(corvane_welcome_image_start, corvane_welcome_image_end));
  if (picture) return std::move(*picture);
  // The picture is built with the program; should it not decode, a see-through pixel stands in.
  CORVANE_ERROR("corvane", "embedded picture does not decode: {}", gui::error_text(picture.error()));
  return std::move(*gui::Image::from_rgba(1, 1, std::vector<std::uint8_t>(4, 0)));
}

}  // namespace corvane::main
