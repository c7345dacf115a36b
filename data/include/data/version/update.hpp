#pragma once
// The self-update steps after the release check: the installer download into the install
// folder with its size, SHA-256 and minisign checks, the steps' error, and the
// progress-reporting tasks that the update dialog runs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/channel.hpp"
#include "base/expected.hpp"
#include "base/http.hpp"

namespace data::version::update {

// The installer's package kind; its text is the installer file's extension.
enum class PackageKind { Dmg, Exe, AppImage, Tarball };

// "dmg", "exe", "appimage", "tarball".
std::string_view text(PackageKind kind);

// The kind this build installs: `Exe` on Windows, `AppImage` on Linux.
#if defined(_WIN32)
inline constexpr PackageKind PACKAGE_KIND = PackageKind::Exe;
#else
inline constexpr PackageKind PACKAGE_KIND = PackageKind::AppImage;
#endif

// The failure of an update step; `message` holds the variant's text.
struct Error {
  enum class Kind {
    Network,
    Io,
    InvalidChecksumFormat,
    ChecksumMismatch,
    SizeMismatch,
    InvalidSignatureFormat,
    SignatureVerification,
    Task,
  };
  Kind kind = Kind::Io;
  std::string message;          // Network, Io, Task
  std::uint64_t expected = 0;   // SizeMismatch
  std::uint64_t received = 0;   // SizeMismatch

  static Error network(std::string message);
  static Error io(std::string message);
  static Error size_mismatch(std::uint64_t expected, std::uint64_t received);
  static Error task(std::string message);
  static Error of(Kind kind);
  // `Io` with the system's message, then " (os error N)".
  static Error from_io(const std::error_code& error);
  // `Network` with the client error's display text.
  static Error from_http(const base::http::Error& error);

  // "network error: {}", "I/O error: {}", "invalid checksum format",
  // "downloaded update checksum did not match",
  // "download size mismatch: expected {} bytes, got {} bytes", "invalid signature format",
  // "signature verification failed", "update task failed: {}".
  std::string text() const;

  bool operator==(const Error&) const = default;
};

// The download's progress: the installer's size (announced at the start, 0 when none;
// the written count at the end) and the bytes written so far.
struct Total {
  std::uint64_t bytes = 0;
  bool operator==(const Total&) const = default;
};
struct Downloaded {
  std::uint64_t bytes = 0;
  bool operator==(const Downloaded&) const = default;
};
using DownloadProgress = std::variant<Total, Downloaded>;

// CORVANE_UPDATE_PUBLIC_KEY: the release signing key in minisign's public-key form.
std::string public_key();

// A minisign signature file, decoded.
struct Signature {
  std::string untrusted_comment;
  std::array<std::uint8_t, 2> algorithm{};  // "Ed" (legacy) or "ED" (pre-hashed)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  bool operator==(const Signature&) const = default;
};

// A minisign public key: its id and its Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Decodes a minisign public key (base64 of algorithm, id and key); every fault is
// `SignatureVerification`.
base::expected<PublicKey, Error> decode_public_key(std::string_view text);

// Decodes the release record's `signature` (base64 of the whole signature file); every
// fault is `InvalidSignatureFormat`.
base::expected<Signature, Error> decode_signature(std::string_view field);

// The install folder: the per-user folder joined with "install"; `Io` with the reason when the
// user has no per-user folder.
base::expected<std::filesystem::path, Error> install_dir();
// "corvane-{PLATFORM}-{ARCH}.{package kind}".
std::string installer_name();

// The file's SHA-256 against `checksum` (64 hex digits, either case, white space around).
boost::asio::awaitable<base::expected<void, Error>> verify_checksum(std::filesystem::path file,
                                                                    std::string checksum);

// The file's pre-hashed minisign signature against the public key.
boost::asio::awaitable<base::expected<void, Error>> verify_signature(std::filesystem::path file,
                                                                     std::string signature);

// CORVANE_UPDATE_MAX_BYTES: the most an installer download without the release's size may
// write, in bytes (default 1 GiB).
std::uint64_t max_download_bytes();

// Downloads `url` into the install folder and returns the verified installer's path. The
// body may not pass `size` (the release's; without it the reply's announced length or
// `max_download_bytes`, whichever is smaller): the download stops there with `SizeMismatch`,
// as it ends when the body ends short of the release's or the announced length.
boost::asio::awaitable<base::expected<std::filesystem::path, Error>> download(
    std::string url, std::string checksum, std::string signature, std::optional<std::uint64_t> size,
    base::channel::Sender<DownloadProgress> progress);

// The download and the extract step hold up to two items that the caller has not taken.
using DownloadTask =
    base::channel::ProgressTask<DownloadProgress, base::expected<std::filesystem::path, Error>>;
DownloadTask download_task(boost::asio::any_io_executor executor, std::string url,
                           std::string checksum, std::string signature,
                           std::optional<std::uint64_t> size);

// The extract step (see installer.hpp) with percentages 0 and 100 as its progress.
using ExtractTask =
    base::channel::ProgressTask<std::uint32_t, base::expected<std::filesystem::path, Error>>;
ExtractTask extract_task(boost::asio::any_io_executor executor, std::filesystem::path installer);

}  // namespace data::version::update
