/*
 * Stacks a header bar of height 32 on the settings view and maps both to the application's message
 * type, since a Column holds elements of one type.
 */
#include "src/main/settings_view.hpp"

#include "gui/widget/flex.hpp"
#include "gui/widget/mouse_area.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"

namespace corvane::main::settings_view {

gui::Element<Message> content(gui::window::Id window, const screen::settings::SettingsScreen& screen,
                              const data::config::Config& config) {
  gui::Text title("Settings");
  title.font(font::MEDIUM.get()).size(15);
  // The bar publishes its own copyable message; the application's is moved only.
  using Toggle = Message::ToggleMaximize;
  auto bar = gui::Row<Toggle>(gui::elements<Toggle>(std::move(title)))
                 .width(gui::Length::fill())
                 .height(gui::Length::fixed(32))
                 .padding(gui::Padding(0, 0, 0, 10))
                 .align_y(gui::Alignment::Center);
  // The window id is put in the message when the bar is built, so the handler needs no lookup.
  gui::Element<Message> header = gui::Element<Toggle>(gui::MouseArea<Toggle>(std::move(bar)).on_double_click(Toggle{window}))
                                     .map([](Toggle toggle) { return Message{toggle}; });
  // The view's ToggleMaximize is wrapped as a settings message here too; settings_message
  // translates it when it comes back from the screen's task.
  auto body = screen::settings::view(screen, config).map([](screen::settings::Message m) {
    return Message{Message::Settings{std::move(m)}};
  });
  return gui::Column<Message>(gui::elements<Message>(std::move(header), std::move(body)));
}

}  // namespace corvane::main::settings_view
