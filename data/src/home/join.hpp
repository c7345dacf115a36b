#pragma once
// Awaiting a list of coroutines that run at the same time, with their results in list order.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <utility>
#include <vector>

#include "base/join.hpp"

namespace data::home {

// The results of all tasks; the first fault in list order, once all have ended, is thrown.
template <class T>
boost::asio::awaitable<std::vector<T>> join_all(std::vector<boost::asio::awaitable<T>> tasks) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto joining = base::join::all(std::move(executor), std::move(tasks));
  base::join::Outcomes<T> joined = co_await std::move(joining);
  for (const std::exception_ptr& fault : joined.faults) {
    if (fault) std::rethrow_exception(fault);
  }
  co_return std::move(joined.values);
}

}  // namespace data::home
