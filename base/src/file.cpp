#include "base/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace base::file {

namespace {

// A temporary is the file's name, ".", six random letters or digits and ".tmp": the end
// tells it from a user's own "config.json.backup".
constexpr std::string_view RANDOM = "XXXXXX";
constexpr std::string_view END = ".tmp";
constexpr std::string_view UNREADABLE_SUFFIX = ".unreadable";

std::error_code last_error() { return {errno, std::system_category()}; }

class RefusedCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "base::file::Refused"; }
  std::string message(int value) const override {
    switch (static_cast<Refused>(value)) {
      case Refused::NamedPipe: return "the file is a named pipe, not a regular file";
      case Refused::Socket: return "the file is a socket, not a regular file";
      case Refused::Device: return "the file is a device, not a regular file";
    }
    return "not a regular file";
  }
};

const RefusedCategory REFUSED;

// Nothing but a regular file is read or written over: opening a named pipe waits for a
// writer, and a device is not the program's to replace. A folder keeps the system's error.
std::error_code check_kind(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return std::make_error_code(std::errc::is_a_directory);
  if (S_ISFIFO(mode)) return make_error_code(Refused::NamedPipe);
  if (S_ISSOCK(mode)) return make_error_code(Refused::Socket);
  return make_error_code(Refused::Device);
}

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

// The file a write to `file` lands on: `file` itself, or the end of its chain of links, each
// relative target taken from the folder of its link. The end need not exist yet.
expected<std::filesystem::path, std::error_code> resolve(const std::filesystem::path& file) {
  // As many links as the system follows in one path.
  constexpr int MAX_LINKS = 40;
  std::filesystem::path current = file;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      return unexpected(last_error());
    }
    if (!S_ISLNK(info.st_mode)) return current;
    if (links == MAX_LINKS) return unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return unexpected(error);
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

// The files whose next `replace` keeps what is there first.
class ToKeep {
 public:
  void add(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    files_.insert(file);
  }

  // Moves `target`, where `file` leads, to its ".unreadable" name when `file` is marked, in
  // place of an older file there. Nothing at `target` is nothing to keep; a device stays
  // where it is, for `replace` to refuse.
  std::error_code keep(const std::filesystem::path& file, const std::filesystem::path& target) {
    std::lock_guard lock(mutex_);
    if (!files_.contains(file)) return {};
    struct stat found {};
    if (::lstat(target.c_str(), &found) == 0 && (S_ISCHR(found.st_mode) || S_ISBLK(found.st_mode))) return {};
    std::filesystem::path kept = target;
    kept += UNREADABLE_SUFFIX;
    // A folder moved aside cannot take the place of an older kept file: that one goes first.
    struct stat older {};
    if (::lstat(kept.c_str(), &older) == 0 && !S_ISDIR(older.st_mode)) ::unlink(kept.c_str());
    if (::rename(target.c_str(), kept.c_str()) != 0 && errno != ENOENT) return last_error();
    files_.erase(file);
    return {};
  }

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> files_;
};

ToKeep& to_keep() {
  static ToKeep instance;
  return instance;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

const std::error_category& refused_category() { return REFUSED; }

std::error_code make_error_code(Refused refused) { return {static_cast<int>(refused), REFUSED}; }

std::string error_text(const std::error_code& error) {
  if (error.category() == REFUSED) return error.message();
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string error_text(const std::error_code& error, std::size_t limit) {
  if (error == std::errc::file_too_large) return "the file is larger than " + std::to_string(limit) + " bytes";
  return error_text(error);
}

expected<std::string, std::error_code> read(const std::filesystem::path& file, std::size_t limit) {
  // Without a writer a named pipe's open would wait for ever; its kind is known only once
  // it is open, so every open is one that cannot wait.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    std::error_code error = last_error();
    // A socket cannot be opened at all ("No such device or address"): say what it is.
    struct stat info {};
    if (errno == ENXIO && ::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) error = check_kind(info.st_mode);
    return unexpected(error);
  }
  auto fail = [fd](std::error_code error) {
    ::close(fd);
    return unexpected(error);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(last_error());
  if (std::error_code kind = check_kind(info.st_mode)) return fail(kind);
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
                                        Mode mode) {
  auto resolved = resolve(file);
  if (!resolved) return unexpected(resolved.error());
  const std::filesystem::path& target = *resolved;
  if (std::error_code kept = to_keep().keep(file, target)) return unexpected(kept);
  mode_t wanted = mode.created;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    if (std::error_code kind = check_kind(existing.st_mode)) return unexpected(kind);
    wanted = existing.st_mode & 07777 & mode.kept;
  }
  std::string temporary = target.string() + "." + std::string(RANDOM) + std::string(END);
  int fd = ::mkostemps(temporary.data(), static_cast<int>(END.size()), O_CLOEXEC);
  if (fd < 0) return unexpected(last_error());
  // The lock tells `remove_leftovers` in another process that this write is still running.
  std::error_code error;
  if (::flock(fd, LOCK_EX) != 0 || ::fchmod(fd, wanted) != 0 || !write_all(fd, content) || ::fsync(fd) != 0)
    error = last_error();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) ::unlink(temporary.c_str());
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) return unexpected(error);
  // Makes the rename itself durable; a folder that cannot be synced leaves the file intact.
  int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

void keep_before_replace(const std::filesystem::path& file) { to_keep().add(file); }

void remove_leftovers(const std::filesystem::path& file) {
  auto target = resolve(file);
  if (!target) return;
  const std::string name = target->filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder_of(*target), error), end; !error && it != end;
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
