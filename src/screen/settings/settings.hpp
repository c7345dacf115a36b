#pragma once
// The settings screen as the application shell sees it: its state and its messages.

#include <string>
#include <variant>

#include "data/config.hpp"
#include "gui/widget.hpp"

namespace corvane::screen::settings {

struct SettingsScreen {
  bool logged_in = false;
  bool confirm_reset = false;  // the reset was asked for once and waits to be confirmed
  bool operator==(const SettingsScreen&) const = default;
};

struct Message {
  struct Back {};
  struct Login {};
  struct Logout {};
  struct DelayChanged {
    std::string text;
  };
  struct WindowChanged {
    std::string text;
  };
  struct ResetDelay {};
  struct ResetApplication {};
  struct ConfirmReset {};
  std::variant<Back, Login, Logout, DelayChanged, WindowChanged, ResetDelay, ResetApplication, ConfirmReset> value;
};

gui::Element<Message> view(const SettingsScreen& screen, const data::config::Config& config);

}  // namespace corvane::screen::settings
