#pragma once
// What a screen's update hands back to the shell: the task to run, what the screen asks of the
// shell, and what the screen shows that may have changed: whether its window's view did, or,
// for a screen with windows of its own, which of them.

#include "gui/task.hpp"

namespace corvane::screen {

template <class Message, class Request, class Changed = bool>
struct Step {
  gui::Task<Message> task;
  Request request{};
  Changed changed{true};
};

}  // namespace corvane::screen
