#pragma once
// The process entry: log set-up, start banner, start-up load, fonts, then the GUI
// application until it ends.

namespace corvane::main {

// The process's exit status: 0 after a normal end, 1 when start-up or the GUI failed.
int run();

}  // namespace corvane::main
