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

void App::close_modal() {
  // A login form that goes away takes its running login with it.
  open_modal.reset();
  home.meeting.reset();
}

gui::Update<Message> App::on_modal(ModalMessage message) {
  if (auto* login = std::get_if<screen::accounts::LoginMessage>(&message.value)) return on_login_form(std::move(*login));
  if (!open_modal && !home.meeting) return {{}, gui::Views::none()};
  // Close, and the window menu's action, which closes first.
  close_modal();
  if (const auto* window = std::get_if<ModalMessage::OpenWindow>(&message.value)) return {open_window(window->kind)};
  return {};
}

}  // namespace corvane::main
