#include "base/debug.hpp"
#include "data/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "base/async.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "data/environment.hpp"

namespace data::config {

namespace {

constexpr std::string_view FILE_NAME = "config.json";
constexpr std::string_view TARGET = "data::config";
// A config.json is a few hundred bytes; a larger file is refused before it is parsed.
constexpr std::size_t MAX_FILE_SIZE = 1024 * 1024;

std::string_view name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Parse: return "Parse";
    case Error::Kind::LoadConfigFile: return "LoadConfigFile";
    case Error::Kind::Io: return "Io";
  }
  return "Io";
}

std::error_code last_error() { return {errno, std::system_category()}; }

Error job_failed(Error::Kind kind) {
  return Error{kind, std::string(base::async::JobFailed::text)};
}

// The error of asking for the metadata of `entry`, following links.
std::error_code metadata(const std::filesystem::path& entry) {
  struct stat info {};
  if (::stat(entry.c_str(), &info) != 0) return last_error();
  return {};
}

// Only "not found" counts as nothing to remove.
std::error_code remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

// The one writer of config.json. Each save or removal takes a ticket when it is made; its
// job applies it under the lock unless a later ticket for the same file was applied
// already, so the file always ends as the latest request says.
class Writer {
 public:
  // Taken on the caller's thread without waiting for a write in progress.
  std::uint64_t ticket() { return ++issued_; }

  // `text` is the new content, or none to remove the file.
  std::error_code apply(std::uint64_t ticket, const std::filesystem::path& file,
                        const std::optional<std::string>& text) {
    std::lock_guard lock(mutex_);
    std::uint64_t& applied = applied_[file];
    if (ticket < applied) return {};
    applied = ticket;
    if (!text) return remove_file(file);
    auto replaced = base::file::replace(file, *text, {.created = 0600});
    return replaced ? std::error_code{} : replaced.error();
  }

 private:
  std::atomic<std::uint64_t> issued_ = 0;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::uint64_t> applied_;
};

Writer& writer() {
  static Writer instance;
  return instance;
}

// Counts the saves and removals made but not yet ended, so that `flush` can wait for them.
// A request counts from the moment it is made, before it runs: a task built just before
// the program ends is waited for too.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

Outstanding& outstanding() {
  static Outstanding instance;
  return instance;
}

// Held by a request's coroutine frame: it ends when the request has run, or when the
// request is dropped without running.
class Pending {
 public:
  Pending() { outstanding().add(); }
  Pending(Pending&& other) noexcept : live_(std::exchange(other.live_, false)) {}
  Pending& operator=(Pending&&) = delete;
  ~Pending() {
    if (live_) outstanding().done();
  }

 private:
  bool live_ = true;
};

// `ticket` is taken when the request is made, so requests keep their order however late
// their coroutines first run.
boost::asio::awaitable<base::expected<void, Error>> write(Pending pending, std::uint64_t ticket,
                                                         std::optional<std::string> text) {
  (void)pending;
  auto file = path();
  if (!file) co_return base::unexpected(std::move(file).error());
  // Jobs borrow from this frame, which stays suspended until they end.
  auto done = co_await base::async::offload([&] { return writer().apply(ticket, *file, text); });
  if (!done) co_return base::unexpected(job_failed(Error::Kind::Io));
  if (*done) co_return base::unexpected(Error::io(*done));
  co_return base::expected<void, Error>{};
}

// The file's record, read in a job on the pool for blocking work.
boost::asio::awaitable<base::expected<Config, Error>> read_config(const std::filesystem::path& file) {
  auto content = co_await base::async::offload([&file] { return base::file::read(file, MAX_FILE_SIZE); });
  if (!content) co_return base::unexpected(job_failed(Error::Kind::LoadConfigFile));
  if (!*content) {
    co_return base::unexpected(
        Error{Error::Kind::LoadConfigFile, base::file::error_text(content->error(), MAX_FILE_SIZE)});
  }
  if (!base::text::is_utf8(**content)) {
    co_return base::unexpected(Error{Error::Kind::LoadConfigFile, "stream did not contain valid UTF-8"});
  }
  // Some editors begin the file with a byte-order mark; one is read past.
  co_return from_json(base::text::skip_utf8_mark(**content));
}

}  // namespace

std::string_view text(Channel channel) {
  switch (channel) {
    case Channel::ga: return "ga";
    case Channel::beta: return "beta";
    case Channel::dev: return "dev";
  }
  return "ga";
}

base::debug::Value Error::debug_value() const { return base::debug::tuple(name(kind), {text}); }

Error Error::io(const std::error_code& error) {
  return Error{Kind::Io, base::file::error_text(error)};
}

base::expected<Config, Error> from_json(std::string_view text) {
  auto config = base::record::read<Config>(text);
  if (!config) return base::unexpected(Error{Error::Kind::Parse, config.error().text()});
  return *config;
}

// A folder that exists by the time it is made (by a concurrent call) counts as success.
base::expected<std::filesystem::path, Error> path() {
  auto folder = environment::user_folder();
  if (!folder) return base::unexpected(Error{Error::Kind::Io, std::move(folder).error()});
  std::error_code error;
  if (metadata(*folder)) std::filesystem::create_directories(*folder, error);
  if (error) {
    return base::unexpected(
        Error{Error::Kind::Io, "cannot create the folder " + folder->string() + ": " + base::file::error_text(error)});
  }
  return *folder / FILE_NAME;
}


boost::asio::awaitable<base::expected<Config, Error>> load() {
  auto found = path();
  if (!found) {
    CORVANE_ERROR_WITH(TARGET, (base::log::field("err", base::debug::compact(found.error()))),
                       "no per-user folder: the defaults apply, and settings cannot be saved");
    co_return base::unexpected(std::move(found).error());
  }
  const std::filesystem::path& file = *found;
  base::file::remove_leftovers(file);
  std::error_code error = metadata(file);
  if (error == std::errc::no_such_file_or_directory) {
    Config defaults;
    auto saved = co_await save(defaults);
    if (!saved) co_return base::unexpected(std::move(saved).error());
    co_return defaults;
  }
  base::expected<Config, Error> config =
      base::unexpected(Error{Error::Kind::LoadConfigFile, base::file::error_text(error)});
  if (!error) config = co_await read_config(file);
  if (!config) {
    base::file::keep_before_replace(file);
    CORVANE_WARN_WITH(TARGET, (base::log::field("err", base::debug::compact(config.error()))),
                      "config.json cannot be read: the defaults apply, and the first save keeps it as "
                      "config.json.unreadable");
  }
  co_return config;
}

boost::asio::awaitable<base::expected<void, Error>> save(Config config) {
  Pending pending;
  std::optional<std::string> text = base::record::write(config);
  return write(std::move(pending), writer().ticket(), std::move(text));
}

boost::asio::awaitable<base::expected<void, Error>> remove() {
  Pending pending;
  return write(std::move(pending), writer().ticket(), std::nullopt);
}

bool flush(std::chrono::milliseconds limit) { return outstanding().wait(limit); }

}  // namespace data::config
