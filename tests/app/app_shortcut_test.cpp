/*
 * Feeds single events to shortcut_filter and checks which shortcut, if any, comes back with the
 * window's id. The filter takes the event, whether a widget has already captured it, and the
 * window, so no app or view is needed.
 */
#include <gtest/gtest.h>

#include "src/main/shortcut.hpp"

namespace {

using corvane::main::Shortcut;
using corvane::main::shortcut_filter;
namespace kb = gui::keyboard;

// The text serves as both the key and what it types, so "M" tests an upper case key without a
// shift modifier.
gui::Event key(std::string text, kb::Modifiers mods, bool repeat = false) {
  return kb::Event{kb::KeyPressed{kb::Key::character(text), mods, text, repeat}};
}

TEST(ShortcutFilter, RecognisesItsFourCodes) {
  const gui::window::Id w{12};
  const kb::Modifiers ctrl{.ctrl = true};
  struct Case {
    std::string name;
    gui::Event event;
    gui::Status status;
    std::optional<Shortcut> code;
  };
  // Keys count even when a widget captured them, but a left press counts only when free. Ctrl is
  // required for m, while extra modifiers and key repeat do no harm. The text must match exactly,
  // so "M" and "mm" give nothing.
  const std::vector<Case> cases = {
      {"ctrl+m", key("m", ctrl), gui::Status::Ignored, Shortcut::CtrlM},
      {"ctrl+m typed into a field", key("m", ctrl), gui::Status::Captured, Shortcut::CtrlM},
      {"ctrl+alt+logo+m, repeated", key("m", {.ctrl = true, .alt = true, .logo = true}, true), gui::Status::Ignored,
       Shortcut::CtrlM},
      {"m alone", key("m", {}), gui::Status::Ignored, std::nullopt},
      {"ctrl+M", key("M", ctrl), gui::Status::Ignored, std::nullopt},
      {"ctrl with a longer text", key("mm", ctrl), gui::Status::Ignored, std::nullopt},
      {"ctrl+c", key("c", ctrl), gui::Status::Captured, Shortcut::CtrlC},
      {"escape", kb::Event{kb::KeyPressed{kb::Key::named(kb::Named::Escape), {}, std::nullopt, false}},
       gui::Status::Captured, Shortcut::Escape},
      {"release of m", kb::Event{kb::KeyReleased{kb::Key::character("m"), ctrl}}, gui::Status::Ignored, std::nullopt},
      {"free left press", gui::mouse::Event{gui::mouse::ButtonPressed{gui::mouse::Button::left()}},
       gui::Status::Ignored, Shortcut::LeftPress},
      {"captured left press", gui::mouse::Event{gui::mouse::ButtonPressed{gui::mouse::Button::left()}},
       gui::Status::Captured, std::nullopt},
      {"right press", gui::mouse::Event{gui::mouse::ButtonPressed{gui::mouse::Button::right()}},
       gui::Status::Ignored, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = shortcut_filter(c.event, c.status, w);
    EXPECT_EQ(found.has_value(), c.code.has_value()) << c.name;
    // Both must hold a value before they are compared; a mismatch in presence has already been
    // reported above.
    if (found && c.code) {
      EXPECT_EQ(found->second, *c.code) << c.name;
      EXPECT_EQ(found->first, w) << c.name;
    }
  }
}

}  // namespace
