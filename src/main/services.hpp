#pragma once
// Everything `App::update` reaches outside the program through: the login, the home loads,
// the release check, the configuration file, the token file and the dashboard's live
// connection, archive and circuit data. Tests replace them.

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
#include "data/home/error.hpp"
#include "data/home/hero.hpp"
#include "data/home/past_meetings.hpp"
#include "base/channel.hpp"
#include "data/home/session.hpp"
#include "data/version.hpp"
#include "data/version/update.hpp"
#include "gui/renderer.hpp"
#include "src/screen/dashboard/sources.hpp"

namespace corvane::main {

template <class T>
using Async = std::function<boost::asio::awaitable<T>()>;

struct Services {
  std::function<boost::asio::awaitable<base::expected<data::f1::auth::Login, data::auth::Error>>(std::string email,
                                                                                                std::string password)>
      login;
  Async<base::expected<data::home::HomeHero, data::home::Error>> hero;
  Async<base::expected<std::vector<data::home::PastMeeting>, data::home::Error>> past_meetings;
  // The hero's and a meeting card's picture from a page's picture address.
  std::function<boost::asio::awaitable<base::expected<gui::Image, data::home::Error>>(std::string url)> hero_image;
  std::function<boost::asio::awaitable<base::expected<gui::Image, data::home::Error>>(std::string url)>
      meeting_image;
  std::function<boost::asio::awaitable<base::expected<std::vector<data::home::HomeSession>, data::home::Error>>(
      std::int32_t year, std::uint32_t key)>
      meeting_sessions;
  // The release check; empty without a backend address, and then no check is made.
  std::function<boost::asio::awaitable<std::optional<data::version::Latest>>(data::config::Channel)> latest;
  std::function<boost::asio::awaitable<base::expected<void, data::config::Error>>(data::config::Config)> save_config;
  Async<base::expected<void, data::config::Error>> remove_config;
  // Writes auth.json (sealed); the keyring is asked off the GUI thread, within a deadline.
  std::function<boost::asio::awaitable<base::expected<void, data::auth::Error>>(std::string token)> save_auth;
  Async<base::expected<void, data::auth::Error>> reset_auth;
  // The update steps: download and verify, confirm the installer, check it again and start it.
  std::function<boost::asio::awaitable<base::expected<std::filesystem::path, data::version::update::Error>>(
      std::string url, std::string checksum, std::string signature,
      base::channel::Sender<data::version::update::DownloadProgress> progress)>
      download_update;
  std::function<boost::asio::awaitable<base::expected<std::filesystem::path, data::version::update::Error>>(
      std::filesystem::path installer, base::channel::Sender<std::uint32_t> progress)>
      extract_update;
  std::function<boost::asio::awaitable<base::expected<void, data::version::update::Error>>(
      std::filesystem::path installer, std::string checksum, std::string signature)>
      install_update;
  std::shared_ptr<const screen::dashboard::Sources> dashboard = screen::dashboard::real_sources();
};

// The real outside world.
std::shared_ptr<const Services> real_services();

}  // namespace corvane::main
