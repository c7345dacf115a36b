#pragma once
// The settings screen: its state, its messages, its update with the requests it makes of the
// shell, and its view (a header bar over account, live-timing delay, reset, version).

#include <string>
#include <variant>

#include "data/config.hpp"
#include "gui/widget.hpp"
#include "gui/window.hpp"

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
  // A double click on the header bar of the main window `window`.
  struct ToggleMaximize {
    gui::window::Id window;
  };
  std::variant<Back, Login, Logout, DelayChanged, WindowChanged, ResetDelay, ResetApplication, ConfirmReset,
               ToggleMaximize>
      value;
};

// What the screen asks of the shell, which holds the configuration, the token and the modal.
struct SettingsRequest {
  struct None {};
  struct ShowHome {};
  struct OpenLogin {};
  struct Logout {};
  // The configuration to store and save.
  struct SaveConfig {
    data::config::Config config;
  };
  struct ResetApplication {};
  std::variant<None, ShowHome, OpenLogin, Logout, SaveConfig, ResetApplication> value;
};

// Takes a message with the configuration as it is now. The screen starts no work of its own:
// what it asks for is the shell's.
SettingsRequest update(SettingsScreen& screen, Message message, const data::config::Config& config);

// The delay inputs' callbacks: the input's whole new text.
Message on_delay_input(std::string text);
Message on_window_input(std::string text);

// The screen in the main window `window`; the inputs show the stored values, never what was typed.
gui::Element<Message> view(gui::window::Id window, const SettingsScreen& screen, const data::config::Config& config);

}  // namespace corvane::screen::settings
