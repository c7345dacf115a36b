#include "src/main/modal.hpp"

#include "src/main/app.hpp"

namespace corvane::main {

Message modal::wrap_message(ModalMessage message) {
  // Built in place: g++ 12 warns falsely about moving the nested variant through a temporary.
  Message wrapped;
  wrapped.value.emplace<Message::Modal>().message.value.swap(message.value);
  return wrapped;
}

Message modal::wrap_meeting(screen::home::MeetingMessage message) {
  using Meeting = screen::home::MeetingMessage;
  ModalMessage wrapped;  // Close
  if (std::holds_alternative<Meeting::Live>(message.value)) wrapped.value = ModalMessage::Live{};
  if (auto* replay = std::get_if<Meeting::Replay>(&message.value))
    wrapped.value = ModalMessage::Replay{std::move(replay->path)};
  return wrap_message(std::move(wrapped));
}

Message modal::wrap_login(screen::accounts::LoginMessage message) {
  using Login = screen::accounts::LoginMessage;
  ModalMessage wrapped;  // Close
  if (auto* changed = std::get_if<Login::EmailChanged>(&message.value))
    wrapped.value = ModalMessage::EmailChanged{std::move(changed->text)};
  if (auto* changed = std::get_if<Login::PasswordChanged>(&message.value))
    wrapped.value = ModalMessage::PasswordChanged{std::move(changed->text)};
  if (std::holds_alternative<Login::Submit>(message.value)) wrapped.value = ModalMessage::Submit{};
  return wrap_message(std::move(wrapped));
}

std::optional<screen::accounts::LoginMessage> modal::login_message(ModalMessage& message) {
  using Login = screen::accounts::LoginMessage;
  if (auto* changed = std::get_if<ModalMessage::EmailChanged>(&message.value))
    return Login{Login::EmailChanged{std::move(changed->text)}};
  if (auto* changed = std::get_if<ModalMessage::PasswordChanged>(&message.value))
    return Login{Login::PasswordChanged{std::move(changed->text)}};
  if (std::holds_alternative<ModalMessage::Submit>(message.value)) return Login{Login::Submit{}};
  return std::nullopt;
}

Message modal::on_blur_close() {
  Message message;
  message.value.emplace<Message::Modal>();
  return message;
}

LoginForm* App::login_form() { return open_modal ? std::get_if<LoginForm>(&open_modal->value) : nullptr; }

void App::new_login_generation() { ++login_generation; }

void App::close_modal() {
  // A login form that goes away takes its running login with it.
  if (login_form()) new_login_generation();
  open_modal.reset();
}

gui::Task<Message> App::on_modal(ModalMessage message) {
  if (!open_modal) return {};
  // The form's edits and "Login" go to the open form; without one they are dropped.
  if (auto login = modal::login_message(message)) return on_login_form(std::move(*login));
  // Close, and the actions of the window menu and the meeting sessions, which close first.
  close_modal();
  if (std::holds_alternative<ModalMessage::Live>(message.value)) return open_live();
  if (auto* replay = std::get_if<ModalMessage::Replay>(&message.value)) return open_replay(std::move(replay->path));
  if (const auto* window = std::get_if<ModalMessage::OpenWindow>(&message.value)) return open_window(window->kind);
  return {};
}

}  // namespace corvane::main
