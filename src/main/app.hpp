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
#include "src/theme.hpp"

namespace corvane::main {

using screen::accounts::LoginForm;

// The main window's screen. The home screen's state outlives it, in `App::home`.
struct Screen {
  struct Home {};
  using Welcome = screen::welcome::Welcome;
  using Accounts = screen::accounts::Accounts;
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

// The shell's modal over the main window. There is one modal at a time: opening one replaces
// the other, and the home screen's meeting window too.
struct AppModal {
  struct WindowMenu {};
  std::variant<WindowMenu, LoginForm> value;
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
  // Opens an empty login form in place of any modal.
  void open_login_form(bool from_settings);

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
  // Counts logouts and resets; a token stored under an older count is removed again.
  std::uint64_t account_generation = 0;

 private:
  explicit App(std::shared_ptr<const Services> services) : home(services->home), services_(std::move(services)) {}

  // Each screen's messages: handed to the screen's update step, whose requests are carried
  // out here. The main window is rebuilt when the step says its screen changed, every window
  // when a request was carried out.
  gui::Update<Message> on_welcome(screen::welcome::Message message);
  gui::Update<Message> on_accounts(screen::accounts::Message message);
  gui::Update<Message> on_home(screen::home::Message message);
  // The main window and the dashboard's own windows when what the dashboard shows changed.
  gui::Update<Message> on_dashboard(screen::dashboard::Message message);
  gui::Update<Message> on_settings(screen::settings::Message message);
  gui::Update<Message> on_update(screen::update::Message message);
  // Offers the release check's result when it is newer than this build.
  gui::Update<Message> on_latest_release(std::optional<data::version::Latest> release);
  // The main window's view, when `changed`.
  gui::Views main_view(bool changed) const;
  // Opens a live dashboard, or a replay of the session at an archive path.
  gui::Task<Message> open_live();
  gui::Task<Message> open_replay(std::string path);
  // Opens an extra window of the shown dashboard; it reports back as WindowOpened.
  gui::Task<Message> open_window(screen::dashboard::DashboardWindow kind);
  gui::Update<Message> on_modal(ModalMessage message);
  gui::Update<Message> on_login_form(screen::accounts::LoginMessage message);
  // Stores a login's token; the result arrives as AuthSaved.
  gui::Task<Message> save_token(std::string login_token, bool from_settings);
  gui::Task<Message> auth_saved(Message::AuthSaved saved);
  // Removes the stored token and its key; the result arrives as AuthReset.
  gui::Task<Message> reset_auth_task() const;
  gui::Update<Message> on_window_event(gui::window::Id window, const window::Event& event);
  gui::Element<Message> dashboard_window_view(gui::window::Id window) const;
  // Closes the one modal, the shell's or the home screen's meeting window.
  void close_modal();
  LoginForm* login_form();

  std::shared_ptr<const Services> services_;
};

}  // namespace corvane::main
