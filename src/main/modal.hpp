#pragma once
// The view closures of the main window's modal: its content's messages and its dismissal.

#include "src/main/message.hpp"
#include "src/screen/home/meeting_sessions.hpp"

namespace corvane::main::modal {

Message wrap_message(ModalMessage message);
// The meeting sessions modal's messages as the modal slot's.
Message wrap_meeting(screen::home::MeetingMessage message);
// What Escape or a press outside the modal sends.
Message on_blur_close();

}  // namespace corvane::main::modal
