#pragma once
// The meeting sessions modal: a past meeting's sessions, loaded on opening, each a button
// that opens it live or as a replay.

#include <optional>

#include "data/home/session.hpp"
#include "gui/widget.hpp"
#include "src/main/message.hpp"
#include "src/screen/home/home.hpp"

namespace corvane::main {

namespace meeting_sessions {

// What a session's button sends: none while it is neither in progress nor replayable.
std::optional<ModalMessage> session_message(const data::home::SessionAvailability& availability);

// The card of the modal; its messages are the modal's.
gui::Element<ModalMessage> view(const screen::home::MeetingModal& modal);

}  // namespace meeting_sessions

}  // namespace corvane::main
