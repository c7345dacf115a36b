#pragma once
// The home screen's view of its state: the hero, the previous meetings and the footer.

#include <string>
#include <string_view>

#include "data/home/session.hpp"
#include "gui/widget.hpp"
#include "src/screen/home/home.hpp"
#include "src/screen/home/message.hpp"

namespace corvane::screen::home {

// A hero session button's label: "Practice 2", "Sprint Qualifying", "Sprint", "Qualifying", "Race".
std::string session_label(const data::home::SessionKind& kind);

// `version` is shown in the footer.
gui::Element<Message> view(const Home& home, std::string_view version);

}  // namespace corvane::screen::home
