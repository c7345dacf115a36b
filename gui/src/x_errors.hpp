#pragma once
// What becomes of an X protocol error: a logged line, where Xlib's own handler ends the program.

namespace gui {

// Makes every X error of the process a logged error; call once the X11 driver is up.
void log_x_errors();

}  // namespace gui
