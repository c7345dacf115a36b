/*
 * Supplies what the dashboard's additional windows need: their opening settings, their contents,
 * and the menu from which they are chosen. A menu tile publishes the kind of window wanted. That
 * kind selects the size in the settings, and once the window is registered in the dashboard's map
 * under its id, the same kind selects the content to draw. Content comes from the same Dashboard
 * state as the main screen, so the windows hold no copy of their own.
 */
#include "src/screen/dashboard/windows.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/screen/dashboard/dashboard.hpp"
#include "src/screen/dashboard/race_control.hpp"
#include "src/screen/dashboard/trackmap_canvas.hpp"
#include "src/theme.hpp"
#include "src/widget/tile_button.hpp"

namespace corvane::screen::dashboard {

namespace {

using El = gui::Element<ViewMessage>;

// A window's title row over its content.
El titled(std::string title, El content) {
  // The heading row has a fixed height of 32, and the body below it fills what remains of the
  // window.
  gui::Text heading(std::move(title));
  heading.font(font::MEDIUM.get());
  auto title_row = gui::Container<ViewMessage>(std::move(heading))
                       .width(gui::Length::fill())
                       .height(32)
                       .padding(gui::Padding(0, 10))
                       .align_y(gui::Alignment::Center);
  auto body = gui::Container<ViewMessage>(std::move(content))
                  .width(gui::Length::fill())
                  .height(gui::Length::fill())
                  .padding(10)
                  .style(theme::transparent);
  return gui::Container<ViewMessage>(
             gui::Column<ViewMessage>(gui::elements<ViewMessage>(std::move(title_row), std::move(body))))
      .width(gui::Length::fill())
      .height(gui::Length::fill())
      .style(theme::transparent);
}

// Both kinds share the titled frame and publish ViewMessage, which lets window_view map either one
// with a single call.
El window_of(DashboardWindow kind, const Dashboard& d) {
  switch (kind) {
    case DashboardWindow::Trackmap: return titled("Trackmap", trackmap::view<ViewMessage>(d.track_map));
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path.
    case DashboardWindow::RaceControl: break;
  }
  return titled("Race Control", race_control_list(d.race_state.race_control()));
}

// The kind is stored in the published WindowChoice, so a press says which window to open without a
// separate message for each tile.
gui::Element<WindowChoice> tile(std::string_view icon, std::string_view label, DashboardWindow kind) {
  return widget::button_row(font::icon(icon), label, WindowChoice{kind});
}

}  // namespace

// The settings come in by value, so the caller's copy is untouched and fields not set here keep
// the values of base.
gui::window::Settings window_settings(DashboardWindow kind, gui::window::Settings base) {
  switch (kind) {
    // Only the opening size changes here; the maximum stays whatever base had.
    case DashboardWindow::Trackmap: base.size = {800, 700}; break;
    case DashboardWindow::RaceControl:
      base.size = {400, 500};
      // The width may grow from 400 to 500 and no further. A maximum needs both dimensions, so the
      // height gets 10000, far above the opening 500.
      base.max_size = gui::Size{500, 10000};
      break;
  }
  // Set after the switch so that it holds for both kinds: closing an extra window must not end the
  // program.
  base.exit_on_close_request = false;
  return base;
}

gui::Element<WindowChoice> window_menu() {
  gui::Text title("Open Additional Window");
  title.font(font::MEDIUM.get()).size(16).line_height(1.3f);
  // A new kind of window needs a tile here as well as its cases in window_settings and window_of.
  auto tiles = gui::Row<WindowChoice>(gui::elements<WindowChoice>(
                                          tile("position", "Trackmap", DashboardWindow::Trackmap),
                                          tile("message-alert", "Race Control", DashboardWindow::RaceControl)))
                   .spacing(10);
  gui::Text close_label("Close");
  close_label.width(gui::Length::fill()).align_x(gui::Alignment::Center);
  // The default WindowChoice has an empty `open`, which tells the receiver that nothing is to be
  // opened.
  auto close = gui::Button<WindowChoice>(std::move(close_label))
                   .width(200)
                   .padding(gui::Padding(10, 20))
                   .style(theme::tower_button)
                   .on_press(WindowChoice{});
  auto column =
      gui::Column<WindowChoice>(gui::elements<WindowChoice>(std::move(title), std::move(tiles), std::move(close)))
          .spacing(20);
  return gui::Container<WindowChoice>(std::move(column)).width(620).padding(10).style(theme::menu_panel);
}

// A window this dashboard does not know (it is closing, or opened for a dashboard that has
// ended) draws nothing but the background.
gui::Element<Message> Dashboard::window_view(gui::window::Id window) const {
  const auto found = windows.find(window);
  // This element is built with Message directly, so unlike the one below it needs no mapping.
  if (found == windows.end()) return gui::Container<Message>(gui::Column<Message>()).style(theme::transparent);
  // The map entry gives only the kind; everything drawn is read from this dashboard at the time of
  // the call.
  return window_of(found->second, *this).map(to_message);
}

}  // namespace corvane::screen::dashboard
