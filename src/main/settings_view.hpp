#pragma once
// The main window's content on the settings screen: a header bar above the settings view.

#include "data/config.hpp"
#include "gui/widget.hpp"
#include "src/main/message.hpp"

namespace corvane::main::settings_view {

// A double click on the header bar toggles the maximised state of `window`.
gui::Element<Message> content(gui::window::Id window, const screen::settings::SettingsScreen& screen,
                              const data::config::Config& config);

}  // namespace corvane::main::settings_view
