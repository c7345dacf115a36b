#include "base/log.hpp"
#include "src/main/app.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

}  // namespace

gui::Task<Message> App::on_accounts(bool login) {
  if (!screen.is<Screen::Accounts>()) return {};
  if (login) {
    close_modal();
    open_modal = AppModal{LoginForm{}};
    return {};
  }
  config.onboarded = true;
  config.with_formula1_login = false;
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(save_config_task());
  tasks.push_back(show_home());
  return gui::Task<Message>::batch(std::move(tasks));
}

gui::Task<Message> App::on_login_form(screen::accounts::LoginMessage message) {
  LoginForm* form = login_form();
  if (!form) return {};
  return screen::accounts::login_form::update(*form, std::move(message), services_->login)
      .map([generation = login_generation](screen::accounts::LoginFinished finished) {
        return Message{Message::LoginFinished{std::move(finished.result), finished.from_settings, generation}};
      });
}

gui::Task<Message> App::login_finished(Message::LoginFinished finished) {
  // A result of a form that was closed, or of a session logged out or reset since, is stale.
  // Closing the form aborts its login, but a result already on its way still arrives.
  if (finished.generation != login_generation) {
    CORVANE_DEBUG(TARGET, "dropping the result of an abandoned login");
    return {};
  }
  close_modal();
  using Request = screen::accounts::LoginRequest;
  auto request = screen::accounts::login_form::finished({std::move(finished.result), finished.from_settings});
  return std::visit(Overloaded{
                        [&](Request::ShowFailure& failure) {
                          toast = Toast{Toast::LoginFailed{std::move(failure.message), failure.from_settings}};
                          return gui::Task<Message>{};
                        },
                        [&](Request::SaveToken& save) { return save_token(std::move(save.token), save.from_settings); },
                    },
                    request.value);
}

gui::Task<Message> App::save_token(std::string login_token, bool from_settings) {
  // The token is taken on once it is stored; the keyring is asked in a task.
  return gui::task::perform(services_->save_auth(login_token),
                            [login_token, from_settings,
                             generation = account_generation](base::expected<void, data::auth::Error> result) {
                              return Message{Message::AuthSaved{std::move(result), login_token, from_settings,
                                                                generation}};
                            });
}

gui::Task<Message> App::auth_saved(Message::AuthSaved saved) {
  if (saved.generation != account_generation) {
    // Logged out or reset while the token was being stored: it must not stay on disk.
    CORVANE_DEBUG(TARGET, "dropping a login stored after a logout or reset");
    return saved.result ? reset_auth_task() : gui::Task<Message>{};
  }
  if (!saved.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", saved.result.error().debug_value())),
                       "failed to write auth to keychain");
    toast = Toast{Toast::LoginFailed{"Failed to save your login details.", saved.from_settings}};
    return {};
  }
  token = std::move(saved.token);
  config.onboarded = true;
  config.with_formula1_login = true;
  toast.reset();
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(save_config_task());
  // Only a user still waiting on the accounts or settings screen is taken on.
  if (screen.is<Screen::Accounts>() || screen.is<Screen::Settings>()) {
    if (saved.from_settings) {
      screen.value = Screen::Settings{screen::settings::SettingsScreen{true, false}};
    } else {
      tasks.push_back(show_home());
    }
  }
  return gui::Task<Message>::batch(std::move(tasks));
}

gui::Task<Message> App::reset_auth_task() const {
  return gui::task::perform(services_->reset_auth(), [](base::expected<void, data::auth::Error> result) {
    return Message{Message::AuthReset{std::move(result)}};
  });
}

}  // namespace corvane::main
