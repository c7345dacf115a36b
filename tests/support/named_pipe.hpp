#pragma once
// A named pipe in place of a file, and a guard for calls that must not wait on it: a call
// that still runs after its limit has its pipe given a writer that closes at once, so a reader
// waiting in open ends and the test fails instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace test_support {

class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) { made_ = ::mkfifo(path_.c_str(), 0600) == 0; }

  bool made() const { return made_; }

  // Whether `path` is a named pipe (not followed through a link).
  static bool at(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  }

  // Runs `call` on a thread of its own; false when it had not ended within `limit` (it is
  // then released through the pipe and waited for).
  bool ends_within(std::chrono::milliseconds limit, const std::function<void()>& call) const {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(limit) == std::future_status::ready) {
      done.get();
      return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    done.get();
    return false;
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace test_support
