#pragma once
// The settings screen: its state, its messages, its update step with the requests it makes of
// the shell, and its view (a header bar over account, live-timing delay, reset, version).

#include <string>
#include <variant>

#include "data/config.hpp"
#include "gui/widget.hpp"
#include "gui/window.hpp"
#include "src/screen/step.hpp"

namespace corvane::screen::settings {

// The screen's state; `config` is the configuration it shows and edits, set up from the
// shell's when the screen is entered.
struct SettingsScreen {
  bool logged_in = false;
  bool confirm_reset = false;  // the reset was asked for once and waits to be confirmed
  data::config::Config config;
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
  // Drop the token; the screen's configuration is to be stored and saved.
  struct Logout {};
  // The screen's configuration is to be stored and saved.
  struct SaveConfig {};
  struct ResetApplication {};
  std::variant<None, ShowHome, OpenLogin, Logout, SaveConfig, ResetApplication> value;
};

using Step = screen::Step<Message, SettingsRequest>;

// The screen starts no work of its own: what it asks for is the shell's.
Step update(SettingsScreen& screen, Message message);

// The delay inputs' callbacks: the input's whole new text.
Message on_delay_input(std::string text);
Message on_window_input(std::string text);

// The screen in the main window `window`; the inputs show the stored values, never what was typed.
gui::Element<Message> view(gui::window::Id window, const SettingsScreen& screen);

}  // namespace corvane::screen::settings
