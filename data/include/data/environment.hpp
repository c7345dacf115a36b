#pragma once
// Build facts, the addresses of the outside services, and the per-user folder.
//
// Every address is a setting (base/setting.hpp): a built-in default that the environment
// variable CORVANE_<NAME> overrides. Settings are read afresh at every call, so a test may
// set the variable at any time; each read is one getenv.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace data::environment {

// The program's version, "0.1.0".
extern const std::string_view VERSION;
// Seven lower-case hex digits of the source revision, fixed when the build is configured.
extern const std::string_view BUILD_HASH;

// CORVANE_LIVETIMING_HOST: the live-timing service's host (with an optional ":port"),
// default "livetiming.formula1.com"; reached over https and wss.
std::string livetiming_host();

// The static archive's base address: "https://", the live-timing host and "/static",
// without a trailing slash.
std::string STATIC_URL();
// The same address under the name the team-radio reader uses.
std::string STATIC_BASE();

// CORVANE_TV_ORIGIN: the streaming service's web origin (scheme and host, no path, no
// trailing slash), default "https://f1tv.formula1.com". It is sent as Origin and Referer
// and is the root of the page API and the image resizer.
std::string tv_origin();

// CORVANE_ACCOUNT_URL: the account service's base address, default
// "https://api.formula1.com"; its key set is "/static/jwks.json" below it.
std::string account_url();

// CORVANE_SUBSCRIBER_SESSION_URL: the subscriber-session service's base address; empty by
// default, and a request to an empty address fails as a request error.
std::string subscriber_session_url();

// CORVANE_SERVER_URL: the program's backend base address (an https address whose path is
// "/api", no trailing slash); empty by default, which means no backend: the program then
// makes no release check and asks for no circuit outline.
std::string SERVER_URL();

// The per-user folder of the configuration, the token file and downloads:
// $XDG_CONFIG_HOME/corvane when that variable holds an absolute path, else
// $HOME/.config/corvane, else .config/corvane in the home folder the password database gives
// the user. When none of them is absolute, a text that says so. Nothing is cached or created.
base::expected<std::filesystem::path, std::string> user_folder();

}  // namespace data::environment
