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

// A file that is neither regular nor a folder, which `read` and `replace` refuse.
enum class Refused { NamedPipe = 1, Socket, Device };
std::error_code make_error_code(Refused refused);
const std::error_category& refused_category();

// The system's message for `error`, then " (os error N)"; for `Refused`, "the file is a named
// pipe, not a regular file" and the like.
std::string error_text(const std::error_code& error);

// As `error_text`, but a file refused by `read` for its size reads "the file is larger than
// `limit` bytes".
std::string error_text(const std::error_code& error, std::size_t limit);

// The whole content of `file`; the system error of opening or reading it otherwise,
// `std::errc::file_too_large` for a file of more than `limit` bytes (nothing of it is kept),
// `std::errc::is_a_directory` for a folder and `Refused` for anything else that is not a
// regular file, found without waiting on it and without reading it.
expected<std::string, std::error_code> read(
    const std::filesystem::path& file, std::size_t limit = std::numeric_limits<std::size_t>::max());

// The permissions `replace` gives: a new file gets `created`; an existing one keeps its own
// mode, less the bits `kept` lacks.
struct Mode {
  mode_t created;
  mode_t kept = 07777;
};

// Puts `content` in place of `file` so that a reader, and the next start after a crash or a
// power cut, finds the old content or the new one whole: a temporary file beside it (the
// file's name, ".", six letters or digits and ".tmp") is created with the mode, written, synced
// and renamed over `file`, and then the folder is synced. The temporary is not inherited by
// programs started meanwhile, and is held locked until it is renamed or removed.
// A `file` that is a link, or a chain of them, stays: the file at its end is the one replaced,
// with the temporary in that file's folder. A link to nothing creates the file it names, as a
// plain write through it would, so a dotfiles link made before its file works. A folder at
// the end is `std::errc::is_a_directory`, a named pipe, socket or device `Refused`: nothing is
// written into or over them.
expected<void, std::error_code> replace(const std::filesystem::path& file, std::string_view content,
                                        Mode mode);

// Marks `file` as one its reader refused: the next `replace` of it in this process first moves
// the file there (at the end of its links) to its name with ".unreadable" added, in place of
// an older one, so that content nobody could read is never written over unseen. A device is
// not moved: `replace` then refuses it.
void keep_before_replace(const std::filesystem::path& file);

// Removes the temporaries of `replace` for `file` (at the end of its links) that a write cut
// short left behind. One that a running write still holds (in any process) stays, and so
// does every other file.
void remove_leftovers(const std::filesystem::path& file);

}  // namespace base::file

template <>
struct std::is_error_code_enum<base::file::Refused> : std::true_type {};
