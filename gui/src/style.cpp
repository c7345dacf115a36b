/*
 * Builds a table of default style functions, one per widget kind. Each takes its colours from the
 * theme passed at call time and captures nothing, so the same table serves whichever theme is
 * handed in. The button and text input vary with their status; the scrollable and checkbox ignore
 * theirs.
 */
#include "gui/style.hpp"

namespace gui {

Defaults palette_defaults() {
  Defaults d;
  d.container = [](const Theme&) { return container::Style{}; };
  d.button = [](const Theme& t, button::Status s) {
    button::Style style;
    style.background = s == button::Status::Hovered ? t.palette.primary.scale_alpha(0.9f) : t.palette.primary;
    // Disabling fades just the text; the background stays the plain primary colour.
    style.text_color = s == button::Status::Disabled ? t.palette.text.with_alpha(0.2f) : t.palette.text;
    style.border.radius = 4;
    return style;
  };
  d.text_input = [](const Theme& t, text_input::Status s) {
    text_input::Style style;
    style.background = s == text_input::Status::Disabled ? t.palette.background : t.palette.surface;
    // Focus changes only the border's colour, so its width and radius stay put.
    style.border = {s == text_input::Status::Focused ? t.palette.primary : t.palette.border, 1, 4};
    style.icon = t.palette.text;
    style.placeholder = t.palette.muted;
    style.value = t.palette.text;
    style.selection = t.palette.selection;
    return style;
  };
  d.progress_bar = [](const Theme& t) {
    return progress_bar::Style{t.palette.surface, t.palette.primary, Border{transparent, 0, 100}};
  };
  d.scrollable = [](const Theme& t, scrollable::Status) {
    scrollable::Style style;
    style.vertical_rail.scroller = {t.palette.scroller, Border{transparent, 0, 8}};
    // Copied after the scroller is set, or the horizontal rail would keep its default look.
    style.horizontal_rail = style.vertical_rail;
    return style;
  };
  d.rule = [](const Theme& t) { return rule::Style{t.palette.surface, 0, {}, true}; };
  d.text = [](const Theme&) { return text::Style{}; };
  d.checkbox = [](const Theme& t, checkbox::Status) {
    return checkbox::Style{t.palette.surface, t.palette.text, Border{t.palette.border, 1, 4}, std::nullopt};
  };
  d.table = [](const Theme& t) { return table::Style{t.palette.border, t.palette.border}; };
  return d;
}

}  // namespace gui
