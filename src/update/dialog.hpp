#pragma once
// The update dialog as the application shell sees it: the window it lives in and its messages.

#include <string>
#include <variant>

#include "gui/event.hpp"

namespace corvane::update {

struct Message {
  struct LinkClicked {
    std::string target;
  };
  std::variant<LinkClicked> value;
};

struct Dialog {
  gui::window::Id window;
};

}  // namespace corvane::update
