#pragma once
// Running blocking work (files, parsing, inflate) off the task executor and awaiting it, and
// awaiting work under a time limit.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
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

// What a job gives: one that takes a stop is called with it.
template <class F>
struct Gives {
  using type = std::invoke_result_t<F&>;
};
template <class F>
  requires std::is_invocable_v<F&, std::stop_token>
struct Gives<F> {
  using type = std::invoke_result_t<F&, std::stop_token>;
};
}  // namespace detail

template <class F>
using OffloadResult = expected<typename detail::Unit<typename detail::Gives<F>::type>::type, JobFailed>;

namespace detail {
// A plain coroutine function, not a lambda: g++ 12 frees the captures of a spawned lambda
// coroutine twice, while parameters are moved into the frame safely.
template <class F>
boost::asio::awaitable<OffloadResult<F>> run_job(F job, std::stop_token stop) {
  try {
    const auto call = [&] {
      if constexpr (std::is_invocable_v<F&, std::stop_token>) {
        return job(std::move(stop));
      } else {
        return job();
      }
    };
    if constexpr (std::is_void_v<typename Gives<F>::type>) {
      call();
      co_return std::monostate{};
    } else {
      co_return call();
    }
  } catch (const std::exception&) {
    co_return unexpected(JobFailed{});
  }
}
}  // namespace detail

// Runs `job` on the blocking pool and resumes the caller on its own executor. A job that
// throws is a `JobFailed`. Pass a named job that owns what it captures: g++ 12 destroys a
// temporary with a destructor inside a co_await expression twice.
// A job that takes a `std::stop_token` is how it learns that its caller was cancelled (an
// aborted task): the stop is then asked for, and a long job checks it now and then and
// ends early. The job's coroutine itself is never cancelled, as one cancelled while it runs
// without suspending throws from its end on the pool's thread, which ends the program; so
// the caller still waits for the job to end, and takes its result.
template <class F>
boost::asio::awaitable<OffloadResult<F>> offload(F job) {
  try {
    std::stop_source stop;
    const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
    boost::asio::cancellation_slot caller = state.slot();
    // Emitted and cleared on the caller's executor, where this coroutine runs.
    struct Handing {
      boost::asio::cancellation_slot slot;
      ~Handing() {
        if (slot.is_connected()) slot.clear();
      }
    } handing{caller};
    if (caller.is_connected()) caller.assign([stop](boost::asio::cancellation_type) mutable { stop.request_stop(); });
    auto unbound = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                                       boost::asio::use_awaitable);
    co_return co_await boost::asio::co_spawn(blocking_pool(), detail::run_job(std::move(job), stop.get_token()),
                                             std::move(unbound));
  } catch (const std::exception&) {
    co_return unexpected(JobFailed{});
  }
}

// Awaits `work` for at most `limit` (a duration, or a steady-clock time point): its result,
// or none when the time ran out first. The work is then cancelled and awaited to its end, so
// it must end when cancelled; work that cannot be interrupted goes to `answer_within`.
namespace detail {
template <class T, class Limit>
boost::asio::awaitable<std::optional<T>> first_within(boost::asio::awaitable<T> work, Limit limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto done = co_await (std::move(work) || timer.async_wait(boost::asio::use_awaitable));
  if (done.index() == 0) co_return std::move(std::get<0>(done));
  co_return std::nullopt;
}
}  // namespace detail

template <class T, class Limit>
boost::asio::awaitable<std::optional<T>> within(boost::asio::awaitable<T> work, Limit limit) {
  // The side that ends first cancels the other. On a pool of threads that cancellation could
  // meet the other side resuming on another thread and be lost, leaving the wait without
  // end: both run on one strand.
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await boost::asio::co_spawn(strand, detail::first_within(std::move(work), limit),
                                           boost::asio::use_awaitable);
}

// Why `answer_within` gave no result: the limit passed first, or the work threw.
enum class NoAnswer { TimedOut, Failed };

constexpr std::string_view text(NoAnswer why) {
  return why == NoAnswer::TimedOut ? "no answer within the time limit" : JobFailed::text;
}

namespace detail {
// Empty when the work threw.
template <class T>
using Answer = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>;

// Hands the result of `work` to whoever still waits for it, or that it threw.
template <class T>
boost::asio::awaitable<void> answer_into(boost::asio::awaitable<T> work, std::shared_ptr<Answer<T>> answer) {
  std::optional<T> result;
  try {
    result.emplace(co_await std::move(work));
  } catch (const std::exception&) {
  }
  answer->try_send(boost::system::error_code{}, std::move(result));
}

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> call(F job) {
  co_return job();
}
}  // namespace detail

// Starts `work` on `where` by itself and awaits its result for at most `limit`; past it the
// result is `TimedOut` and one that comes later is dropped, work that throws is `Failed` at
// once. For work that cannot be interrupted (a blocking call, the system's resolver). The
// result's channel belongs to `where`, which must outlive the work: work that overruns may
// end after its caller, and the caller's context, have gone.
template <class T, class Executor, class Limit>
boost::asio::awaitable<expected<T, NoAnswer>> answer_within(Executor where, boost::asio::awaitable<T> work,
                                                             Limit limit) {
  auto answer = std::make_shared<detail::Answer<T>>(where, 1);
  boost::asio::co_spawn(where, detail::answer_into(std::move(work), answer), boost::asio::detached);
  auto got = co_await within(answer->async_receive(boost::asio::use_awaitable), limit);
  if (!got) co_return unexpected(NoAnswer::TimedOut);
  if (!*got) co_return unexpected(NoAnswer::Failed);
  co_return std::move(**got);
}

// `answer_within` for a blocking `job` on the blocking pool. Pass a named job, as for `offload`.
template <class F, class Limit>
boost::asio::awaitable<expected<std::invoke_result_t<F>, NoAnswer>> offload_within(F job, Limit limit) {
  return answer_within(blocking_pool().get_executor(), detail::call(std::move(job)), limit);
}

}  // namespace base::async
