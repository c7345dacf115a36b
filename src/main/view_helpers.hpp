#pragma once
// Two building blocks of the main window's view: the large icon-and-label button of the
// window menu and the animated progress bars of the update dialog.

#include <cstdint>
#include <functional>
#include <string_view>

#include "gui/animation.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/progress_bar.hpp"
#include "gui/widget/text.hpp"
#include "src/theme.hpp"

namespace corvane::main {

// A 200 by 200 tile: the icon (set to size 32) centred over its centred label, the two in
// the middle of the tile.
template <class Message>
gui::Element<Message> button_row(gui::Text icon, std::string_view label, Message message) {
  icon.size(32);
  gui::Text text{std::string(label)};
  text.center();
  auto column = gui::Column<Message>(gui::elements<Message>(std::move(icon), std::move(text)))
                    .spacing(10)
                    .align_x(gui::Alignment::Center);
  return gui::Button<Message>(gui::Container<Message>(std::move(column))
                                  .width(gui::Length::fill())
                                  .height(gui::Length::fill())
                                  .style(theme::transparent)
                                  .center())
      .width(200)
      .height(200)
      .padding(10)
      .style(theme::secondary_button)
      .on_press(std::move(message));
}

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

}  // namespace corvane::main
