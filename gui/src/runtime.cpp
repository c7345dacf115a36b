/*
 * Runs coroutines detached on a given executor, and offers one backed by a thread pool the process
 * shares.
 */
#include "gui/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>

#include "base/setting.hpp"

namespace gui {

namespace asio = boost::asio;

asio::any_io_executor task_executor() {
  // Built on the first call, so the setting is read once; 0 becomes 1 thread and 500 becomes 64.
  static asio::thread_pool pool(static_cast<std::size_t>(std::clamp<std::int64_t>(
      base::setting::integer("TASK_THREADS", 4), 1, 64)));
  return pool.get_executor();
}

void runtime::detail::spawn(asio::any_io_executor executor, asio::awaitable<void> job) {
  asio::co_spawn(executor, std::move(job), asio::detached);
}

}  // namespace gui
