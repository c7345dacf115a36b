#pragma once
// The release check: the newest release of the user's update channel at the program's
// backend, and whether it is newer than the running build.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug.hpp"
#include "base/expected.hpp"
#include "base/record.hpp"
#include "base/time.hpp"
#include "data/config.hpp"

namespace data::version {

// The build target as the backend names it; a release is asked for and installed only
// for the platform and architecture this program was built for.
#if defined(_WIN32)
inline constexpr std::string_view PLATFORM = "windows";
#else
inline constexpr std::string_view PLATFORM = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view ARCH = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view ARCH = "aarch64";
#else
#error "unsupported architecture"
#endif

// The backend's release record.
struct Latest {
  std::string version;  // semantic version
  std::string notes;    // Markdown
  bool mandatory = false;
  base::time::UtcDateTime pub_date;  // RFC 3339 in JSON, offset applied
  std::string url;        // the installer's download address
  std::string checksum;   // SHA-256 of the installer in hex
  std::string signature;  // the minisign signature file, base64 as a whole
  // The installer's size in bytes, when the record gives it: the download stops at it.
  std::optional<std::uint64_t> size;

  bool operator==(const Latest&) const = default;
};

// The strict record rules: all seven keys, no key twice, unknown keys skipped, or an
// array of the seven values in this order. The object form may add the key "size" (an
// unsigned integer or null); the array form has no place for it.
base::expected<Latest, base::json::Error> read_latest(std::string_view body);

// The backend's error reply for a status other than 200.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

constexpr auto describe(base::record::Tag<Error>) {
  return base::record::fields("Error", base::record::field("message", &Error::message));
}

// A version text by Semantic Versioning 2.0.0.
struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"

  bool operator==(const Semver&) const = default;
};

// Why a version text did not parse.
struct SemverError {
  std::string message;

  base::debug::Value debug_value() const;
  bool operator==(const SemverError&) const = default;
};

base::expected<Semver, SemverError> parse_semver(std::string_view text);

// Precedence: negative when `a` orders before `b`, 0 when equal, positive after. Build
// metadata takes no part in it.
int compare(const Semver& a, const Semver& b);

// Whether the release orders strictly after the running version; false when either
// text does not parse (logged at warn, target "data::version").
bool is_newer(const Latest& release, std::string_view running);

// CORVANE_RELEASE_CHECK_TIMEOUT: seconds the release check may take in all (default 30;
// a value below 1 keeps the default).
std::chrono::seconds release_check_timeout();

// "{SERVER_URL}/release/{channel}/latest?arch={ARCH}&platform={PLATFORM}".
std::string release_url(config::Channel channel);

// "corvane/{VERSION}/{channel}".
std::string user_agent(config::Channel channel);

// Asks the backend for the channel's newest release. Never fails outward: every failure,
// the time-out included, gives none (logged as the failure calls for).
boost::asio::awaitable<std::optional<Latest>> latest(config::Channel channel);

}  // namespace data::version
