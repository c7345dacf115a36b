/*
 * Awaits both loads in turn; an error result from the first does not skip the second.
 */
#include "src/main/startup.hpp"

namespace corvane::main {

boost::asio::awaitable<StartupState> load_startup_state() {
  auto config = co_await data::config::load();
  auto auth = co_await data::auth::load();
  co_return StartupState{std::move(config), std::move(auth)};
}

}  // namespace corvane::main
