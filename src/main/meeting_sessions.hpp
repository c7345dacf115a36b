#pragma once
// The meeting sessions modal: a past meeting's sessions, loaded on opening, each a button
// that opens it live or as a replay.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "data/home/session.hpp"
#include "gui/widget.hpp"
#include "src/main/message.hpp"

namespace corvane::main {

struct MeetingSessionsState {
  struct Loading {};
  struct Loaded {
    std::vector<data::home::HomeSession> sessions;
  };
  struct Failed {};
  std::variant<Loading, Loaded, Failed> value;
};

struct MeetingSessionsModal {
  std::string title;     // the meeting's name
  std::string subtitle;  // its location
  std::string dates;
  MeetingSessionsState sessions;
  // What the sessions were asked for; a result for another meeting is dropped.
  std::int32_t year = 0;
  std::uint32_t key = 0;
};

namespace meeting_sessions {

// What a session's button sends: none while it is neither in progress nor replayable.
std::optional<ModalMessage> session_message(const data::home::SessionAvailability& availability);

// The card of the modal; its messages are the modal's.
gui::Element<ModalMessage> view(const MeetingSessionsModal& modal);

}  // namespace meeting_sessions

}  // namespace corvane::main
