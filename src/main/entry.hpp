#pragma once
// The process entry: log set-up, start banner, start-up load, fonts, then the GUI
// application until it ends.

namespace corvane::main {

// The size of every text that sets none of its own.
constexpr float DEFAULT_TEXT_SIZE = 14;

// The process's exit status: 0 after a normal end, 1 when start-up or the GUI failed.
int run();

}  // namespace corvane::main
