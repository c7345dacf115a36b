#pragma once
// The stored subscription token: the record of auth.json in the per-user folder, its load
// (with a fresh verification), save and reset, and `auth::Error`, the error of every
// account operation.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "data/auth/protect.hpp"

namespace data::auth {

// Why an account operation failed. Texts never hold a credential or the token.
struct Error {
  enum class Kind { NotFound, Keyring, F1Api, Invalid, Verify, Parsing };

  Kind kind = Kind::NotFound;
  std::string text;  // Keyring, F1Api, Invalid; the message of Parsing

  static Error not_found() { return {Kind::NotFound, {}}; }
  static Error keyring(std::string text) { return {Kind::Keyring, std::move(text)}; }
  static Error f1_api(std::string text) { return {Kind::F1Api, std::move(text)}; }
  static Error invalid(std::string text) { return {Kind::Invalid, std::move(text)}; }
  static Error verify() { return {Kind::Verify, {}}; }
  static Error parsing(std::string message) { return {Kind::Parsing, std::move(message)}; }

  // `F1Api` with the transport fault's text.
  static Error from_http(const base::http::Error& fault);
  // `Invalid` with the token decoder's text.
  static Error from_jwt(std::string text);
  // `Parsing` with the reader's message and " at line L column C" when the line is known.
  static Error from_json(const base::json::Error& error);

  // "no auth for formula 1 was found by keyring", "keyring error: {}", "f1 api error: {}",
  // "invalid jwt error: {}", "error during verification", "parsing error: {}".
  std::string display() const;
  // NotFound, Keyring("..."), F1Api("..."), Invalid("..."), Verify, Parsing { message: "..." }.
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

// The record of auth.json.
struct StoredAuth {
  std::string subscription_token;
  bool operator==(const StoredAuth&) const = default;
};
constexpr auto describe(base::record::Tag<StoredAuth>) {
  return base::record::fields("StoredAuth",
                              base::record::field("subscription_token", &StoredAuth::subscription_token));
}

// The per-user folder joined with "auth.json"; `Keyring` saying why when there is no folder.
base::expected<std::filesystem::path, Error> path();

// CORVANE_AUTH_VERIFY_TIMEOUT: whole seconds the load waits for the verification of the
// stored token (default 20); past it the load fails as a verification `F1Api`.
std::chrono::seconds verify_timeout();

// CORVANE_KEYRING_TIMEOUT: whole seconds a keyring call may take (default 10); past it the
// operation fails as `Keyring` and the call is left to end on the pool for blocking work.
std::chrono::seconds keyring_timeout();

// Reads auth.json (sealed, or the plain record text of older files) and verifies the token
// again; a verification error E becomes `Invalid` holding E's display text. A file larger
// than 64 KiB, or one that is not a regular file (a named pipe, ...), is `Keyring` and is not
// read. Never writes, renames or removes the file; it only removes the temporaries that saves
// cut short left beside it, and marks a file too large or not regular to be kept as
// auth.json.unreadable by the next save. The protector must outlive a call that overran its time.
boost::asio::awaitable<base::expected<std::string, Error>> load(
    const protect::Protector& protector = protect::keyring());

// Writes the sealed record for `token`, creating the folder first; the file is replaced
// whole (base::file::replace, through a link), so a crash or a power cut leaves the old
// token or the new one; a new file is 0600, an existing one keeps only its owner's bits. Nothing is written when
// sealing fails or overruns its time: the token is never stored in the clear, and a save
// reported as failed writes nothing later.
boost::asio::awaitable<base::expected<void, Error>> save(std::string token,
                                                         const protect::Protector& protector = protect::keyring());

// Removes auth.json and any temporary token file a broken save left beside it, then the
// protector's key; a file or key that is already gone is success.
boost::asio::awaitable<base::expected<void, Error>> reset(const protect::Protector& protector = protect::keyring());

}  // namespace data::auth
