#pragma once
// The welcome screen: the first step of onboarding, with the picture, the greeting and
// "Continue".

#include <string_view>

#include "gui/renderer.hpp"
#include "gui/widget.hpp"

namespace corvane::screen::welcome {

// The credit line at the foot of the screen.
inline constexpr std::string_view CREDIT = "made by the Corvane developers with our own GUI toolkit";

struct Welcome {
  gui::Image picture;
};

// Its one message, "Continue": the shell goes on to the accounts screen.
struct Message {};

gui::Element<Message> view(const Welcome& welcome, std::string_view version);

}  // namespace corvane::screen::welcome
