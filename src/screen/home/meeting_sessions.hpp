#pragma once
// The meeting sessions modal: a past meeting's sessions, loaded on opening, each a button
// that opens it live or as a replay. The shell holds it as its modal and maps its messages.

#include <optional>
#include <string>
#include <variant>

#include "data/home/session.hpp"
#include "gui/widget.hpp"
#include "src/screen/home/home.hpp"

namespace corvane::screen::home {

// The modal's messages: "Close" (also its dismissal), and a session opened live or as a replay.
struct MeetingMessage {
  struct Close {};
  struct Live {};
  struct Replay {
    std::string path;
  };
  std::variant<Close, Live, Replay> value;
};

namespace meeting_sessions {

// What a session's button sends: none while it is neither in progress nor replayable.
std::optional<MeetingMessage> session_message(const data::home::SessionAvailability& availability);

// The card of the modal.
gui::Element<MeetingMessage> view(const MeetingModal& modal);

}  // namespace meeting_sessions

}  // namespace corvane::screen::home
