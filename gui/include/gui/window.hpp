#pragma once
// Window settings (size, position, limits, decorations, icon) and the ids of windows.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "gui/event.hpp"
#include "gui/geometry.hpp"

namespace gui::window {

// A fresh id, unique in the process; opening a window with it names that window.
Id unique_id();

// Where a window opens: chosen by the window system, centred on the display, or at a point.
struct Default {};
struct Centered {};
using Position = std::variant<Default, Centered, Point>;

// A window icon: straight RGBA pixels, row by row.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

enum class IconError { ByteCount };

// The icon from RGBA bytes, whose count must be 4 x width x height; a picture larger than
// 256 pixels a side is kept shrunk by a whole factor to fit.
base::expected<Icon, IconError> icon_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// The icon from an encoded picture (PNG, JPEG, WebP); none when it does not decode.
std::optional<Icon> icon_from_image(std::span<const std::uint8_t> bytes);

struct Settings {
  Size size{1024, 768};
  Position position = Default{};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool minimizable = true;
  // Whether the title bar shows a close button (where the window system lets us hide it).
  bool closable = true;
  // Whether a close request closes the window; when off it arrives as window::CloseRequested.
  bool exit_on_close_request = true;
  std::optional<Icon> icon;
};

}  // namespace gui::window
