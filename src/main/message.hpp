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
#include "data/f1/auth.hpp"
#include "data/version.hpp"
#include "gui/event.hpp"
#include "gui/renderer.hpp"
#include "src/screen/accounts/login_form.hpp"
#include "src/screen/dashboard/dashboard.hpp"
#include "src/screen/home/home.hpp"
#include "src/screen/home/meeting_sessions.hpp"
#include "src/screen/home/view.hpp"
#include "src/screen/settings/settings.hpp"
#include "src/screen/update/dialog.hpp"
#include "src/window/events.hpp"

namespace corvane::main {

// A key or press the shortcut filter recognises; only CtrlM acts.
enum class Shortcut : std::uint8_t { CtrlC = 0, Escape = 1, LeftPress = 2, CtrlM = 3 };

// The messages of whichever modal is open over the main window: the window menu's (its Close
// is also any modal's dismissal), and the login form's and the meeting sessions' own, whole.
struct ModalMessage {
  struct Close {};
  struct OpenWindow {
    screen::dashboard::DashboardWindow kind;
  };
  std::variant<Close, OpenWindow, screen::accounts::LoginMessage, screen::home::MeetingMessage> value;
};

struct Message {
  struct Home {
    screen::home::Message message;
  };
  struct Welcome {};
  // true: "Login to F1"; false: "Continue without Login".
  struct Accounts {
    bool login = false;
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
  struct HomeResult {
    screen::home::Result result;
  };
  // `generation` is that of the login form that started the login.
  struct LoginFinished {
    base::expected<data::f1::auth::Login, data::auth::Error> result;
    bool from_settings = false;
    std::uint64_t generation = 0;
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
               HomeResult, LoginFinished, ConfigSaved, ConfigDeleted, WindowEvent, AuthSaved, AuthReset>
      value;
};

}  // namespace corvane::main
