/*
 * Tells an X11 window manager which functions and decorations a window should have, by writing the
 * _MOTIF_WM_HINTS property from the window's settings; on other window systems it does nothing.
 */
#include "window_hints.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace gui {

// The window manager leaves out the functions (and their buttons) that the hints do not
// name; it reads them when the window is mapped.
void set_motif_hints(SDL_Window* window, const window::Settings& s) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the struct, so it has to be set first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  enum : unsigned long { FUNCTIONS = 1, DECORATIONS = 2 };
  enum : unsigned long { F_RESIZE = 2, F_MOVE = 4, F_MINIMIZE = 8, F_MAXIMIZE = 16, F_CLOSE = 32 };
  enum : unsigned long { D_BORDER = 2, D_RESIZEH = 4, D_TITLE = 8, D_MENU = 16, D_MINIMIZE = 32, D_MAXIMIZE = 64 };
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the fields are
  // long and the count passed below is 5 elements, not bytes.
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } hints{FUNCTIONS | DECORATIONS, F_MOVE, 0, 0, 0};
  if (s.resizable) hints.functions |= F_RESIZE | F_MAXIMIZE;
  if (s.minimizable) hints.functions |= F_MINIMIZE;
  if (s.closable) hints.functions |= F_CLOSE;
  if (s.decorations) {
    hints.decorations = D_BORDER | D_TITLE | D_MENU;
    if (s.resizable) hints.decorations |= D_RESIZEH | D_MAXIMIZE;
    if (s.minimizable) hints.decorations |= D_MINIMIZE;
  }
  Display* display = info.info.x11.display;
  const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, info.info.x11.window, atom, atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
  // Sends the buffered request now rather than with a later call.
  XFlush(display);
}

}  // namespace gui
