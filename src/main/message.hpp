#pragma once
// The application's messages: every user action, subscription item and task result arrives
// in `App::update` as one `Message`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "data/auth.hpp"
#include "data/config.hpp"
#include "data/version.hpp"
#include "gui/event.hpp"
#include "gui/renderer.hpp"
#include "src/screen/accounts/accounts.hpp"
#include "src/screen/accounts/login_form.hpp"
#include "src/screen/dashboard/dashboard.hpp"
#include "src/screen/home/home.hpp"
#include "src/screen/settings/settings.hpp"
#include "src/screen/update/dialog.hpp"
#include "src/screen/welcome/welcome.hpp"
#include "src/window/events.hpp"

namespace corvane::main {

// A key or press the shortcut filter recognises; only CtrlM acts.
enum class Shortcut : std::uint8_t { CtrlC = 0, Escape = 1, LeftPress = 2, CtrlM = 3 };

// The messages of the shell's modals: the window menu's (its Close is also any modal's
// dismissal), and the login form's own, whole. The meeting window's are the home screen's.
struct ModalMessage {
  struct Close {};
  struct OpenWindow {
    screen::dashboard::DashboardWindow kind;
  };
  std::variant<Close, OpenWindow, screen::accounts::LoginMessage> value;
};

struct Message {
  struct Home {
    screen::home::Message message;
  };
  struct Welcome {
    screen::welcome::Message message;
  };
  struct Accounts {
    screen::accounts::Message message;
  };
  struct Dashboard {
    screen::dashboard::Message message;
  };
  struct Settings {
    screen::settings::Message message;
  };
  struct ToggleMaximize {
    gui::window::Id window;
  };
  struct Modal {
    ModalMessage message;
  };
  struct Shortcut {
    gui::window::Id window;
    main::Shortcut code;
  };
  struct LatestRelease {
    std::optional<data::version::Latest> release;
  };
  struct Update {
    screen::update::Message message;
  };
  struct ConfigSaved {
    base::expected<void, data::config::Error> result;
  };
  struct ConfigDeleted {
    base::expected<void, data::config::Error> result;
  };
  struct WindowEvent {
    gui::window::Id window;
    window::Event event;
  };
  // The sealed token written after a login; `generation` is the account generation then.
  struct AuthSaved {
    base::expected<void, data::auth::Error> result;
    std::string token;
    bool from_settings = false;
    std::uint64_t generation = 0;
  };
  struct AuthReset {
    base::expected<void, data::auth::Error> result;
  };

  std::variant<Home, Welcome, Accounts, Dashboard, Settings, ToggleMaximize, Modal, Shortcut, LatestRelease, Update,
               ConfigSaved, ConfigDeleted, WindowEvent, AuthSaved, AuthReset>
      value;
};

// A screen's message as the application's. Built in place: g++ 12 warns falsely about moving
// the nested variant through a temporary.
Message home_message(screen::home::Message message);
// The settings bar's double click is the application's ToggleMaximize.
Message settings_message(screen::settings::Message message);
Message update_message(screen::update::Message message);
Message dashboard_message(screen::dashboard::Message message);
Message accounts_message(screen::accounts::Message message);

}  // namespace corvane::main
