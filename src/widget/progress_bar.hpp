#pragma once
// The animated progress bars of the update dialog and the dashboard's loading overlay.

#include <cstdint>
#include <functional>

#include "gui/animation.hpp"
#include "gui/widget/progress_bar.hpp"

namespace corvane::widget {

// The bar for the animation's value at `now`, kept within 0..maximum.
gui::ProgressBar progress_bar_at(const gui::Animation& animation, gui::Clock::time_point now, float maximum);

template <class Message>
using ProgressView = std::function<gui::Element<Message>(const gui::Animation&, gui::Clock::time_point)>;

namespace progress_bar {

// Downloaded bytes out of `total`; each view holds its own copy, so no frame reads a state
// that has moved on.
template <class Message>
ProgressView<Message> bytes(std::uint64_t total) {
  return [total](const gui::Animation& a, gui::Clock::time_point now) -> gui::Element<Message> {
    return progress_bar_at(a, now, float(total));
  };
}

// A percentage out of 100.
template <class Message>
ProgressView<Message> percent() {
  return [](const gui::Animation& a, gui::Clock::time_point now) -> gui::Element<Message> {
    return progress_bar_at(a, now, 100);
  };
}

}  // namespace progress_bar

}  // namespace corvane::widget
