#pragma once
// The accounts screen: log in with the streaming account, or continue without. The login
// form and its login are in login_form.hpp; the shell holds the token.

#include <variant>

#include "gui/widget.hpp"
#include "src/screen/step.hpp"

namespace corvane::screen::accounts {

// The screen keeps nothing of its own.
struct Accounts {};

// The screen's choice: `login` true for "Login to F1", false for "Continue without Login".
struct Message {
  bool login = false;
};

// What the choice asks of the shell: the login form, or going home without a login.
struct AccountsRequest {
  struct OpenLogin {};
  struct ContinueWithoutLogin {};
  std::variant<OpenLogin, ContinueWithoutLogin> value;
};

using Step = screen::Step<Message, AccountsRequest>;

Step update(Accounts& accounts, Message message);

gui::Element<Message> view(const Accounts& accounts);

}  // namespace corvane::screen::accounts
