#pragma once
// The view closures of the main window's modal: its content's messages and its dismissal.

#include "src/main/message.hpp"

namespace corvane::main::modal {

Message wrap_message(ModalMessage message);
// A message of the login form as the modal slot's.
template <class ContentMessage>
Message wrap(ContentMessage message) {
  ModalMessage wrapped;
  wrapped.value.template emplace<ContentMessage>(std::move(message));
  return wrap_message(std::move(wrapped));
}
// What Escape or a press outside the modal sends.
Message on_blur_close();

}  // namespace corvane::main::modal
