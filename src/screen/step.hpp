#pragma once
// What a screen's update hands back to the shell: the task to run, what the screen asks of the
// shell, and whether what the screen shows (or the timers it runs) may have changed.

#include "gui/task.hpp"

namespace corvane::screen {

template <class Message, class Request>
struct Step {
  gui::Task<Message> task;
  Request request{};
  bool changed = true;
};

}  // namespace corvane::screen
