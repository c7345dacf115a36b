#pragma once
// The accounts screen: log in with the streaming account, or continue without.

#include "gui/widget.hpp"
#include "src/main/message.hpp"

namespace corvane::main::accounts {

// The screen's choice: `login` true for "Login to F1", false for "Continue without Login".
struct Choice {
  bool login = false;
};

Message on_choice(Choice choice);

gui::Element<Choice> view();

}  // namespace corvane::main::accounts
