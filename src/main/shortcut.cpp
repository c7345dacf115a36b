/*
 * Maps a raw event to a shortcut and its window, or to nothing. A key press is settled in its own
 * branch and does not reach the mouse test.
 */
#include "src/main/shortcut.hpp"

namespace corvane::main {

std::optional<std::pair<gui::window::Id, Shortcut>> shortcut_filter(gui::Event event, gui::Status status,
                                                                    gui::window::Id window) {
  if (const auto* key = gui::event_as<gui::keyboard::KeyPressed>(event)) {
    const std::string_view text = key->key.text();
    // The text is compared exactly, so "C" does not match.
    if (key->modifiers.ctrl && text == "c") return std::pair{window, Shortcut::CtrlC};
    if (key->modifiers.ctrl && text == "m") return std::pair{window, Shortcut::CtrlM};
    if (key->key.is(gui::keyboard::Named::Escape)) return std::pair{window, Shortcut::Escape};
    return std::nullopt;
  }
  // A press that a widget has handled is not reported.
  if (const auto* press = gui::event_as<gui::mouse::ButtonPressed>(event);
      press && press->button == gui::mouse::Button::left() && status == gui::Status::Ignored)
    return std::pair{window, Shortcut::LeftPress};
  return std::nullopt;
}

}  // namespace corvane::main
