#include "src/main/services.hpp"

#include "data/environment.hpp"
#include "data/version/update/installer.hpp"
#include "src/home/images.hpp"

namespace corvane::main {

std::shared_ptr<const Services> real_services() {
  Services s;
  s.login = [](std::string email, std::string password) {
    return data::f1::auth::login(std::move(email), std::move(password));
  };
  s.hero = [] { return data::home::hero(); };
  s.past_meetings = [] { return data::home::past_meetings(); };
  s.hero_image = [](std::string url) { return home::hero_image(std::move(url)); };
  s.meeting_image = [](std::string url) { return home::meeting_image(std::move(url)); };
  s.meeting_sessions = [](std::int32_t year, std::uint32_t key) { return data::home::meeting_sessions(year, key); };
  if (!data::environment::SERVER_URL().empty())
    s.latest = [](data::config::Channel channel) { return data::version::latest(channel); };
  s.save_config = [](data::config::Config config) { return data::config::save(config); };
  s.remove_config = [] { return data::config::remove(); };
  s.save_auth = [](std::string token) { return data::auth::save(std::move(token)); };
  s.reset_auth = [] { return data::auth::reset(); };
  s.download_update = [](std::string url, std::string checksum, std::string signature,
                         base::channel::Sender<data::version::update::DownloadProgress> progress) {
    return data::version::update::download(std::move(url), std::move(checksum), std::move(signature),
                                           std::move(progress));
  };
  s.extract_update = [](std::filesystem::path installer, base::channel::Sender<std::uint32_t> progress) {
    return data::version::update::installer::extract(std::move(installer), std::move(progress));
  };
  s.install_update = [](std::filesystem::path installer, std::string checksum, std::string signature) {
    return data::version::update::installer::install(std::move(installer), std::move(checksum),
                                                     std::move(signature));
  };
  return std::make_shared<const Services>(std::move(s));
}

}  // namespace corvane::main
