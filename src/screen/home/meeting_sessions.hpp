#pragma once
// The meeting sessions window: a past meeting's sessions, loaded on opening, each a button
// that opens it live or as a replay. Its messages are the home screen's.

#include "gui/widget.hpp"
#include "src/screen/home/home.hpp"

namespace corvane::screen::home::meeting_sessions {

// The card of the window.
gui::Element<Message> view(const MeetingModal& modal);

}  // namespace corvane::screen::home::meeting_sessions
