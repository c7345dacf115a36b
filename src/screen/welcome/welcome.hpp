#pragma once
// The welcome screen: the first step of onboarding, with the picture, the greeting and
// "Continue".

#include <string_view>

#include "gui/renderer.hpp"
#include "gui/widget.hpp"
#include "src/screen/step.hpp"

namespace corvane::screen::welcome {

// The credit line at the foot of the screen.
inline constexpr std::string_view CREDIT = "made by the Corvane developers with our own GUI toolkit";

struct Welcome {
  gui::Image picture;
};

// Its one message, "Continue".
struct Message {};

// "Continue" asks the shell for the accounts screen.
struct WelcomeRequest {
  struct ShowAccounts {};
  ShowAccounts value;
};

using Step = screen::Step<Message, WelcomeRequest>;

Step update(Welcome& welcome, Message message);

gui::Element<Message> view(const Welcome& welcome, std::string_view version);

}  // namespace corvane::screen::welcome
