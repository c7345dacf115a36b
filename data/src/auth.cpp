#include "data/auth.hpp"

#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "base/async.hpp"
#include "base/file.hpp"
#include "base/setting.hpp"
#include "base/text.hpp"
#include "data/environment.hpp"
#include "data/f1/auth.hpp"

namespace data::auth {

namespace {

// A sealed token is a few kilobytes; a larger file is refused before it is read.
constexpr std::size_t MAX_FILE_SIZE = 64 * 1024;

// The verification under the start-up deadline; past it, `F1Api`.
boost::asio::awaitable<base::expected<f1::auth::Claims, Error>> verify_within(std::string token) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto timeout = verify_timeout();
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, timeout);
  auto done = co_await (f1::auth::verify(std::move(token)) ||
                        timer.async_wait(boost::asio::use_awaitable));
  if (done.index() == 0) co_return std::move(std::get<0>(done));
  co_return base::unexpected(Error::f1_api("the key set request took longer than " +
                                           std::to_string(timeout.count()) + " s"));
}

// Runs `job` (a keyring call and what depends on it) on the pool for blocking work and waits
// for it at most `keyring_timeout`; none past it. A job that overruns ends on its own and
// its result is dropped.
template <class T, class F>
boost::asio::awaitable<std::optional<T>> within_deadline(F job) {
  using namespace boost::asio::experimental::awaitable_operators;
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;
  auto executor = co_await boost::asio::this_coro::executor;
  // The channel belongs to the pool, which outlives a job that overruns: tied to the caller's
  // context, its last owner would be that job, touching the context after it has gone.
  auto channel = std::make_shared<Channel>(base::async::blocking_pool(), 1);
  boost::asio::post(base::async::blocking_pool(), [channel, job = std::move(job)]() mutable {
    try {
      channel->try_send(boost::system::error_code{}, job());
    } catch (const std::exception&) {
      // Nothing arrives: the caller's deadline ends the wait.
    }
  });
  boost::asio::steady_timer timer(executor, keyring_timeout());
  auto done = co_await (channel->async_receive(boost::asio::use_awaitable) ||
                        timer.async_wait(boost::asio::use_awaitable));
  if (done.index() == 0) co_return std::move(std::get<0>(done));
  co_return std::nullopt;
}

Error keyring_overran() {
  return Error::keyring("the keyring did not answer within " + std::to_string(keyring_timeout().count()) + " s");
}

}  // namespace

Error Error::from_http(const base::http::Error& fault) { return f1_api(fault.text()); }

Error Error::from_jwt(std::string text) { return invalid(std::move(text)); }

Error Error::from_json(const base::json::Error& error) {
  return parsing(error.line == 0 ? error.message : error.text());
}

std::string Error::display() const {
  switch (kind) {
    case Kind::NotFound: return "no auth for formula 1 was found by keyring";
    case Kind::Keyring: return "keyring error: " + text;
    case Kind::F1Api: return "f1 api error: " + text;
    case Kind::Invalid: return "invalid jwt error: " + text;
    case Kind::Verify: return "error during verification";
    case Kind::Parsing: return "parsing error: " + text;
  }
  return {};
}

base::debug::Value Error::debug_value() const {
  switch (kind) {
    case Kind::NotFound: return base::debug::unit("NotFound");
    case Kind::Keyring: return base::debug::tuple("Keyring", {text});
    case Kind::F1Api: return base::debug::tuple("F1Api", {text});
    case Kind::Invalid: return base::debug::tuple("Invalid", {text});
    case Kind::Verify: return base::debug::unit("Verify");
    case Kind::Parsing: return base::debug::record("Parsing", {{"message", text}});
  }
  return base::debug::unit("NotFound");
}

std::filesystem::path path() { return environment::data_dir() / "auth.json"; }

std::chrono::seconds verify_timeout() {
  return std::chrono::seconds(base::setting::integer("auth_verify_timeout", 20));
}

std::chrono::seconds keyring_timeout() {
  return std::chrono::seconds(base::setting::integer("keyring_timeout", 10));
}

boost::asio::awaitable<base::expected<std::string, Error>> load(const protect::Protector& protector) {
  const auto file = path();
  base::file::remove_leftovers(file);
  auto content = base::file::read(file, MAX_FILE_SIZE);
  if (!content) {
    if (content.error() == std::errc::no_such_file_or_directory) co_return base::unexpected(Error::not_found());
    // Nobody has seen what it holds: the next login keeps it beside as auth.json.unreadable.
    if (content.error() == std::errc::file_too_large) base::file::keep_before_replace(file);
    co_return base::unexpected(Error::keyring(base::file::error_text(content.error(), MAX_FILE_SIZE)));
  }
  std::string text = std::move(*content);
  if (protector.recognises(text)) {
    using Opened = base::expected<std::string, std::string>;
    // Named: g++ 12 destroys a temporary with a destructor inside a co_await twice.
    auto job = [&protector, text] { return protector.unprotect(text); };
    auto plain = co_await within_deadline<Opened>(std::move(job));
    if (!plain) co_return base::unexpected(keyring_overran());
    if (!*plain) co_return base::unexpected(Error::keyring(std::move(plain->error())));
    text = std::move(**plain);
  }
  if (!base::text::is_utf8(text))
    co_return base::unexpected(Error::keyring("stream did not contain valid UTF-8"));
  auto stored = base::record::read<StoredAuth>(text);
  if (!stored) co_return base::unexpected(Error::from_json(stored.error()));

  auto claims = co_await verify_within(stored->subscription_token);
  if (!claims) co_return base::unexpected(Error::invalid(claims.error().display()));
  co_return std::move(stored->subscription_token);
}

boost::asio::awaitable<base::expected<void, Error>> save(std::string token, const protect::Protector& protector) {
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto job = [&protector, abandoned, token = std::move(token)]() -> base::expected<void, Error> {
    auto file = path();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return base::unexpected(Error::keyring(error.message()));
    std::string record = base::record::write(StoredAuth{token});
    auto sealed = protector.protect(record);
    if (!sealed) return base::unexpected(Error::keyring(std::move(sealed.error())));
    if (*abandoned) return base::unexpected(keyring_overran());
    // The token stays owner-only, whatever mode an existing file had.
    auto written = base::file::replace(file, *sealed, {.created = 0600, .kept = 0700});
    if (!written) return base::unexpected(Error::keyring(base::file::error_text(written.error())));
    return {};
  };
  auto saved = co_await within_deadline<base::expected<void, Error>>(std::move(job));
  if (saved) co_return std::move(*saved);
  *abandoned = true;
  co_return base::unexpected(keyring_overran());
}

boost::asio::awaitable<base::expected<void, Error>> reset(const protect::Protector& protector) {
  const auto file = path();
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    co_return base::unexpected(Error::keyring(base::file::error_text({errno, std::system_category()})));
  base::file::remove_leftovers(file);
  using Forgotten = base::expected<void, std::string>;
  auto job = [&protector] { return protector.forget(); };
  auto forgotten = co_await within_deadline<Forgotten>(std::move(job));
  if (!forgotten) co_return base::unexpected(keyring_overran());
  if (!*forgotten) co_return base::unexpected(Error::keyring(std::move(forgotten->error())));
  co_return base::expected<void, Error>{};
}

}  // namespace data::auth
