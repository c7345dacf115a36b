#pragma once
// The large icon-and-label button of the window menu.

#include <string_view>

#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/theme.hpp"

namespace corvane::widget {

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

}  // namespace corvane::widget
