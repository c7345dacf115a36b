#pragma once
// The home screen's view of its state: the hero, the previous meetings and the footer.

#include <string_view>

#include "gui/widget.hpp"
#include "src/screen/home/home.hpp"
#include "src/screen/home/message.hpp"

namespace corvane::screen::home {

// `version` is shown in the footer.
gui::Element<Message> view(const Home& home, std::string_view version);

}  // namespace corvane::screen::home
