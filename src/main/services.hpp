#pragma once
// Everything `App::update` reaches outside the program through: the login, the release check,
// the configuration file, the token file, and the home screen's, the dashboard's and the update
// dialog's own sources. Tests replace them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "data/auth.hpp"
#include "data/config.hpp"
#include "data/f1/auth.hpp"
#include "data/version.hpp"
#include "data/version/update.hpp"
#include "src/screen/dashboard/sources.hpp"
#include "src/screen/home/sources.hpp"
#include "src/screen/update/sources.hpp"

namespace corvane::main {

template <class T>
using Async = std::function<boost::asio::awaitable<T>()>;

struct Services {
  std::function<boost::asio::awaitable<base::expected<data::f1::auth::Login, data::auth::Error>>(std::string email,
                                                                                                std::string password)>
      login;
  // The release check; empty without a backend address, and then no check is made.
  std::function<boost::asio::awaitable<std::optional<data::version::Latest>>(data::config::Channel)> latest;
  std::function<boost::asio::awaitable<base::expected<void, data::config::Error>>(data::config::Config)> save_config;
  Async<base::expected<void, data::config::Error>> remove_config;
  // Writes auth.json (sealed); the keyring is asked off the GUI thread, within a deadline.
  std::function<boost::asio::awaitable<base::expected<void, data::auth::Error>>(std::string token)> save_auth;
  Async<base::expected<void, data::auth::Error>> reset_auth;
  std::shared_ptr<const screen::home::Sources> home = screen::home::real_sources();
  std::shared_ptr<const screen::dashboard::Sources> dashboard = screen::dashboard::real_sources();
  std::shared_ptr<const screen::update::Sources> update = screen::update::real_sources();
};

// The real outside world.
std::shared_ptr<const Services> real_services();

}  // namespace corvane::main
