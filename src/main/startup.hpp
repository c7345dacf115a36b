#pragma once
// The start-up load: the configuration and the verified stored token, gathered before any
// window opens; each result carries its own failure.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "base/expected.hpp"
#include "data/auth.hpp"
#include "data/config.hpp"

namespace corvane::main {

struct StartupState {
  base::expected<data::config::Config, data::config::Error> config;
  base::expected<std::string, data::auth::Error> auth;
};

// config.json first (written with the defaults when absent), then auth.json, one after
// the other; it logs nothing and repairs nothing.
boost::asio::awaitable<StartupState> load_startup_state();

}  // namespace corvane::main
