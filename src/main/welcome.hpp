#pragma once
// The welcome screen: the first step of onboarding, with the picture, the greeting and
// "Continue".

#include "gui/renderer.hpp"
#include "gui/widget.hpp"
#include "src/main/message.hpp"

namespace corvane::main::welcome {

// The credit line at the foot of the screen.
inline constexpr std::string_view CREDIT = "made by the Corvane developers with our own GUI toolkit";

// Its one message is "Continue".
gui::Element<Message::Welcome> view(const gui::Image& picture, std::string_view version);

}  // namespace corvane::main::welcome
