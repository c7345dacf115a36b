/*
 * Builds the application from the start-up state: it prepares the main window, picks the first
 * screen and gathers the first tasks into one batch for the caller to run. A user who is not
 * onboarded gets the welcome screen; otherwise the loaded login and the configuration's login flag
 * decide between the home and accounts screens.
 */
#include "base/log.hpp"
#include "data/environment.hpp"
#include "src/main/app.hpp"
#include "src/main/embedded_image.hpp"
#include "src/window/settings.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

gui::window::Settings main_window_settings() {
  gui::window::Settings settings = window::settings();
  settings.size = {1024, 668};
  settings.position = gui::window::Centered{};
  settings.min_size = gui::Size{426, 240};
  settings.exit_on_close_request = false;
  return settings;
}

void log_missing_auth(const data::auth::Error& error) {
  CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", error.debug_value())), "failed to load auth from keychain");
}

}  // namespace

std::pair<App, gui::Task<Message>> App::boot(StartupState state, std::shared_ptr<const Services> services) {
  App app(std::move(services));
  auto [id, open] = gui::window::open<Message>(main_window_settings());
  app.main_window = id;
  app.current_version = std::string(data::environment::VERSION);

  // A configuration that failed to load is replaced by the defaults in memory only.
  const bool onboarded = state.config && state.config->onboarded;
  app.config = state.config ? *state.config : data::config::Config{};

  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(std::move(open));
  bool home = false;
  // Tested before the login, so a configuration that failed to load also ends here, and a token
  // that did load is not taken over.
  if (!onboarded) {
    CORVANE_DEBUG(TARGET, "user not onboarded, showing welcome screen");
    app.screen.value = Screen::Welcome{main::embedded_image()};
  } else if (state.auth) {
    app.token = std::move(*state.auth);
    if (app.config.with_formula1_login) {
      CORVANE_DEBUG(TARGET, "user logged in, showing home screen");
    } else {
      CORVANE_DEBUG(TARGET, "user loggedin, old config, updating config and showing home screen");
      // Set before the save task is made, because that task takes a copy of the configuration as
      // it stands.
      app.config.with_formula1_login = true;
      tasks.push_back(app.save_config_task());
    }
    home = true;
  } else if (app.config.with_formula1_login) {
    log_missing_auth(state.auth.error());
    CORVANE_DEBUG(TARGET, "login, no auth, showing accounts screen");
    app.screen.value = Screen::Accounts{};
  } else {
    log_missing_auth(state.auth.error());
    CORVANE_DEBUG(TARGET, "no login, no auth, showing home screen without login");
    home = true;
  }
  if (home) tasks.push_back(app.show_home());

  // The check is optional and independent of the chosen screen; without the service no task is
  // added.
  if (app.services_->latest) {
    auto checking = app.services_->latest(app.config.channel);
    tasks.push_back(gui::task::perform(std::move(checking), [](std::optional<data::version::Latest> release) {
      return Message{Message::LatestRelease{std::move(release)}};
    }));
  }
  return {std::move(app), gui::Task<Message>::batch(std::move(tasks))};
}

}  // namespace corvane::main
