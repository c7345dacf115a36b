/*
 * Supplies the build's version strings, the service addresses and the per-user folder. Addresses
 * are looked up by name through base::setting::text at each call, and the static address is built
 * from the live timing host, so the two change together. The folder is only worked out here, not
 * created.
 */
#include "data/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "base/setting.hpp"

namespace data::environment {

const std::string_view VERSION = CORVANE_VERSION;
const std::string_view BUILD_HASH = CORVANE_BUILD_HASH;

std::string livetiming_host() {
  return base::setting::text("livetiming_host", "livetiming.formula1.com");
}

std::string STATIC_URL() { return "https://" + livetiming_host() + "/static"; }

std::string STATIC_BASE() { return STATIC_URL(); }

std::string tv_origin() { return base::setting::text("tv_origin", "https://f1tv.formula1.com"); }

std::string account_url() {
  return base::setting::text("account_url", "https://api.formula1.com");
}

std::string subscriber_session_url() { return base::setting::text("subscriber_session_url", ""); }

std::string SERVER_URL() { return base::setting::text("server_url", ""); }

namespace {

// An unset variable arrives as null and gives none, as does a relative or empty path, so the
// caller goes on to its next source: "cfg" is refused, "/srv/cfg" is kept.
std::optional<std::filesystem::path> absolute(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The home folder that the password database gives the user, as a login shell would set HOME.
std::optional<std::filesystem::path> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null, so both
  // are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  // pw_dir points into buffer, so it is copied into a path before the buffer goes.
  return absolute(found->pw_dir);
}

}  // namespace

base::expected<std::filesystem::path, std::string> user_folder() {
  if (auto xdg = absolute(std::getenv("XDG_CONFIG_HOME"))) return *xdg / "corvane";
  if (auto home = absolute(std::getenv("HOME"))) return *home / ".config" / "corvane";
  if (auto home = account_home()) return *home / ".config" / "corvane";
  return base::unexpected(std::string(
      "no per-user folder: neither XDG_CONFIG_HOME nor HOME is an absolute path, and the user has no home folder"));
}

}  // namespace data::environment
