/*
 * Binds the login, configuration and token calls to the data layer and shares them as const, so
 * that holders cannot replace an entry.
 */
#include "src/main/services.hpp"

#include "data/environment.hpp"

namespace corvane::main {

std::shared_ptr<const Services> real_services() {
  Services s;
  s.login = [](std::string email, std::string password) {
    return data::f1::auth::login(std::move(email), std::move(password));
  };
  // Without a server address latest stays an empty std::function; calling one throws
  // std::bad_function_call, so it must be tested first.
  if (!data::environment::SERVER_URL().empty())
    s.latest = [](data::config::Channel channel) { return data::version::latest(channel); };
  s.save_config = [](data::config::Config config) { return data::config::save(config); };
  s.remove_config = [] { return data::config::remove(); };
  s.save_auth = [](std::string token) { return data::auth::save(std::move(token)); };
  s.reset_auth = [] { return data::auth::reset(); };
  return std::make_shared<const Services>(std::move(s));
}

}  // namespace corvane::main
