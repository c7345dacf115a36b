#pragma once
// Running blocking work (files, parsing, inflate) off the task executor and awaiting it.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/expected.hpp"

namespace base::async {

// A blocking job that did not complete (it threw or its pool went away).
struct JobFailed {
  static constexpr std::string_view text = "background task failed";
  bool operator==(const JobFailed&) const = default;
};

// The process-wide pool for blocking work; created on first use.
boost::asio::thread_pool& blocking_pool();

namespace detail {
template <class R>
struct Unit {
  using type = R;
};
template <>
struct Unit<void> {
  using type = std::monostate;
};
}  // namespace detail

template <class F>
using OffloadResult = expected<typename detail::Unit<std::invoke_result_t<F>>::type, JobFailed>;

namespace detail {
// A plain coroutine function, not a lambda: g++ 12 frees the captures of a spawned lambda
// coroutine twice, while parameters are moved into the frame safely.
template <class F>
boost::asio::awaitable<OffloadResult<F>> run_job(F job) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      job();
      co_return std::monostate{};
    } else {
      co_return job();
    }
  } catch (const std::exception&) {
    co_return unexpected(JobFailed{});
  }
}
}  // namespace detail

// Runs `job` on the blocking pool and resumes the caller on its own executor. A job that
// throws is a `JobFailed`. Pass a named job that owns what it captures: g++ 12 destroys a
// temporary with a destructor inside a co_await expression twice.
// A cancelled caller still waits for the job, which cannot be interrupted; the cancellation
// is not handed to it: a spawned coroutine cancelled while it runs without suspending
// throws from its end on the pool's thread, which ends the program.
template <class F>
boost::asio::awaitable<OffloadResult<F>> offload(F job) {
  try {
    auto unbound = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                                       boost::asio::use_awaitable);
    co_return co_await boost::asio::co_spawn(blocking_pool(), detail::run_job(std::move(job)),
                                             std::move(unbound));
  } catch (const std::exception&) {
    co_return unexpected(JobFailed{});
  }
}

}  // namespace base::async
