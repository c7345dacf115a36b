#pragma once
// Tab and Shift+Tab: the keyboard focus moved between a window's text inputs in order.

#include <optional>
#include <string>
#include <vector>

#include "gui/event.hpp"
#include "gui/operation.hpp"
#include "gui/widget/text_input.hpp"

namespace gui::focus {

// Whether a key press moves the focus: Tab forwards, Shift+Tab backwards; none for any other
// key or with Control, Alt or the logo key held.
std::optional<bool> backwards(const keyboard::KeyPressed& key);

// Visits the text inputs that take input (each offers a `text_input::Focusable`) in the
// view's order; `finish` moves the focus from the focused one to the next (the previous
// going backwards), round from the last to the first, or to the first (last) when none has
// it, with the value selected. False when the view holds no such input.
class Move final : public OperationWithResult<bool> {
 public:
  explicit Move(bool backwards) : backwards_(backwards) {}
  void custom(CustomState state, const std::string* id, const Rectangle& bounds) override;
  bool finish() override;

 private:
  bool backwards_;
  std::vector<text_input::Focusable> inputs_;
};

}  // namespace gui::focus
