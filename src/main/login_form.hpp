#pragma once
// The login form: a modal over the main window that collects an e-mail address and a
// password for the account login.

#include <cstdint>
#include <string>

#include "gui/task.hpp"
#include "gui/widget.hpp"
#include "src/main/message.hpp"

namespace corvane::main {

// A password held only as long as needed: its bytes are zeroed when it is replaced or dropped.
class Password {
 public:
  Password() = default;
  Password(Password&& other) noexcept;
  Password& operator=(Password&& other) noexcept;
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  ~Password() { wipe(); }

  const std::string& text() const { return text_; }
  void assign(std::string text);

 private:
  void wipe();
  std::string text_;
};

struct LoginForm {
  std::string email;
  Password password;
  bool from_settings = false;
  // A login of this form is running; "Login" is disabled meanwhile.
  bool submitting = false;
  // The running login: it ends with the form.
  gui::task::AbortOnDrop login;
};

namespace login_form {

ModalMessage on_email_input(std::string text);
ModalMessage on_password_input(std::string text);

// The card of the form; its messages are the modal's.
gui::Element<ModalMessage> view(const LoginForm& form);

}  // namespace login_form

}  // namespace corvane::main
