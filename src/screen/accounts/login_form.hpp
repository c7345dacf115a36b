#pragma once
// The login form: a modal over the main window that collects an e-mail address and a
// password for the account login, its messages, its update step that runs the login, and the
// requests it makes of the shell, which holds the token and the modal.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "base/expected.hpp"
#include "data/auth.hpp"
#include "data/f1/auth.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"
#include "src/screen/step.hpp"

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

// The account login with an e-mail address and a password.
using LoginCall =
    std::function<boost::asio::awaitable<base::expected<data::f1::auth::Login, data::auth::Error>>(std::string email,
                                                                                                   std::string password)>;

struct LoginForm {
  // An empty form; each one has a number of its own, so that a late result of an earlier
  // form's login finds it is not its own.
  static LoginForm open(bool from_settings, LoginCall call);
  // Ends the running login: a result already on its way is no longer this form's.
  void forget_login();

  std::string email;
  Password password;
  bool from_settings = false;
  // A login of this form is running; "Login" is disabled meanwhile.
  bool submitting = false;
  // The running login: it ends with the form.
  gui::task::AbortOnDrop login;
  std::uint64_t number = 0;
  LoginCall call;
};

// The form's messages, and the result of its login.
struct LoginMessage {
  struct Close {};
  struct EmailChanged {
    std::string text;
  };
  struct PasswordChanged {
    std::string text;
  };
  struct Submit {};
  // `form` is the number of the form that started the login.
  struct Finished {
    base::expected<data::f1::auth::Login, data::auth::Error> result;
    std::uint64_t form = 0;
  };
  std::variant<Close, EmailChanged, PasswordChanged, Submit, Finished> value;
};

// What the form asks of the shell. Every request but None closes the form first.
struct LoginRequest {
  struct None {};
  struct Close {};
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
  std::variant<None, Close, SaveToken, ShowFailure> value;
};

namespace login_form {

using Step = screen::Step<LoginMessage, LoginRequest>;

LoginMessage on_email_input(std::string text);
LoginMessage on_password_input(std::string text);

// Edits change the form, "Login" with both fields filled starts the login, which the form
// owns; its result asks the shell to store the token, or to show the failure (logged here).
Step update(LoginForm& form, LoginMessage message);

// The card of the form.
gui::Element<LoginMessage> view(const LoginForm& form);

}  // namespace login_form

}  // namespace corvane::screen::accounts
