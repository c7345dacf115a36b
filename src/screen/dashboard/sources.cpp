#include "src/screen/dashboard/sources.hpp"

#include "data/environment.hpp"

namespace corvane::screen::dashboard {

std::shared_ptr<const Sources> real_sources() {
  Sources s;
  s.connect = [](std::optional<std::string> token, base::channel::Sender<data::client::LiveEvent> events) {
    return data::client::connect(std::move(token), std::move(events));
  };
  s.download = [](base::channel::Sender<std::uint32_t> progress, std::string path) {
    return data::archive::download(std::move(progress), std::move(path));
  };
  if (!data::environment::SERVER_URL().empty())
    s.track = [](std::int32_t year, std::uint16_t circuit_key) { return data::track::fetch(year, circuit_key); };
  return std::make_shared<const Sources>(std::move(s));
}

}  // namespace corvane::screen::dashboard
