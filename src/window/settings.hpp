#pragma once
// The window settings every window of the application is opened from: the toolkit's
// defaults with the program's icon.

#include <cstdint>
#include <optional>
#include <span>

#include "gui/window.hpp"

namespace corvane::window {

// The toolkit's default settings with the embedded icon (none when it cannot be decoded).
gui::window::Settings settings();

// The icon decoded from PNG bytes, or none when they are not a picture that fits.
std::optional<gui::window::Icon> icon_from_png(std::span<const std::uint8_t> png);

}  // namespace corvane::window
