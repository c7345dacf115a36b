#pragma once
// The login form: a modal over the main window that collects an e-mail address and a
// password for the account login, its messages, its update that runs the login, and the
// request its result makes of the shell, which holds the token and the modal.

#include <functional>
#include <string>
#include <variant>

#include "base/expected.hpp"
#include "data/auth.hpp"
#include "data/f1/auth.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"

namespace corvane::screen::accounts {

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

// The form's messages; "Close" (also its dismissal) is the shell's, which closes the modal.
struct LoginMessage {
  struct Close {};
  struct EmailChanged {
    std::string text;
  };
  struct PasswordChanged {
    std::string text;
  };
  struct Submit {};
  std::variant<Close, EmailChanged, PasswordChanged, Submit> value;
};

// The account login with an e-mail address and a password.
using LoginCall =
    std::function<boost::asio::awaitable<base::expected<data::f1::auth::Login, data::auth::Error>>(std::string email,
                                                                                                   std::string password)>;

// The result of a form's login; the opened-from-settings flag travels with it.
struct LoginFinished {
  base::expected<data::f1::auth::Login, data::auth::Error> result;
  bool from_settings = false;
};

// What a login's result asks of the shell, once the form is closed.
struct LoginRequest {
  // Store this token and hold it.
  struct SaveToken {
    std::string token;
    bool from_settings = false;
  };
  // Show the login-failure toast with this body.
  struct ShowFailure {
    std::string message;
    bool from_settings = false;
  };
  std::variant<SaveToken, ShowFailure> value;
};

namespace login_form {

LoginMessage on_email_input(std::string text);
LoginMessage on_password_input(std::string text);

// Takes a message of the open form: edits change it, "Login" with both fields filled starts the
// login, which the form owns. Close starts nothing.
gui::Task<LoginFinished> update(LoginForm& form, LoginMessage message, const LoginCall& login);

// Logs a failed login and says what the shell is to do with the result.
LoginRequest finished(LoginFinished finished);

// The card of the form.
gui::Element<LoginMessage> view(const LoginForm& form);

}  // namespace login_form

}  // namespace corvane::screen::accounts
