#pragma once
// The dashboard's extra windows: the settings each kind opens with, what each shows (its
// title over the track map or the race-control list), and the menu that offers them.

#include <optional>

#include "gui/widget.hpp"
#include "gui/window.hpp"
#include "src/screen/dashboard/message.hpp"

namespace corvane::screen::dashboard {

// `base` with the size of a window of `kind`, a race-control list no wider than 500, and
// its close requests left to the application.
gui::window::Settings window_settings(DashboardWindow kind, gui::window::Settings base);

// What the "Open Additional Window" menu publishes: the kind of window to open, or none for
// "Close".
struct WindowChoice {
  std::optional<DashboardWindow> open;
};

// The menu: a tile per kind of extra window and "Close".
gui::Element<WindowChoice> window_menu();

}  // namespace corvane::screen::dashboard
