#pragma once
// The welcome screen's picture, built into the program.

#include "gui/renderer.hpp"

namespace corvane::main {

// A fresh decoding of the embedded picture with a new image id on every call.
gui::Image embedded_image();

}  // namespace corvane::main
