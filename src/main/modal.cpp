#include "src/main/modal.hpp"

#include "src/main/app.hpp"

namespace corvane::main {

Message modal::wrap_message(ModalMessage message) {
  // Built in place: g++ 12 warns falsely about moving the nested variant through a temporary.
  Message wrapped;
  wrapped.value.emplace<Message::Modal>().message.value.swap(message.value);
  return wrapped;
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
  using Login = screen::accounts::LoginMessage;
  using Meeting = screen::home::MeetingMessage;
  // The form's edits and "Login" go to the open form; without one they are dropped.
  if (auto* login = std::get_if<Login>(&message.value); login && !std::holds_alternative<Login::Close>(login->value))
    return on_login_form(std::move(*login));
  // Close, and the actions of the window menu and the meeting sessions, which close first.
  close_modal();
  if (auto* meeting = std::get_if<Meeting>(&message.value)) {
    if (std::holds_alternative<Meeting::Live>(meeting->value)) return open_live();
    if (auto* replay = std::get_if<Meeting::Replay>(&meeting->value)) return open_replay(std::move(replay->path));
  }
  if (const auto* window = std::get_if<ModalMessage::OpenWindow>(&message.value)) return open_window(window->kind);
  return {};
}

}  // namespace corvane::main
