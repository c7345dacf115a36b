#include "src/window/settings.hpp"

#include <cstdint>
#include <optional>
#include <span>

extern "C" {
extern const std::uint8_t corvane_window_icon_start[], corvane_window_icon_end[];
}

namespace corvane::window {

gui::window::Settings settings() {
  // The picture is fixed, so it is decoded once for every window.
  static const std::optional<gui::window::Icon> icon =
      gui::window::icon_from_image(std::span<const std::uint8_t>(corvane_window_icon_start, corvane_window_icon_end));
  gui::window::Settings s;
  s.icon = icon;
  return s;
}

}  // namespace corvane::window
