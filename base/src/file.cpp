#include "base/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base::file {

namespace {

// A temporary is the file's name, ".", six random letters or digits and ".tmp": the end
// tells it from a user's own "config.json.backup".
constexpr std::string_view RANDOM = "XXXXXX";
constexpr std::string_view END = ".tmp";

std::error_code last_error() { return {errno, std::system_category()}; }

bool is_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `name` is a temporary of `replace` for the file named `file`.
bool is_temporary_of(std::string_view name, std::string_view file) {
  if (name.size() != file.size() + 1 + RANDOM.size() + END.size() || !name.starts_with(file) ||
      name[file.size()] != '.' || !name.ends_with(END))
    return false;
  for (char c : name.substr(file.size() + 1, RANDOM.size())) {
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

expected<std::string, std::error_code> read(const std::filesystem::path& file, std::size_t limit) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(last_error());
  auto fail = [fd](std::error_code error) {
    ::close(fd);
    return unexpected(error);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_error());
  std::string content;
  if (info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > limit) return fail(std::make_error_code(std::errc::file_too_large));
    content.reserve(size);
  }
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (got == 0) break;
    // A file that grows while it is read is held to the limit too.
    if (static_cast<std::size_t>(got) > limit - content.size())
      return fail(std::make_error_code(std::errc::file_too_large));
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

expected<void, std::error_code> replace(const std::filesystem::path& file, std::string_view content,
                                        mode_t mode) {
  std::string temporary = file.string() + "." + std::string(RANDOM) + std::string(END);
  int fd = ::mkostemps(temporary.data(), static_cast<int>(END.size()), O_CLOEXEC);
  if (fd < 0) return unexpected(last_error());
  // The lock tells `remove_leftovers` in another process that this write is still running.
  std::error_code error;
  if (::flock(fd, LOCK_EX) != 0 || ::fchmod(fd, mode) != 0 || !write_all(fd, content) || ::fsync(fd) != 0)
    error = last_error();
  if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = last_error();
  if (error) ::unlink(temporary.c_str());
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) return unexpected(error);
  // Makes the rename itself durable; a folder that cannot be synced leaves the file intact.
  int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

void remove_leftovers(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (!is_temporary_of(it->path().filename().string(), name)) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(it->path().c_str());
    ::close(fd);
  }
}

}  // namespace base::file
