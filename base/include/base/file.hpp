#pragma once
// The program's small stored files: whole-file reads, and replacement that never leaves a
// torn file behind.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/expected.hpp"

namespace base::file {

// The system's message for `error`, then " (os error N)".
std::string error_text(const std::error_code& error);

// The whole content of `file`; the system error of opening or reading it otherwise, and
// `std::errc::file_too_large` for a file of more than `limit` bytes (nothing of it is kept).
expected<std::string, std::error_code> read(
    const std::filesystem::path& file, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Puts `content` in place of `file` so that a reader, and the next start after a crash or a
// power cut, finds the old content or the new one whole: a temporary file beside it (the
// file's name, ".", six letters or digits and ".tmp") is created with `mode`, written, synced and
// renamed over `file`, and then the folder is synced. The temporary is not inherited by
// programs started meanwhile, and is held locked until it is renamed or removed.
expected<void, std::error_code> replace(const std::filesystem::path& file, std::string_view content,
                                        mode_t mode);

// Removes the temporaries of `replace` for `file` that a write cut short left behind. One that
// a running write still holds (in any process) stays, and so does every other file.
void remove_leftovers(const std::filesystem::path& file);

}  // namespace base::file
