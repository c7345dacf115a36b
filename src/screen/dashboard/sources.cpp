/*
 * Binds the dashboard's outside calls to the real client, archive and track functions, then shares
 * the set as a pointer to const; `clock` is left at its default, the system clock.
 */
#include "src/screen/dashboard/sources.hpp"

#include "data/environment.hpp"

namespace corvane::screen::dashboard {

std::shared_ptr<const Sources> real_sources() {
  Sources s;
  s.connect = [](boost::asio::any_io_executor executor, std::optional<std::string> token) {
    return data::client::connect_task(std::move(executor), std::move(token));
  };
  s.download = data::archive::download_task;
  if (!data::environment::SERVER_URL().empty())
    s.track = [](std::int32_t year, std::uint16_t circuit_key) { return data::track::fetch(year, circuit_key); };
  return std::make_shared<const Sources>(std::move(s));
}

}  // namespace corvane::screen::dashboard
