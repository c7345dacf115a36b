#include "x_errors.hpp"

#include "base/log.hpp"
// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace gui {

namespace {

// An error that arrives late (a request to a window that has just gone) leaves nothing to
// undo: it is logged, under the program's target that the log admits, and the program goes on.
int log_x_error(Display* display, XErrorEvent* error) {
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
