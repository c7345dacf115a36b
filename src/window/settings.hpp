#pragma once
// The window settings every window of the application is opened from: the toolkit's
// defaults with the program's icon.

#include "gui/window.hpp"

namespace corvane::window {

// The toolkit's default settings with the embedded icon (none when it cannot be decoded).
gui::window::Settings settings();

}  // namespace corvane::window
