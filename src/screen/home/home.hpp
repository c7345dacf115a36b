#pragma once
// The home screen as the application shell sees it: its messages and its view of the App.

#include "gui/widget.hpp"

namespace corvane::main {
class App;
}

namespace corvane::screen::home {

struct Message {};

gui::Element<Message> view(const main::App& app);

}  // namespace corvane::screen::home
