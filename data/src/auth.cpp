#include "data/auth.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <system_error>

#include "base/setting.hpp"
#include "base/text.hpp"
#include "data/environment.hpp"
#include "data/f1/auth.hpp"

namespace data::auth {

namespace {

std::string os_error(int code) {
  return std::error_code(code, std::system_category()).message() + " (os error " +
         std::to_string(code) + ")";
}

// The whole file; the errno of the failure otherwise.
base::expected<std::string, int> read_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::unexpected(errno);
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return base::unexpected(code);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

// Writes `content` to a fresh file of mode 0600 beside `file` and renames it over `file`.
base::expected<void, std::string> write_replacing(const std::filesystem::path& file,
                                                  std::string_view content) {
  std::string temporary = file.string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return base::unexpected(os_error(errno));
  auto fail = [&](int code) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return base::unexpected(os_error(code));
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return base::unexpected(os_error(code));
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    int code = errno;
    ::unlink(temporary.c_str());
    return base::unexpected(os_error(code));
  }
  return {};
}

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

std::string Error::debug() const { return base::debug::compact(debug_value()); }

std::filesystem::path path() { return environment::data_dir() / "auth.json"; }

std::chrono::seconds verify_timeout() {
  return std::chrono::seconds(base::setting::integer("auth_verify_timeout", 20));
}

boost::asio::awaitable<base::expected<std::string, Error>> load(const protect::Protector& protector) {
  auto content = read_file(path());
  if (!content) {
    if (content.error() == ENOENT) co_return base::unexpected(Error::not_found());
    co_return base::unexpected(Error::keyring(os_error(content.error())));
  }
  std::string text = std::move(*content);
  if (protector.recognises(text)) {
    auto plain = protector.unprotect(text);
    if (!plain) co_return base::unexpected(Error::keyring(std::move(plain.error())));
    text = std::move(*plain);
  }
  if (!base::text::is_utf8(text))
    co_return base::unexpected(Error::keyring("stream did not contain valid UTF-8"));
  auto stored = base::record::read<StoredAuth>(text);
  if (!stored) co_return base::unexpected(Error::from_json(stored.error()));

  auto claims = co_await verify_within(stored->subscription_token);
  if (!claims) co_return base::unexpected(Error::invalid(claims.error().display()));
  co_return std::move(stored->subscription_token);
}

base::expected<void, Error> save(std::string_view token, const protect::Protector& protector) {
  auto file = path();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return base::unexpected(Error::keyring(error.message()));
  std::string record = base::record::write(StoredAuth{std::string(token)});
  auto sealed = protector.protect(record);
  if (!sealed) return base::unexpected(Error::keyring(std::move(sealed.error())));
  auto written = write_replacing(file, *sealed);
  if (!written) return base::unexpected(Error::keyring(std::move(written.error())));
  return {};
}

boost::asio::awaitable<base::expected<void, Error>> reset() {
  if (::unlink(path().c_str()) != 0 && errno != ENOENT)
    co_return base::unexpected(Error::keyring(os_error(errno)));
  co_return base::expected<void, Error>{};
}

}  // namespace data::auth
