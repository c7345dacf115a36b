#include "data/version/update/installer.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "base/async.hpp"

extern char** environ;

namespace data::version::update::installer {

namespace {

namespace fs = std::filesystem;

// Whether the installer is still in place; run on the pool for blocking work.
boost::asio::awaitable<base::expected<void, Error>> present(fs::path installer) {
  auto job = [installer]() -> base::expected<void, Error> {
    std::error_code ec;
    bool exists = fs::exists(installer, ec);
    if (ec) return base::unexpected(Error::from_io(ec));
    if (!exists) return base::unexpected(Error::io("installer not found"));
    return {};
  };
  auto tested = co_await base::async::offload(std::move(job));
  if (!tested) co_return base::unexpected(Error::io(std::string(base::async::JobFailed::text)));
  co_return std::move(*tested);
}

// Starts the checked file itself, by its path and without a shell, in a session of its
// own so that it outlives us and our terminal. A thread of its own reaps it when it ends.
bool start_detached(const fs::path& installer) {
  std::string program = installer.string();
  std::vector<std::string> args = {program};
  for (std::string_view s : SWITCHES) args.emplace_back(s);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  pid_t child = 0;
  int rc = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (rc == 0) rc = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;
  std::thread([child] {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

boost::asio::awaitable<base::expected<fs::path, Error>> extract(
    fs::path installer, base::channel::Sender<std::uint32_t> progress) {
  co_await progress.send(0);
  auto found = co_await present(installer);
  if (!found) co_return base::unexpected(std::move(found).error());
  co_await progress.send(100);
  co_return installer;
}

boost::asio::awaitable<base::expected<void, Error>> install(fs::path installer,
                                                            std::string checksum,
                                                            std::string signature) {
  auto found = co_await present(installer);
  if (!found) co_return found;
  // The file may have changed since the download: it is checked again right before it runs.
  auto sum = co_await verify_checksum(installer, std::move(checksum));
  if (!sum) co_return sum;
  auto signed_ = co_await verify_signature(installer, std::move(signature));
  if (!signed_) co_return signed_;
  auto job = [installer]() -> base::expected<void, Error> {
    std::error_code ec;
    fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec) return base::unexpected(Error::from_io(ec));
    if (!start_detached(installer)) return base::unexpected(Error::task("failed to start installer"));
    return {};
  };
  auto started = co_await base::async::offload(std::move(job));
  if (!started) co_return base::unexpected(Error::task("failed to start installer"));
  co_return std::move(*started);
}

}  // namespace data::version::update::installer
