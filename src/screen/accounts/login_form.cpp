#include "src/screen/accounts/login_form.hpp"

#include <string.h>

#include <atomic>

#include "base/log.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "src/font.hpp"
#include "src/overloaded.hpp"
#include "src/theme.hpp"

namespace corvane::screen::accounts {

namespace {

constexpr std::string_view TARGET = "corvane";

using M = LoginMessage;
using login_form::Step;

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
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

Password::Password(Password&& other) noexcept : text_(other.text_) { other.wipe(); }

Password& Password::operator=(Password&& other) noexcept {
  if (this != &other) {
    assign(other.text_);
    other.wipe();
  }
  return *this;
}

void Password::assign(std::string text) {
  wipe();
  text_ = text;
  zero(text);
}

void Password::wipe() { zero(text_); }

LoginMessage login_form::on_email_input(std::string text) { return M{M::EmailChanged{std::move(text)}}; }

LoginMessage login_form::on_password_input(std::string text) { return M{M::PasswordChanged{std::move(text)}}; }

namespace {

std::uint64_t next_form_number() {
  static std::atomic<std::uint64_t> numbers{0};
  return ++numbers;
}

}  // namespace

LoginForm LoginForm::open(bool from_settings, LoginCall call) {
  LoginForm form;
  form.from_settings = from_settings;
  form.number = next_form_number();
  form.call = std::move(call);
  return form;
}

void LoginForm::forget_login() {
  login.abort();
  submitting = false;
  number = next_form_number();
}

Step login_form::update(LoginForm& form, LoginMessage message) {
  const auto ask = [](auto request) { return Step{{}, LoginRequest{std::move(request)}, true}; };
  return std::visit(Overloaded{
                        [&](M::EmailChanged& changed) {
                          form.email = std::move(changed.text);
                          return Step{};
                        },
                        [&](M::PasswordChanged& changed) {
                          form.password.assign(std::move(changed.text));
                          return Step{};
                        },
                        [&](M::Submit&) {
                          if (form.submitting || form.email.empty() || form.password.text().empty())
                            return Step{{}, {}, false};
                          form.submitting = true;
                          auto login = gui::task::perform(
                              form.call(form.email, form.password.text()),
                              [number = form.number](base::expected<data::f1::auth::Login, data::auth::Error> result) {
                                return M{M::Finished{std::move(result), number}};
                              });
                          return Step{gui::task::owned_by(form.login, std::move(login))};
                        },
                        [&](M::Close&) { return ask(LoginRequest::Close{}); },
                        [&](M::Finished& finished) {
                          // Closing a form aborts its login, but a result already on its way
                          // still arrives, and may find a newer form open.
                          if (finished.form != form.number) {
                            CORVANE_DEBUG(TARGET, "dropping the result of an abandoned login");
                            return Step{{}, {}, false};
                          }
                          if (!finished.result) {
                            CORVANE_ERROR_WITH(TARGET,
                                               (base::log::debug_field("err", finished.result.error().debug_value())),
                                               "failed to login with webview");
                            return ask(LoginRequest::ShowFailure{"Failed to login with webview.", form.from_settings});
                          }
                          return ask(LoginRequest::SaveToken{std::move(finished.result->token), form.from_settings});
                        },
                    },
                    message.value);
}

gui::Element<LoginMessage> login_form::view(const LoginForm& form) {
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

}  // namespace corvane::screen::accounts
