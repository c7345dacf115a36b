/*
 * Draws the e-mail and password form as a card and drives a login from the press of "Login" to a
 * stored token. submit_login starts the login and ties it to the form, login_finished closes the
 * form and starts storing the token, and auth_saved takes the token on and moves to the next
 * screen. Two counters guard the waits: login_generation the login itself, account_generation the
 * store after it; a result whose number no longer matches is dropped. Password zeroes its buffer
 * before letting go of the text.
 */
#include "src/main/login_form.hpp"

#include <string.h>

#include "base/log.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "src/font.hpp"
#include "src/main/app.hpp"
#include "src/theme.hpp"

namespace corvane::main {

namespace {

constexpr std::string_view TARGET = "corvane";

using M = ModalMessage;

// An empty message leaves the button without a press action, which is how view disables "Login".
// The container fills the width so that the label is centred across the whole button.
gui::Element<M> form_button(std::string label, std::optional<M> message, gui::button::StyleFn style) {
  gui::Text text(std::move(label));
  auto centred = gui::Container<M>(std::move(text))
                     .width(gui::Length::fill())
                     .style(theme::transparent)
                     .align_x(gui::Alignment::Center);
  return gui::Button<M>(std::move(centred))
      .padding(gui::Padding(10, 20))
      .style(std::move(style))
      .on_press_maybe(std::move(message));
}

// Zeroes every byte the text's buffer holds, not only the current length.
void zero(std::string& text) {
  // Growing to the capacity does not reallocate, so the same buffer is cleared to its end. With 5
  // characters in a buffer of capacity 15, the size becomes 15 and 15 bytes are zeroed.
  // explicit_bzero is used because a plain memset before a discard may be optimised away.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// The text is copied, not moved: a moved-from string may keep old bytes in its inline buffer, or
// hand over its heap buffer, whereas here the source still owns what it must zero.
Password::Password(Password&& other) noexcept : text_(other.text_) { other.wipe(); }

Password& Password::operator=(Password&& other) noexcept {
  // Without this test a self-assignment would end with wipe() clearing the password just assigned.
  if (this != &other) {
    assign(other.text_);
    other.wipe();
  }
  return *this;
}

// The old buffer is zeroed first, since the assignment may free it for a larger one. The parameter
// is this method's own string and is zeroed last, after its text has been copied.
void Password::assign(std::string text) {
  wipe();
  text_ = text;
  zero(text);
}

void Password::wipe() { zero(text_); }

ModalMessage login_form::on_email_input(std::string text) { return M{M::EmailChanged{std::move(text)}}; }

ModalMessage login_form::on_password_input(std::string text) { return M{M::PasswordChanged{std::move(text)}}; }

gui::Element<ModalMessage> login_form::view(const LoginForm& form) {
  gui::Text title("Login with your F1TV Account");
  title.font(font::MEDIUM.get()).size(16);
  auto email = gui::TextInput<M>("name@example.com", form.email)
                   .on_input(on_email_input)
                   .width(gui::Length::fill())
                   .padding(gui::Padding(10))
                   .style(theme::text_input);
  auto password = gui::TextInput<M>("password", form.password.text())
                      .on_input(on_password_input)
                      .secure(true)
                      .width(gui::Length::fill())
                      .padding(gui::Padding(10))
                      .style(theme::text_input);
  auto inputs = gui::Column<M>(gui::elements<M>(std::move(email), std::move(password))).spacing(8);
  std::optional<M> submit;
  // While a login runs submit stays empty and "Login" takes no press. "Close" keeps its message,
  // so a running login can still be abandoned.
  if (!form.submitting) submit = M{M::Submit{}};
  auto buttons = gui::Column<M>(gui::elements<M>(form_button("Login", std::move(submit), theme::primary_button),
                                                 form_button("Close", M{M::Close{}}, theme::tower_button)))
                     .spacing(8);
  auto column = gui::Column<M>(gui::elements<M>(std::move(title), std::move(inputs), std::move(buttons))).spacing(20);
  return gui::Container<M>(std::move(column))
      .width(gui::Length::fixed(320))
      .padding(gui::Padding(16))
      .style(theme::menu_panel);
}

gui::Task<Message> App::on_accounts(bool login) {
  // A choice that arrives once the accounts screen has gone changes nothing.
  if (!screen.is<Screen::Accounts>()) return {};
  if (login) {
    close_modal();
    open_modal = AppModal{LoginForm{}};
    return {};
  }
  // Going on without a login still counts as onboarded. The flags precede save_config_task, which
  // takes config as it stands at the call.
  config.onboarded = true;
  config.with_formula1_login = false;
  std::vector<gui::Task<Message>> tasks;
  tasks.push_back(save_config_task());
  tasks.push_back(show_home());
  return gui::Task<Message>::batch(std::move(tasks));
}

gui::Task<Message> App::submit_login() {
  LoginForm* form = login_form();
  // A missing form, a second press during a login and an empty field all end here, before
  // submitting is set, so a refused press leaves the form usable.
  if (!form || form->submitting || form->email.empty() || form->password.text().empty()) return {};
  form->submitting = true;
  auto login = services_->login(form->email, form->password.text());
  // form->login owns the task: dropping the form in close_modal aborts the login. from_settings
  // and the generation are captured by value because the form may be gone when the result arrives.
  return gui::task::owned_by(
      form->login, gui::task::perform(std::move(login),
                                      [from_settings = form->from_settings, generation = login_generation](
                                          base::expected<data::f1::auth::Login, data::auth::Error> result) {
                                        return Message{Message::LoginFinished{std::move(result), from_settings,
                                                                              generation}};
                                      }));
}

gui::Task<Message> App::login_finished(Message::LoginFinished finished) {
  // A result of a form that was closed, or of a session logged out or reset since, is stale.
  // Closing the form aborts its login, but a result already on its way still arrives.
  if (finished.generation != login_generation) {
    CORVANE_DEBUG(TARGET, "dropping the result of an abandoned login");
    return {};
  }
  // The form is closed on success and failure alike. What is needed afterwards, from_settings
  // included, comes from the message and not from the form.
  close_modal();
  if (!finished.result) {
    CORVANE_ERROR_WITH(TARGET, (base::log::debug_field("err", finished.result.error().debug_value())),
                       "failed to login with webview");
    toast = Toast{Toast::LoginFailed{"Failed to login with webview.", finished.from_settings}};
    return {};
  }
  // The token is taken on once it is stored; the keyring is asked in a task.
  std::string login_token = finished.result->token;
  return gui::task::perform(services_->save_auth(login_token),
                            [login_token, from_settings = finished.from_settings,
                             generation = account_generation](base::expected<void, data::auth::Error> result) {
                              return Message{Message::AuthSaved{std::move(result), login_token, from_settings,
                                                                generation}};
                            });
}

gui::Task<Message> App::auth_saved(Message::AuthSaved saved) {
  // The count was taken when the store began. If it was 1 then and is 2 now, this token belongs to
  // the earlier session and, if it was written, is removed again.
  if (saved.generation != account_generation) {
    // Logged out or reset while the token was being stored: it must not stay on disk.
    CORVANE_DEBUG(TARGET, "dropping a login stored after a logout or reset");
    return saved.result ? reset_auth_task() : gui::Task<Message>{};
  }
  // This return comes before any change to token or config, so a login that could not be stored is
  // not used for this session either.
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
      // The first argument is what show_settings fills from token.has_value(); it is true here
      // because token was set above.
      screen.value = Screen::Settings{screen::settings::SettingsScreen{true, false}};
    } else {
      tasks.push_back(show_home());
    }
  }
  return gui::Task<Message>::batch(std::move(tasks));
}

// Starts the removal from the store and leaves token in memory alone. A failure comes back in
// AuthReset, which App::update logs.
gui::Task<Message> App::reset_auth_task() const {
  return gui::task::perform(services_->reset_auth(), [](base::expected<void, data::auth::Error> result) {
    return Message{Message::AuthReset{std::move(result)}};
  });
}

}  // namespace corvane::main
