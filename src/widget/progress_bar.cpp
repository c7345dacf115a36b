/*
 * Turns an animation's current value into a full-width themed bar.
 */
#include "src/widget/progress_bar.hpp"

#include <algorithm>

#include "src/theme.hpp"

namespace corvane::widget {

gui::ProgressBar progress_bar_at(const gui::Animation& animation, gui::Clock::time_point now, float maximum) {
  // With a maximum of 100, -5 becomes 0 and 130 becomes 100.
  const float value = std::min(std::max(animation.value(now), 0.0f), maximum);
  gui::ProgressBar bar(0, maximum, value);
  bar.width(gui::Length::fill()).height(30).style(theme::progress_bar);
  return bar;
}

}  // namespace corvane::widget
