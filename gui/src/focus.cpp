/*
 * Moves the focus in two steps: custom() collects the fields in the order the operation visits
 * them, which becomes the Tab order, and finish() unfocuses them all before selecting the new one.
 */
#include "gui/focus.hpp"

#include "gui/widget/text_input.hpp"

namespace gui::focus {

std::optional<bool> backwards(const keyboard::KeyPressed& key) {
  const auto& m = key.modifiers;
  if (!key.key.is(keyboard::Named::Tab) || m.ctrl || m.alt || m.logo) return std::nullopt;
  return m.shift;
}

void Move::custom(CustomState state, const std::string*, const Rectangle&) {
  if (const auto* field = state.as<text_input::Focusable>()) inputs_.push_back(*field);
}

bool Move::finish() {
  if (inputs_.empty()) return false;
  const std::size_t n = inputs_.size();
  std::size_t to = backwards_ ? n - 1 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!inputs_[i].state.focused) continue;
    // Adding n keeps the unsigned index from wrapping below zero: backwards from 0 of 3 gives (0 +
    // 3 - 1) % 3 = 2.
    to = backwards_ ? (i + n - 1) % n : (i + 1) % n;
    break;
  }
  for (const text_input::Focusable& input : inputs_) input.state.unfocus();
  inputs_[to].state.select_all(inputs_[to].value_size);
  return true;
}

}  // namespace gui::focus
