#pragma once
// The application state, the one place where it changes (`update`), its windows' views,
// titles and theme, and its subscriptions.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/application.hpp"
#include "gui/renderer.hpp"
#include "gui/style.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"
#include "src/main/message.hpp"
#include "src/main/services.hpp"
#include "src/main/startup.hpp"
#include "src/screen/accounts/login_form.hpp"
#include "src/screen/welcome/welcome.hpp"
#include "src/theme.hpp"

namespace corvane::main {

using screen::accounts::LoginForm;

// The main window's screen.
struct Screen {
  struct Home {};
  using Welcome = screen::welcome::Welcome;
  struct Accounts {};
  struct Dashboard {
    std::unique_ptr<screen::dashboard::Dashboard> dashboard;
  };
  struct Settings {
    screen::settings::SettingsScreen settings;
  };
  std::variant<Home, Welcome, Accounts, Dashboard, Settings> value;

  template <class S>
  bool is() const {
    return std::holds_alternative<S>(value);
  }
};

// The one modal over the main window; opening one replaces the other.
struct AppModal {
  struct WindowMenu {};
  std::variant<WindowMenu, LoginForm, screen::home::MeetingModal> value;
};

// The one notice above the main window's screen.
struct Toast {
  struct SaveFailed {};
  struct LoginFailed {
    std::string message;
    bool from_settings = false;
  };
  std::variant<SaveFailed, LoginFailed> value;

  std::string title() const;
  std::string body() const;
};

class App {
 public:
  using Message = main::Message;

  // The first screen from the start-up state, and the first tasks in one batch: the main
  // window's opening, the save of an old configuration, the home loads and the release check.
  static std::pair<App, gui::Task<Message>> boot(StartupState state,
                                                 std::shared_ptr<const Services> services = real_services());

  gui::Update<Message> update(Message message);
  gui::Element<Message> view(gui::window::Id window) const;
  std::string title(gui::window::Id window) const;
  gui::Theme theme(gui::window::Id window) const;
  gui::Subscription<Message> subscription() const;

  // Saves a copy of the configuration as it is now; the result arrives as ConfigSaved.
  gui::Task<Message> save_config_task() const;
  // The task body of a save: awaits it and reports its outcome.
  static boost::asio::awaitable<Message> config_saved(
      boost::asio::awaitable<base::expected<void, data::config::Error>> saving);
  // Goes to the home screen; the two home loads.
  gui::Task<Message> show_home();
  // Goes to the settings screen, logged in when a token is held.
  void show_settings();
  // Drops any login in flight: results of logins started before are ignored from now on.
  void new_login_generation();

  gui::window::Id main_window;
  Screen screen;
  data::config::Config config;
  std::optional<std::string> token;
  std::string current_version;
  std::optional<data::version::Latest> latest_release;
  std::optional<screen::update::Dialog> update_dialog;
  std::optional<AppModal> open_modal;
  std::optional<Toast> toast;
  screen::home::Home home;
  theme::Theme current_theme = theme::CRV;
  // The login generation of the open form; a login result of another one is dropped.
  std::uint64_t login_generation = 0;
  // Counts logouts and resets; a token stored under an older count is removed again.
  std::uint64_t account_generation = 0;

 private:
  explicit App(std::shared_ptr<const Services> services) : home(services->home), services_(std::move(services)) {}

  // Each screen's messages: handed to the screen's update, whose requests are served here.
  gui::Task<Message> on_accounts(bool login);
  gui::Task<Message> on_home(screen::home::Message message);
  // A result of the home screen's calls, handed to its state with the open meeting window.
  gui::Task<Message> on_home_result(screen::home::Result result);
  // The main window and the dashboard's own windows when what the dashboard shows changed.
  gui::Update<Message> on_dashboard(screen::dashboard::Message message);
  gui::Task<Message> on_settings(screen::settings::Message message);
  gui::Task<Message> on_update(screen::update::Message message);
  // Offers the last release check's result when it is newer than this build.
  gui::Task<Message> offer_update();
  // Drops the dialog and closes its window.
  gui::Task<Message> close_update_dialog();
  // The window system asked to close the dialog's window.
  gui::Task<Message> update_window_close_requested();
  // Opens a live dashboard, or a replay of the session at an archive path.
  gui::Task<Message> open_live();
  gui::Task<Message> open_replay(std::string path);
  // Opens an extra window of the shown dashboard; it reports back as WindowOpened.
  gui::Task<Message> open_window(screen::dashboard::DashboardWindow kind);
  gui::Task<Message> on_modal(ModalMessage message);
  // A message of the open login form, handed to its update; its login reports as LoginFinished.
  gui::Task<Message> on_login_form(screen::accounts::LoginMessage message);
  gui::Task<Message> login_finished(Message::LoginFinished finished);
  // Stores a login's token; the result arrives as AuthSaved.
  gui::Task<Message> save_token(std::string login_token, bool from_settings);
  gui::Task<Message> auth_saved(Message::AuthSaved saved);
  // Removes the stored token and its key; the result arrives as AuthReset.
  gui::Task<Message> reset_auth_task() const;
  gui::Task<Message> on_window_event(gui::window::Id window, const window::Event& event);
  gui::Element<Message> dashboard_window_view(gui::window::Id window) const;
  void close_modal();
  LoginForm* login_form();

  std::shared_ptr<const Services> services_;
};

}  // namespace corvane::main
