#pragma once
// The application's one dark look: the palette, the style functions the views hand to the
// toolkit's widgets, the default style of each widget kind, and team colours from text.

#include <optional>
#include <string_view>

#include "gui/animation.hpp"
#include "gui/style.hpp"

namespace corvane::theme {

struct Theme {
  std::string_view name = "Crv";
  gui::Color primary = gui::Color::rgb8(0xFF, 0xFF, 0xFF);
  gui::Color primary_hover = gui::Color::rgb8(0xF0, 0xF0, 0xF0);
  gui::Color button = gui::Color::rgb8(0x12, 0x12, 0x12);
  gui::Color button_hover = gui::Color::rgb8(0x1E, 0x1E, 0x1E);
  gui::Color background = gui::Color::rgb8(0x12, 0x12, 0x12);
  gui::Color border = gui::Color::rgb8(0x25, 0x25, 0x25);
  gui::Color scroller = gui::Color::rgb8(0x40, 0x40, 0x40);
  gui::Color surface = gui::Color::rgb8(0x1E, 0x1E, 0x1E);
  gui::Color neutral = gui::Color::rgb8(0x3A, 0x3A, 0x3A);
  gui::Color red = gui::Color::rgb8(0xFF, 0x52, 0x52);
  gui::Color green = gui::Color::rgb8(0x19, 0xC3, 0x32);
  gui::Color yellow = gui::Color::rgb8(0xFE, 0xBC, 0x2E);
  gui::Color purple = gui::Color::rgb8(0x76, 0x71, 0xF7);
  gui::Color blue = gui::Color::rgb8(0x4B, 0xA0, 0xFC);
  gui::Color text_red = gui::Color::rgb8(0xFF, 0x52, 0x52);
  gui::Color text_green = gui::Color::rgb8(0x19, 0xC3, 0x32);
  gui::Color text_purple = gui::Color::rgb8(0x76, 0x71, 0xF7);
  gui::Color text = gui::Color::rgb8(0xFF, 0xFF, 0xFF);
  gui::Color text_muted = gui::Color::rgb8(0x88, 0x88, 0x88);
};

// The palette every style reads.
inline constexpr Theme CRV{};

// The toolkit theme of every window: the palette's base colours and the default styles.
gui::Theme app_theme();

gui::container::Style transparent(const gui::Theme&);
gui::container::Style app_background(const gui::Theme&);
gui::container::Style card(const gui::Theme&);
gui::container::Style outlined_container(const gui::Theme&);
gui::container::Style popup(const gui::Theme&);
// The frame of a context menu's entries.
gui::container::Style menu_panel(const gui::Theme&);
// Over the home screen's hero picture: clear at the top, the background colour from 0.8 down.
gui::container::Style hero_gradient(const gui::Theme&);

// A framed button: the hover fill when hovered, the text faded to alpha 0.2 when disabled.
gui::button::Style bordered_button(const gui::Color& text, const gui::Color& background, const gui::Color& hover,
                                   const gui::Color& border, gui::button::Status status);
gui::button::Style tower_button(const gui::Theme&, gui::button::Status status);
gui::button::Style secondary_button(const gui::Theme&, gui::button::Status status);
gui::button::Style primary_button(const gui::Theme&, gui::button::Status status);
gui::button::Style danger_button(const gui::Theme&, gui::button::Status status);
gui::button::Style plain_button(const gui::Theme&, gui::button::Status status);
gui::button::Style text_button(const gui::Theme&, gui::button::Status status);

gui::text_input::Style text_input(const gui::Theme&, gui::text_input::Status status);
gui::progress_bar::Style progress_bar(const gui::Theme&);
gui::scrollable::Style scrollable(const gui::Theme&, gui::scrollable::Status status);
gui::rule::Style rule(const gui::Theme&);
gui::checkbox::Style checkbox(const gui::Theme&, gui::checkbox::Status status);
gui::table::Style table(const gui::Theme&);
gui::text::Style muted_text(const gui::Theme&);
// White at alpha 0.8, for texts over a picture.
gui::text::Style translucent_text(const gui::Theme&);

// The animation of an animated progress bar: from 0, 400 ms, sine ease-out.
gui::Animation scroll_settings();

// A colour from a team-colour text without "#": RRGGBB or RRGGBBAA; none when unreadable.
std::optional<gui::Color> read_hex_color(std::string_view text);
// The same colour, transparent when unreadable.
gui::Color hex_color(std::string_view text);

}  // namespace corvane::theme
