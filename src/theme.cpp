/*
 * Turns the constant palette CRV into toolkit styles and reads colours from hexadecimal text.
 * app_theme() copies the base colours into a toolkit theme and registers the default style
 * functions; views can also pass the style functions to single widgets. Those functions read CRV
 * directly and not the theme they are given, so changing a toolkit theme's palette alone does not
 * recolour them. Most framed buttons share bordered_button, and the hexadecimal readers build on
 * each other from digit to pair to colour.
 */
#include "src/theme.hpp"

#include <algorithm>
#include <numbers>
#include <optional>
#include <string>

namespace corvane::theme {

namespace {

using gui::Border;
namespace button = gui::button;

constexpr float DISABLED_ALPHA = 0.2f;

// Marks disabled content by its alpha alone: white text stays white but at 0.2.
gui::Color faded(gui::Color c) { return c.with_alpha(DISABLED_ALPHA); }

// Accepts both letter cases, so 'b' and 'B' both give 11; other characters give none, which the
// callers pass on as unreadable.
std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Two characters as an unsigned hexadecimal number; a leading "+" is allowed.
std::optional<int> hex_pair(char a, char b) {
  // The sign takes the place of the high digit: "+f" is 15, while "++" is unreadable.
  if (a == '+') return hex_digit(b);
  auto high = hex_digit(a), low = hex_digit(b);
  if (!high || !low) return std::nullopt;
  // For example "7F" is 7 * 16 + 15 = 127, so a pair stays within 0..255.
  return *high * 16 + *low;
}

}  // namespace

// A new palette colour reaches the toolkit only if it is copied here or read by one of the style
// functions.
gui::Theme app_theme() {
  gui::Theme t;
  t.name = std::string(CRV.name);
  t.palette.background = CRV.background;
  t.palette.text = CRV.text;
  t.palette.primary = CRV.primary;
  t.palette.surface = CRV.surface;
  t.palette.border = CRV.border;
  t.palette.muted = CRV.text_muted;
  // The same purple that text_input() sets for its own selection; change both together to keep
  // them alike.
  t.palette.selection = CRV.purple;
  t.palette.scroller = CRV.scroller;
  t.defaults.container = transparent;
  t.defaults.button = tower_button;
  t.defaults.text_input = text_input;
  t.defaults.progress_bar = progress_bar;
  t.defaults.scrollable = scrollable;
  t.defaults.rule = rule;
  t.defaults.checkbox = checkbox;
  t.defaults.table = table;
  // The default text style sets no field; muted or translucent text has to be asked for with its
  // own style function.
  t.defaults.text = [](const gui::Theme&) { return gui::text::Style{}; };
  return t;
}

gui::container::Style transparent(const gui::Theme&) { return {}; }

gui::container::Style app_background(const gui::Theme&) {
  return {.text_color = CRV.text, .background = CRV.background};
}

// Set apart by its fill alone: the border has width 0 and serves for the corner radius of 8.
// outlined_container() is the reverse, a frame without a fill.
gui::container::Style card(const gui::Theme&) {
  return {.text_color = CRV.text, .background = CRV.surface, .border = Border{gui::transparent, 0, 8}};
}

gui::container::Style outlined_container(const gui::Theme&) {
  return {.text_color = CRV.text, .background = std::nullopt, .border = Border{CRV.border, 1.5f, 8}};
}

gui::container::Style popup(const gui::Theme&) {
  return {.text_color = std::nullopt, .background = CRV.background, .border = Border{CRV.border, 1.5f, 8}};
}

gui::container::Style menu_panel(const gui::Theme& t) { return popup(t); }

// The clear stop is the background colour at alpha 0, not another transparent colour, so both ends
// of the fade share one tint.
gui::container::Style hero_gradient(const gui::Theme&) {
  // Top to bottom; the clear stop lets the picture show above the texts.
  gui::Gradient gradient{std::numbers::pi_v<float> / 2,
                         {{0, CRV.background.with_alpha(0)}, {0.8f, CRV.background}}};
  return {.text_color = std::nullopt, .background = std::move(gradient)};
}

// Status is a single value, so the hover fill and the faded text never occur together. The frame
// stays the same in every status, and Active and Pressed look alike.
button::Style bordered_button(const gui::Color& text, const gui::Color& background, const gui::Color& hover,
                              const gui::Color& border, button::Status status) {
  return {
      .background = status == button::Status::Hovered ? hover : background,
      .text_color = status == button::Status::Disabled ? faded(text) : text,
      .border = Border{border, 1.5f, 8},
  };
}

button::Style tower_button(const gui::Theme&, button::Status status) {
  return bordered_button(CRV.text, CRV.button, CRV.button_hover, CRV.border, status);
}

// The hover fill would multiply an opaque alpha to 1.1; alpha stays within 0..1.
button::Style secondary_button(const gui::Theme&, button::Status status) {
  return bordered_button(CRV.text, CRV.surface, CRV.surface.with_alpha(std::min(1.0f, CRV.surface.a * 1.1f)),
                         CRV.border, status);
}

button::Style primary_button(const gui::Theme&, button::Status status) {
  return bordered_button(gui::black, CRV.primary, CRV.primary_hover, CRV.border, status);
}

button::Style danger_button(const gui::Theme&, button::Status status) {
  // Hovering lowers the red's alpha to nine tenths, letting a little of what lies behind show
  // through.
  return bordered_button(gui::white, CRV.red, CRV.red.scale_alpha(0.9f), gui::transparent, status);
}

button::Style plain_button(const gui::Theme&, button::Status status) {
  switch (status) {
    case button::Status::Hovered:
      return {.background = CRV.button_hover, .text_color = gui::black, .border = Border{gui::transparent, 0, 8}};
    case button::Status::Disabled:
      return {.background = gui::transparent, .text_color = faded(CRV.text)};
    // Both resting and pressed buttons take the return below the switch.
    case button::Status::Active:
    case button::Status::Pressed: break;
  }
  return {.background = gui::transparent, .text_color = gui::black, .border = Border{gui::transparent, 0, 8}};
}

button::Style text_button(const gui::Theme&, button::Status status) {
  return {.background = gui::transparent, .text_color = status == button::Status::Disabled ? faded(CRV.text) : CRV.text};
}

// Disabled swaps the fill for the window's background colour and fades the placeholder; text
// already entered keeps its full colour. The other statuses share one look.
gui::text_input::Style text_input(const gui::Theme&, gui::text_input::Status status) {
  const bool disabled = status == gui::text_input::Status::Disabled;
  return {
      .background = disabled ? CRV.background : CRV.surface,
      .border = Border{gui::transparent, 0, 8},
      .icon = CRV.text,
      .placeholder = disabled ? faded(CRV.text_muted) : CRV.text_muted,
      .value = CRV.text,
      .selection = CRV.purple,
  };
}

gui::progress_bar::Style progress_bar(const gui::Theme&) {
  return {.background = CRV.surface, .bar = CRV.text, .border = Border{gui::transparent, 0, 100}};
}

// The status is ignored, so the scroller looks the same whether idle, hovered or dragged.
gui::scrollable::Style scrollable(const gui::Theme&, gui::scrollable::Status) {
  gui::scrollable::Style s;
  s.container.border = Border{gui::transparent, 1, 8};
  s.vertical_rail.scroller = {CRV.scroller, Border{gui::transparent, 0, 8}};
  // Copied after the vertical scroller is set, so both rails match; a later change to the vertical
  // rail would not carry over.
  s.horizontal_rail = s.vertical_rail;
  s.auto_scroll = {
      .background = CRV.background.scale_alpha(0.9f),
      .border = Border{CRV.text.scale_alpha(0.8f), 1, 4294967296.0f},
      .shadow = gui::Shadow{gui::black.with_alpha(0.7f), {0, 0}, 2},
      .icon = CRV.text.scale_alpha(0.8f),
  };
  return s;
}

gui::rule::Style rule(const gui::Theme&) { return {.color = CRV.surface, .radius = 0}; }

gui::checkbox::Style checkbox(const gui::Theme&, gui::checkbox::Status) {
  return {.background = CRV.surface, .icon = CRV.text, .border = Border{CRV.text, 1, 8}, .text_color = CRV.text};
}

gui::table::Style table(const gui::Theme&) { return {.row_separator = CRV.border, .column_separator = CRV.border}; }

gui::text::Style muted_text(const gui::Theme&) { return {.color = CRV.text_muted}; }

gui::text::Style translucent_text(const gui::Theme&) { return {.color = gui::white.with_alpha(0.8f)}; }

gui::Animation scroll_settings() {
  gui::Animation a(0);
  a.duration(std::chrono::milliseconds(400)).easing(gui::Easing::EaseOutSine).delay(std::chrono::milliseconds(0));
  return a;
}

// "FF5252" gives red 255 / 255 = 1 and green and blue 82 / 255, about 0.32, at alpha 1. A text
// that brings its own "#" is unreadable, because one is put in front here.
std::optional<gui::Color> read_hex_color(std::string_view text) {
  const std::string hex = "#" + std::string(text);
  // The lengths count the added "#": six or eight characters of input pass, and this check keeps
  // the fixed indexes below in range.
  if (hex.size() != 7 && hex.size() != 9) return std::nullopt;
  const auto r = hex_pair(hex[1], hex[2]), g = hex_pair(hex[3], hex[4]), b = hex_pair(hex[5], hex[6]);
  if (!r || !g || !b) return std::nullopt;
  float alpha = 1;
  // The alpha pair does not decide success: "FF525280" has alpha 128 / 255, about 0.5, while an
  // unreadable pair leaves the colour opaque.
  if (hex.size() == 9)
    if (auto a = hex_pair(hex[7], hex[8])) alpha = float(*a) / 255;
  return gui::Color{float(*r) / 255, float(*g) / 255, float(*b) / 255, alpha};
}

gui::Color hex_color(std::string_view text) { return read_hex_color(text).value_or(gui::transparent); }

}  // namespace corvane::theme
