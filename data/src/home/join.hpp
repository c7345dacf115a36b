#pragma once
// Awaiting a list of coroutines that run at the same time, with their results in list order.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>
#include <vector>

namespace data::home {

namespace detail {

// Launches and awaits the group on `strand`, which every task runs on: a task that ended on
// another thread before the launch was over would resume the awaiting side while the launch
// still touches its cancellation slot.
template <class T>
boost::asio::awaitable<std::vector<T>> join_on(boost::asio::strand<boost::asio::any_io_executor> strand,
                                               std::vector<boost::asio::awaitable<T>> tasks) {
  namespace asio = boost::asio;
  using Op = decltype(asio::co_spawn(strand, std::move(tasks.front()), asio::deferred));
  std::vector<Op> ops;
  ops.reserve(tasks.size());
  for (auto& task : tasks) ops.push_back(asio::co_spawn(strand, std::move(task), asio::deferred));
  auto group = asio::experimental::make_parallel_group(std::move(ops));
  auto [order, failures, results] =
      co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  co_return std::move(results);
}

}  // namespace detail

template <class T>
boost::asio::awaitable<std::vector<T>> join_all(std::vector<boost::asio::awaitable<T>> tasks) {
  namespace asio = boost::asio;
  if (tasks.empty()) co_return std::vector<T>{};
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, detail::join_on(strand, std::move(tasks)), asio::use_awaitable);
}

}  // namespace data::home
