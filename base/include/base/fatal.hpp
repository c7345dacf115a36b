#pragma once
// Fatal errors: for states the start-up order rules out.

#include <string_view>

namespace base {

// Writes `text` and a line break to standard error and ends the process abnormally.
[[noreturn]] void fatal(std::string_view text);

}  // namespace base
