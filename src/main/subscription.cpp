#include <chrono>

#include "src/main/app.hpp"
#include "src/main/shortcut.hpp"

namespace corvane::main {

namespace {

using DashboardMessage = screen::dashboard::Message;

std::optional<Message> shortcut_message(gui::Event event, gui::Status status, gui::window::Id window) {
  auto found = shortcut_filter(std::move(event), status, window);
  if (!found) return std::nullopt;
  return Message{Message::Shortcut{found->first, found->second}};
}

Message dashboard(DashboardMessage message) { return Message{Message::Dashboard{std::move(message)}}; }

}  // namespace

gui::Subscription<Message> App::subscription() const {
  std::vector<gui::Subscription<Message>> subs;
  subs.push_back(gui::subscription::listen_with<Message>(shortcut_message));
  subs.push_back(window::events().map([](window::Item item) {
    return Message{Message::WindowEvent{item.first, std::move(item.second)}};
  }));
  if (const auto* shown = std::get_if<Screen::Dashboard>(&screen.value)) {
    const screen::dashboard::Dashboard& board = *shown->dashboard;
    const bool replay = std::holds_alternative<screen::dashboard::Replay>(board.mode);
    if (std::holds_alternative<screen::dashboard::Running>(board.status)) {
      if (replay) {
        subs.push_back(gui::subscription::every(std::chrono::milliseconds(100), [](gui::Clock::time_point at) {
          return dashboard(DashboardMessage{DashboardMessage::ReplayTick{at}});
        }));
      } else {
        subs.push_back(gui::subscription::every(std::chrono::milliseconds(100), [](gui::Clock::time_point at) {
          return dashboard(DashboardMessage{DashboardMessage::LiveTick{at}});
        }));
      }
    }
    const auto* failed = std::get_if<screen::dashboard::Failed>(&board.status);
    if (!replay && failed && failed->retry && failed->auto_retry) {
      subs.push_back(gui::subscription::every(std::chrono::seconds(3), [](gui::Clock::time_point) {
        return dashboard(DashboardMessage{DashboardMessage::Reconnect{}});
      }));
    }
  }
  return gui::Subscription<Message>::batch(std::move(subs));
}

}  // namespace corvane::main
