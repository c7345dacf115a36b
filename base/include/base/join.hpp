#pragma once
// Awaiting coroutines that run at the same time, on one strand, with each one's outcome in
// list order.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

namespace base::join {

// What each part ended with, in list order: its fault (null when it ended normally) and,
// for parts with a value, that value (value-initialised where the part threw).
template <class T>
struct Outcomes {
  std::vector<std::exception_ptr> faults;
  std::vector<T> values;
};
template <>
struct Outcomes<void> {
  std::vector<std::exception_ptr> faults;
};

namespace detail {

// Launches and awaits the group on `strand`, which every part runs on: on a pool of
// threads a part that ended on another thread before the launch was over would resume the
// awaiting side while the launch still touches its cancellation slot.
template <class T, class Condition>
boost::asio::awaitable<Outcomes<T>> all_on(boost::asio::strand<boost::asio::any_io_executor> strand,
                                           std::vector<boost::asio::awaitable<T>> parts, Condition condition) {
  namespace asio = boost::asio;
  using Op = decltype(asio::co_spawn(strand, std::move(parts.front()), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(parts.size());
  for (auto& part : parts) ops.push_back(asio::co_spawn(strand, std::move(part), asio::deferred));
  auto group = asio::experimental::make_parallel_group(std::move(ops));
  // Named: g++ 12 destroys a temporary inside a co_await expression twice.
  auto waiting = std::move(group).async_wait(condition, asio::use_awaitable);
  if constexpr (std::is_void_v<T>) {
    auto [order, faults] = co_await std::move(waiting);
    co_return Outcomes<void>{std::move(faults)};
  } else {
    auto [order, faults, values] = co_await std::move(waiting);
    co_return Outcomes<T>{std::move(faults), std::move(values)};
  }
}

// Runs the parts on a strand of `executor` until `condition` says so.
template <class T, class Condition>
boost::asio::awaitable<Outcomes<T>> on_strand(boost::asio::any_io_executor executor,
                                              std::vector<boost::asio::awaitable<T>> parts, Condition condition) {
  namespace asio = boost::asio;
  if (parts.empty()) co_return Outcomes<T>{};
  auto strand = asio::make_strand(std::move(executor));
  auto joined = asio::co_spawn(strand, all_on(strand, std::move(parts), condition), asio::use_awaitable);
  co_return co_await std::move(joined);
}

}  // namespace detail

// Runs every part at once on a strand of `executor`, started in list order, and returns
// when all have ended; a part that throws ends only itself. Cancelling the awaiting
// coroutine cancels every part, and it still returns only once all have ended, so no part
// outlives the caller's frame.
template <class T>
boost::asio::awaitable<Outcomes<T>> all(boost::asio::any_io_executor executor,
                                        std::vector<boost::asio::awaitable<T>> parts) {
  return detail::on_strand(std::move(executor), std::move(parts), boost::asio::experimental::wait_for_all());
}

// As `all`, but the first part to throw cancels the others; it still returns only once all
// have ended.
template <class T>
boost::asio::awaitable<Outcomes<T>> until_fault(boost::asio::any_io_executor executor,
                                                std::vector<boost::asio::awaitable<T>> parts) {
  return detail::on_strand(std::move(executor), std::move(parts), boost::asio::experimental::wait_for_one_error());
}

}  // namespace base::join
