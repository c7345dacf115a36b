/*
 * Carries a login from the accounts screen or the settings to a stored token. The form opens as
 * the modal and its messages run through its own update; a SaveToken request closes it and starts
 * save_token, whose result returns as AuthSaved. There auth_saved takes the token on, shows a
 * toast or undoes the store. account_generation ties both ends together: it is read when the store
 * starts and compared when it ends, so a logout in between wins.
 */
#include "base/log.hpp"
#include "src/main/app.hpp"
#include "src/main/modal.hpp"
#include "src/overloaded.hpp"

namespace corvane::main {

Message accounts_message(screen::accounts::Message message) { return Message{Message::Accounts{message}}; }

namespace {

constexpr std::string_view TARGET = "corvane";

}  // namespace

// from_settings goes into the form; the value that comes back with its requests decides in
// auth_saved between the settings and the home screen.
void App::open_login_form(bool from_settings) {
  close_modal();
  open_modal = AppModal{LoginForm::open(from_settings, services_->login)};
}

gui::Update<Message> App::on_accounts(screen::accounts::Message message) {
  auto* shown = std::get_if<Screen::Accounts>(&screen.value);
  // A message can arrive after its screen has gone; it is dropped and no window is redrawn.
  if (!shown) return {{}, gui::Views::none()};
  using Request = screen::accounts::AccountsRequest;
  auto [task, request, changed] = screen::accounts::update(*shown, message);
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(std::move(task).map(accounts_message));
  if (std::holds_alternative<Request::OpenLogin>(request.value)) {
    open_login_form(false);
  } else {
    // A request other than OpenLogin goes on without a login. Both flags are set before
    // save_config_task, which reads config at the call.
    config.onboarded = true;
    config.with_formula1_login = false;
    tasks.push_back(save_config_task());
    tasks.push_back(show_home());
  }
  return {gui::Task<Message>::batch(std::move(tasks))};
}

gui::Update<Message> App::on_login_form(screen::accounts::LoginMessage message) {
  // Without an open form, edits and late results are dropped.
  LoginForm* form = login_form();
  if (!form) return {{}, gui::Views::none()};
  using Request = screen::accounts::LoginRequest;
  auto [task, request, changed] = screen::accounts::login_form::update(*form, std::move(message));
  // Wrapped as a modal message, the task's result comes back through on_modal to this method.
  auto mapped = std::move(task).map(modal::wrap<screen::accounts::LoginMessage>);
  // With nothing asked of the shell the form stays open, and the main window is redrawn only if
  // the form changed.
  if (std::holds_alternative<Request::None>(request.value)) return {std::move(mapped), main_view(changed)};
  // This destroys the object form points to, so the code below reads from request alone.
  close_modal();
  auto carried = std::visit(Overloaded{
                         [&](Request::SaveToken& save) { return save_token(std::move(save.token), save.from_settings); },
                         [&](Request::ShowFailure& failure) {
                           toast = Toast{Toast::LoginFailed{std::move(failure.message), failure.from_settings}};
                           return gui::Task<Message>{};
                         },
                         [](auto&) { return gui::Task<Message>{}; },
                     },
                     request.value);
  return {gui::Task<Message>::batch({std::move(mapped), std::move(carried)})};
}

// The store reports success or an error but not the token, so the closure carries a copy of it to
// auth_saved.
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
  // If the store began at generation 4 and a logout made it 5, the message still says 4 and is
  // turned away here. A store that succeeded is undone by reset_auth_task; a failed one needs no
  // undoing.
  if (saved.generation != account_generation) {
    // Logged out or reset while the token was being stored: it must not stay on disk.
    CORVANE_DEBUG(TARGET, "dropping a login stored after a logout or reset");
    return saved.result ? reset_auth_task() : gui::Task<Message>{};
  }
  // On failure token and config keep their values, so the user stays where they were, with a
  // toast.
  if (!saved.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", saved.result.error().debug_value())),
                       "failed to write auth to keychain");
    toast = Toast{Toast::LoginFailed{"Failed to save your login details.", saved.from_settings}};
    return {};
  }
  // token and config are set before the screen is chosen, because show_settings builds its screen
  // from both.
  token = std::move(saved.token);
  config.onboarded = true;
  config.with_formula1_login = true;
  toast.reset();
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(save_config_task());
  // Only a user still waiting on the accounts or settings screen is taken on.
  if (screen.is<Screen::Accounts>() || screen.is<Screen::Settings>()) {
    if (saved.from_settings) {
      show_settings();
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
