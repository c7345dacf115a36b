#pragma once
// Window-manager hints that SDL has no call for.

#include <SDL.h>

#include "gui/window.hpp"

namespace gui {

// Hides the close and minimise buttons (and functions) that the settings turn off, where
// the window system has a hint for it (the Motif hints on X11); call before showing the window.
void set_motif_hints(SDL_Window* window, const window::Settings& settings);

}  // namespace gui
