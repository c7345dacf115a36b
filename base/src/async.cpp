#include "base/async.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace base::async {

namespace {

// The pool's threads run below the other threads of the program: their jobs are bulk work
// (parsing, inflating, files), and the window and transfer threads must not wait behind
// them for a processor.
constexpr int pool_niceness = 10;

}  // namespace

boost::asio::thread_pool& blocking_pool() {
  static std::optional<boost::asio::thread_pool> pool;
  static const bool started = [] {
    // Threads start with the niceness of the thread that makes them, so a short-lived thread
    // of that niceness makes them, and the caller's own stays as it was.
    std::thread([] {
      ::setpriority(PRIO_PROCESS, 0, pool_niceness);
      pool.emplace(std::max(2u, std::thread::hardware_concurrency()));
    }).join();
    return true;
  }();
  (void)started;
  return *pool;
}

}  // namespace base::async
