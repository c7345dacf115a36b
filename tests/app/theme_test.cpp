/*
 * Calls the theme's colour parser and style functions directly, without building or drawing a
 * widget. Most styles are asked for once per status and compared with their Active result, so a
 * test says which parts may change with the status. Checks against the CRV palette then pin the
 * actual colours, which comparing statuses alone would not do.
 */
#include <gtest/gtest.h>

#include "src/theme.hpp"

namespace {

namespace theme = corvane::theme;
using gui::button::Status;

// An unreadable team colour is opaque white, so the driver stays visible.
TEST(Theme, HexColor) {
  struct Case {
    const char* text;
    gui::Color expected;
  };
  // Divides by 255 just as the expected alpha below does, since the colours are compared for
  // equality.
  const gui::Color team{0x36 / 255.0f, 0x71 / 255.0f, 0xC6 / 255.0f, 1};
  // Six hex digits give the colour and two more the alpha, so "80" means 128 / 255, about 0.5. An
  // unreadable alpha leaves the colour opaque, while a wrong length or an unreadable colour pair
  // gives white. A plus sign passes as part of a pair: "+F" reads as 15. Lengths are in bytes, so
  // two accented letters and "12" make six, and that literal is split because the digits would
  // otherwise extend the hex escape.
  const Case cases[] = {
      {"3671C6", team},
      {"3671c6", team},
      {"3671C680", team.with_alpha(0x80 / 255.0f)},
      {"3671C6ZZ", team},
      {"#3671C6", gui::white},
      {"", gui::white},
      {"3671C", gui::white},
      {"3671C6F", gui::white},
      {"3671CZ", gui::white},
      {"+F71C6", {0x0F / 255.0f, 0x71 / 255.0f, 0xC6 / 255.0f, 1}},
      {"\xC3\xA9\xC3\xA9" "12", gui::white},
      {"3671C6\xC3\xA9", team},
  };
  for (const auto& c : cases) {
    // Names the failing row by its input text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(theme::hex_color(c.text), c.expected);
  }
}

TEST(Theme, BorderedButtonsByStatus) {
  const gui::Theme t = theme::app_theme();
  for (auto style : {theme::tower_button, theme::secondary_button, theme::primary_button, theme::danger_button}) {
    const auto active = style(t, Status::Active);
    const auto pressed = style(t, Status::Pressed);
    const auto hovered = style(t, Status::Hovered);
    const auto disabled = style(t, Status::Disabled);
    EXPECT_EQ(pressed.background, active.background);
    EXPECT_EQ(pressed.text_color, active.text_color);
    EXPECT_EQ(active.border.width, 1.5f);
    EXPECT_EQ(active.border.radius, gui::Radius(8));
    // Disabling fades the text alone; background and border stay as they are when active.
    EXPECT_EQ(disabled.background, active.background);
    EXPECT_EQ(disabled.border, active.border);
    EXPECT_EQ(disabled.text_color, active.text_color.with_alpha(0.2f));
    EXPECT_EQ(hovered.text_color, active.text_color);
    // Needs the hovered background to be set and to be a plain colour; std::get throws for a
    // gradient. The bound catches a hover style that raises the alpha past fully opaque.
    EXPECT_LE(std::get<gui::Color>(*hovered.background).a, 1.0f);
  }
  // The loop only compares statuses with each other, so these two lines tie the styles to real
  // colours.
  EXPECT_EQ(theme::tower_button(t, Status::Hovered).background, gui::Background(theme::CRV.button_hover));
  EXPECT_EQ(theme::primary_button(t, Status::Active).text_color, gui::black);
}

TEST(Theme, PlainAndTextButtons) {
  const gui::Theme t = theme::app_theme();
  EXPECT_EQ(theme::plain_button(t, Status::Active).border.radius, gui::Radius(8));
  EXPECT_EQ(theme::plain_button(t, Status::Hovered).background, gui::Background(theme::CRV.button_hover));
  const auto disabled = theme::plain_button(t, Status::Disabled);
  // Unlike the bordered buttons, a plain button loses its rounded corners when disabled: the
  // radius goes from 8 to 0.
  EXPECT_EQ(disabled.border.radius, gui::Radius(0));
  EXPECT_EQ(disabled.text_color, theme::CRV.text.with_alpha(0.2f));
  EXPECT_EQ(theme::text_button(t, Status::Hovered).text_color, theme::CRV.text);
  EXPECT_EQ(theme::text_button(t, Status::Disabled).text_color, theme::CRV.text.with_alpha(0.2f));
}

TEST(Theme, TextInputChangesOnlyWhenDisabled) {
  using gui::text_input::Status;
  const gui::Theme t = theme::app_theme();
  const auto active = theme::text_input(t, Status::Active);
  // Hover and focus leave the background and the placeholder as they are.
  for (auto s : {Status::Hovered, Status::Focused}) {
    const auto other = theme::text_input(t, s);
    EXPECT_EQ(other.background, active.background);
    EXPECT_EQ(other.placeholder, active.placeholder);
  }
  const auto disabled = theme::text_input(t, Status::Disabled);
  EXPECT_EQ(disabled.background, gui::Background(theme::CRV.background));
  EXPECT_EQ(disabled.placeholder, theme::CRV.text_muted.with_alpha(0.2f));
  // The typed value keeps its colour even when disabled; it is the placeholder that fades.
  EXPECT_EQ(disabled.value, active.value);
}

TEST(Theme, ScrollableIsTheSameForEveryStatus) {
  using gui::scrollable::Status;
  const gui::Theme t = theme::app_theme();
  const auto active = theme::scrollable(t, Status::Active);
  // Takes one property from each of the rail, the auto-scroll mark and the container, so a status
  // that changed one of those would show.
  for (auto s : {Status::Hovered, Status::Dragged, Status::Disabled}) {
    const auto other = theme::scrollable(t, s);
    EXPECT_EQ(other.vertical_rail.scroller.background, active.vertical_rail.scroller.background);
    EXPECT_EQ(other.auto_scroll.border, active.auto_scroll.border);
    EXPECT_EQ(other.container.border, active.container.border);
  }
  EXPECT_EQ(active.vertical_rail.scroller.background, gui::Background(theme::CRV.scroller));
  EXPECT_EQ(active.auto_scroll.icon, theme::CRV.text.scale_alpha(0.8f));
}

TEST(Theme, CheckboxIsTheSameForEveryStatusAndTablesUseTheBorderColour) {
  using gui::checkbox::Status;
  const gui::Theme t = theme::app_theme();
  for (auto s : {Status::Active, Status::Hovered, Status::Disabled}) {
    // The theme's default is the checkbox style itself.
    const auto style = t.defaults.checkbox(t, s);
    // The style is reached through the theme's defaults, so these checks also fail if app_theme
    // stops installing it.
    EXPECT_EQ(style.background, gui::Background(theme::CRV.surface));
    EXPECT_EQ(style.icon, theme::CRV.text);
    EXPECT_EQ(style.border, (gui::Border{theme::CRV.text, 1, 8}));
    EXPECT_EQ(style.text_color, theme::CRV.text);
  }
  // The table style takes no status, so one call covers it.
  const auto table = t.defaults.table(t);
  EXPECT_EQ(table.row_separator, gui::Background(theme::CRV.border));
  EXPECT_EQ(table.column_separator, gui::Background(theme::CRV.border));
}

}  // namespace
