/*
 * Keeps one subscription token in auth.json, sealed by a Protector, and hands it back once it has
 * been verified. Loading reads the file, unseals it when it carries a seal mark, parses the record
 * and verifies the token; saving seals a fresh record and replaces the file; resetting removes the
 * file and then the keys. Protector calls that may block run as offloaded jobs under the keyring
 * time limit, and failures end as an Error whose kind picks its wording.
 */
#include "data/auth.hpp"

#include <unistd.h>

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
  auto timeout = verify_timeout();
  // Two results are nested here: the outer one is empty when the deadline passed, the inner one is
  // the verification's own success or error and is passed on unchanged.
  auto done = co_await base::async::within(f1::auth::verify(std::move(token)), timeout);
  if (done) co_return std::move(*done);
  co_return base::unexpected(Error::f1_api("the key set request took longer than " +
                                           std::to_string(timeout.count()) + " s"));
}

// Shared by a caller that stopped waiting and by a save job that finds it was given up, so both
// report the same limit.
Error keyring_overran() {
  return Error::keyring("the keyring did not answer within " + std::to_string(keyring_timeout().count()) + " s");
}

Error keyring_unanswered(base::async::NoAnswer why) {
  if (why == base::async::NoAnswer::TimedOut) return keyring_overran();
  return Error::keyring(std::string(base::async::text(why)));
}

}  // namespace

Error Error::from_http(const base::http::Error& fault) { return f1_api(fault.text()); }

Error Error::from_jwt(std::string text) { return invalid(std::move(text)); }

Error Error::from_json(const base::json::Error& error) {
  return parsing(error.line == 0 ? error.message : error.text());
}

// NotFound and Verify have fixed wording and ignore the text field.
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

// A missing user folder is reported as a Keyring error, not as NotFound, so it is not mistaken for
// a user who has not logged in.
base::expected<std::filesystem::path, Error> path() {
  auto folder = environment::user_folder();
  if (!folder) return base::unexpected(Error::keyring(std::move(folder).error()));
  return *folder / "auth.json";
}

std::chrono::seconds verify_timeout() {
  return std::chrono::seconds(base::setting::integer("auth_verify_timeout", 20));
}

std::chrono::seconds keyring_timeout() {
  return std::chrono::seconds(base::setting::integer("keyring_timeout", 10));
}

boost::asio::awaitable<base::expected<std::string, Error>> load(const protect::Protector& protector) {
  const auto found = path();
  if (!found) co_return base::unexpected(found.error());
  const std::filesystem::path& file = *found;
  // Runs before the read, so leftovers are cleared even when auth.json itself is missing.
  base::file::remove_leftovers(file);
  auto content = base::file::read(file, MAX_FILE_SIZE);
  if (!content) {
    if (content.error() == std::errc::no_such_file_or_directory) co_return base::unexpected(Error::not_found());
    // Nobody has seen what it holds: the next login keeps it beside as auth.json.unreadable.
    if (content.error() == std::errc::file_too_large || content.error().category() == base::file::refused_category())
      base::file::keep_before_replace(file);
    co_return base::unexpected(Error::keyring(base::file::error_text(content.error(), MAX_FILE_SIZE)));
  }
  std::string text = std::move(*content);
  // Text without a seal mark skips this step and is parsed as a plain record, so an unsealed
  // auth.json still loads. The job holds its own copy of the text but only a reference to the
  // protector, which must outlive the job.
  if (protector.recognises(text)) {
    // Named: g++ 12 destroys a temporary with a destructor inside a co_await twice.
    auto job = [&protector, text] { return protector.unprotect(text); };
    auto plain = co_await base::async::offload_within(std::move(job), keyring_timeout());
    // The first check is for no answer in time, the second for an answer that is itself a failure.
    if (!plain) co_return base::unexpected(keyring_unanswered(plain.error()));
    if (!*plain) co_return base::unexpected(Error::keyring(std::move(plain->error())));
    text = std::move(**plain);
  }
  if (!base::text::is_utf8(text))
    co_return base::unexpected(Error::keyring("stream did not contain valid UTF-8"));
  auto stored = base::record::read<StoredAuth>(text);
  if (!stored) co_return base::unexpected(Error::from_json(stored.error()));

  // The claims only prove the token valid and are then dropped. Any failure here becomes Invalid
  // around the inner wording: a 20 s timeout reads "invalid jwt error: f1 api error: the key set
  // request took longer than 20 s".
  auto claims = co_await verify_within(stored->subscription_token);
  if (!claims) co_return base::unexpected(Error::invalid(claims.error().display()));
  co_return std::move(stored->subscription_token);
}

boost::asio::awaitable<base::expected<void, Error>> save(std::string token, const protect::Protector& protector) {
  // Shared ownership, because the job may still be running after this coroutine has returned.
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto job = [&protector, abandoned, token = std::move(token)]() -> base::expected<void, Error> {
    auto file = path();
    if (!file) return base::unexpected(std::move(file).error());
    std::error_code error;
    std::filesystem::create_directories(file->parent_path(), error);
    if (error) return base::unexpected(Error::keyring(error.message()));
    std::string record = base::record::write(StoredAuth{token});
    auto sealed = protector.protect(record);
    if (!sealed) return base::unexpected(Error::keyring(std::move(sealed.error())));
    // Checked after sealing, the step that can wait on the keyring: a job that sees it was given
    // up leaves the existing auth.json alone.
    if (*abandoned) return base::unexpected(keyring_overran());
    // The token stays owner-only, whatever mode an existing file had.
    auto written = base::file::replace(*file, *sealed, {.created = 0600, .kept = 0700});
    if (!written) return base::unexpected(Error::keyring(base::file::error_text(written.error())));
    return {};
  };
  auto saved = co_await base::async::offload_within(std::move(job), keyring_timeout());
  if (saved) co_return std::move(*saved);
  *abandoned = true;
  co_return base::unexpected(keyring_unanswered(saved.error()));
}

boost::asio::awaitable<base::expected<void, Error>> reset(const protect::Protector& protector) {
  const auto file = path();
  if (!file) co_return base::unexpected(file.error());
  // A file that is already gone counts as removed, so a reset can be repeated, for instance after
  // the keyring failed below.
  if (::unlink(file->c_str()) != 0 && errno != ENOENT)
    co_return base::unexpected(Error::keyring(base::file::error_text({errno, std::system_category()})));
  base::file::remove_leftovers(*file);
  // The keys go last: should this fail, the sealed token has already been deleted.
  auto job = [&protector] { return protector.forget(); };
  auto forgotten = co_await base::async::offload_within(std::move(job), keyring_timeout());
  if (!forgotten) co_return base::unexpected(keyring_unanswered(forgotten.error()));
  if (!*forgotten) co_return base::unexpected(Error::keyring(std::move(forgotten->error())));
  co_return base::expected<void, Error>{};
}

}  // namespace data::auth
