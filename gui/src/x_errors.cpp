#include "x_errors.hpp"

#include "base/log.hpp"
// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace gui {

namespace {

// An error that arrives late (a request to a window that has just gone) leaves nothing to
// undo: it is logged, under the program's target that the log admits, and the program goes on.
int log_x_error(Display* display, XErrorEvent* error) {
  // SDL wakes a waiting loop with a message to its newest window, sent from the waking
  // thread over a connection of its own: the server may take a window's destruction first.
  // The wake itself is queued and seen at the next wait, so nothing is lost.
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
    CORVANE_DEBUG_WITH("corvane", (base::log::field("resource", static_cast<unsigned long>(error->resourceid))),
                       "a wake-up message reached a window that had just closed");
    return 0;
  }
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  CORVANE_ERROR_WITH("corvane",
                     (base::log::field("request", int(error->request_code)),
                      base::log::field("minor", int(error->minor_code)),
                      base::log::field("resource", static_cast<unsigned long>(error->resourceid))),
                     "X error: {}", text);
  return 0;
}

}  // namespace

void log_x_errors() { XSetErrorHandler(log_x_error); }

}  // namespace gui
