#pragma once
// The accounts screen: log in with the streaming account, or continue without. The login
// form and its login are in login_form.hpp; the shell holds the token.

#include "gui/widget.hpp"

namespace corvane::screen::accounts {

// The screen's choice: `login` true for "Login to F1", false for "Continue without Login".
struct Message {
  bool login = false;
};

gui::Element<Message> view();

}  // namespace corvane::screen::accounts
