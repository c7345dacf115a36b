#pragma once
// The shortcut filter: the keys and presses of every window that the application listens for.

#include <optional>
#include <utility>

#include "gui/event.hpp"
#include "src/main/message.hpp"

namespace corvane::main {

// Ctrl+C, Escape, an uncaptured left press and Ctrl+M; keys count whether or not a widget
// captured them.
std::optional<std::pair<gui::window::Id, Shortcut>> shortcut_filter(gui::Event event, gui::Status status,
                                                                    gui::window::Id window);

}  // namespace corvane::main
