#pragma once
// The settings screen: its state, its messages and its view (account, live-timing delay,
// reset of the application, version).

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

// The delay inputs' callbacks: the input's whole new text.
Message on_delay_input(std::string text);
Message on_window_input(std::string text);

// The inputs show the stored values, never what was typed.
gui::Element<Message> view(const SettingsScreen& screen, const data::config::Config& config);

}  // namespace corvane::screen::settings
