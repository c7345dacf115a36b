#include "data/environment.hpp"

#include <cstdlib>
#include <optional>

#include "base/fatal.hpp"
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

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The user's configuration home by the XDG rules, joined with "corvane".
std::optional<std::filesystem::path> user_folder() {
  if (auto xdg = absolute_variable("XDG_CONFIG_HOME")) return *xdg / "corvane";
  if (auto home = absolute_variable("HOME")) return *home / ".config" / "corvane";
  return std::nullopt;
}

}  // namespace

std::filesystem::path config_dir() {
  auto folder = user_folder();
  if (!folder) base::fatal("expected valid config dir");
  return *folder;
}

std::filesystem::path data_dir() {
  auto folder = user_folder();
  if (!folder) base::fatal("expected valid data dir");
  return *folder;
}

}  // namespace data::environment
