#pragma once
// Style records and statuses of the built-in widgets, and the theme that supplies defaults.

#include <functional>
#include <optional>
#include <string>

#include "gui/renderer.hpp"

namespace gui {

struct Theme;

namespace container {
struct Style {
  std::optional<Color> text_color;
  std::optional<Background> background;
  Border border{};
  Shadow shadow{};
  bool snap = true;
};
using StyleFn = std::function<Style(const Theme&)>;
}  // namespace container

namespace button {
enum class Status { Active, Hovered, Pressed, Disabled };
struct Style {
  std::optional<Background> background;
  Color text_color = white;
  Border border{};
  Shadow shadow{};
  bool snap = true;
};
using StyleFn = std::function<Style(const Theme&, Status)>;
}  // namespace button

namespace text_input {
enum class Status { Active, Hovered, Focused, Disabled };
struct Style {
  Background background = Color{};
  Border border{};
  Color icon = white;
  Color placeholder = white;
  Color value = white;
  Color selection = white;
};
using StyleFn = std::function<Style(const Theme&, Status)>;
}  // namespace text_input

namespace progress_bar {
struct Style {
  Background background = Color{};
  Background bar = Color{};
  Border border{};
};
using StyleFn = std::function<Style(const Theme&)>;
}  // namespace progress_bar

namespace scrollable {
enum class Status { Active, Hovered, Dragged, Disabled };
struct Scroller {
  Background background = Color{};
  Border border{};
};
struct Rail {
  std::optional<Background> background;
  Border border{};
  Scroller scroller{};
};
struct AutoScroll {
  Background background = Color{};
  Border border{};
  Shadow shadow{};
  Color icon = white;
};
struct Style {
  container::Style container{};
  Rail vertical_rail{};
  Rail horizontal_rail{};
  std::optional<Background> gap;
  AutoScroll auto_scroll{};
};
using StyleFn = std::function<Style(const Theme&, Status)>;
}  // namespace scrollable

namespace rule {
// How much of the rule's length is painted.
struct FillMode {
  enum class Kind { Full, Percent, Padded };
  Kind kind = Kind::Full;
  float value = 0;
};
struct Style {
  Color color = white;
  Radius radius{};
  FillMode fill_mode{};
  bool snap = true;
};
using StyleFn = std::function<Style(const Theme&)>;
}  // namespace rule

namespace checkbox {
enum class Status { Active, Hovered, Disabled };
struct Style {
  Background background = Color{};
  Color icon = white;  // the check mark
  Border border{};
  std::optional<Color> text_color;  // the label; absent = inherit
};
using StyleFn = std::function<Style(const Theme&, Status)>;
}  // namespace checkbox

namespace table {
// The lines between rows and between columns.
struct Style {
  Background row_separator = Color{};
  Background column_separator = Color{};
};
using StyleFn = std::function<Style(const Theme&)>;
}  // namespace table

namespace text {
struct Style {
  std::optional<Color> color;
};
using StyleFn = std::function<Style(const Theme&)>;
}  // namespace text

struct Palette {
  Color background = Color::rgb8(0x12, 0x12, 0x12);
  Color text = white;
  Color primary = Color::rgb8(0x4B, 0xA0, 0xFC);
  Color surface = Color::rgb8(0x1E, 0x1E, 0x1E);
  Color border = Color::rgb8(0x25, 0x25, 0x25);
  Color muted = Color::rgb8(0x88, 0x88, 0x88);
  Color selection = Color::rgb8(0x76, 0x71, 0xF7);
  Color scroller = Color::rgb8(0x40, 0x40, 0x40);
};

// The default style of each widget kind, used where a widget is built without one.
struct Defaults {
  container::StyleFn container;
  button::StyleFn button;
  text_input::StyleFn text_input;
  progress_bar::StyleFn progress_bar;
  scrollable::StyleFn scrollable;
  rule::StyleFn rule;
  text::StyleFn text;
  checkbox::StyleFn checkbox;
  table::StyleFn table;
};

// Built from the palette.
Defaults palette_defaults();

// A window's theme: a name, a palette and the default styles.
struct Theme {
  std::string name = "Dark";
  Palette palette{};
  Defaults defaults = palette_defaults();
};

// What a parent passes down while drawing: the inherited text colour.
struct Style {
  Color text_color = white;
};

}  // namespace gui
