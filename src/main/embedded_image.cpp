#include "src/main/embedded_image.hpp"

#include <cstdint>
#include <vector>

extern "C" {
extern const std::uint8_t corvane_welcome_image_start[], corvane_welcome_image_end[];
}

namespace corvane::main {

gui::Image embedded_image() {
  return gui::Image::from_bytes(std::vector<std::uint8_t>(corvane_welcome_image_start, corvane_welcome_image_end));
}

}  // namespace corvane::main
