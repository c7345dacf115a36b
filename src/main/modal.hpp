#pragma once
// The view closures of the main window's modal: its content's messages and its dismissal.

#include <optional>

#include "src/main/message.hpp"
#include "src/screen/accounts/login_form.hpp"
#include "src/screen/home/meeting_sessions.hpp"

namespace corvane::main::modal {

Message wrap_message(ModalMessage message);
// The meeting sessions modal's messages as the modal slot's.
Message wrap_meeting(screen::home::MeetingMessage message);
// The login form's messages as the modal slot's, and back; none for a message not the form's.
Message wrap_login(screen::accounts::LoginMessage message);
std::optional<screen::accounts::LoginMessage> login_message(ModalMessage& message);
// What Escape or a press outside the modal sends.
Message on_blur_close();

}  // namespace corvane::main::modal
