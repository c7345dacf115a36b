/*
 * Lists the event sources for the current state: shortcuts and window events on all screens, the
 * dashboard's own while it is shown.
 */
#include "src/main/app.hpp"
#include "src/main/shortcut.hpp"

namespace corvane::main {

namespace {


// An event that is no shortcut gives nullopt, so no message reaches App::update for it.
std::optional<Message> shortcut_message(gui::Event event, gui::Status status, gui::window::Id window) {
  auto found = shortcut_filter(std::move(event), status, window);
  if (!found) return std::nullopt;
  return Message{Message::Shortcut{found->first, found->second}};
}

}  // namespace

gui::Subscription<Message> App::subscription() const {
  std::vector<gui::Subscription<Message>> subs;
  subs.push_back(gui::subscription::listen_with<Message>(shortcut_message));
  subs.push_back(window::events().map([](window::Item item) {
    return Message{Message::WindowEvent{item.first, std::move(item.second)}};
  }));
  // Leaving the dashboard screen drops its subscription from the next list.
  if (const auto* shown = std::get_if<Screen::Dashboard>(&screen.value))
    subs.push_back(shown->dashboard->subscription().map(dashboard_message));
  return gui::Subscription<Message>::batch(std::move(subs));
}

}  // namespace corvane::main
