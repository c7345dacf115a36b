#pragma once
// Bounded channel for the progress items of long-running tasks: a send waits while the
// channel is full, items keep their order, and once the receiver is gone a send drops
// its item without error.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace base::channel {

template <class T>
using Core = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Core<T>> core) : core_(std::move(core)) {}

  // Waits while the channel is full; returns false (the item dropped) once the receiver is gone.
  boost::asio::awaitable<bool> send(T item) const {
    if (!core_->is_open()) co_return false;
    boost::system::error_code ec;
    co_await core_->async_send(boost::system::error_code{}, std::move(item),
                               boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    co_return !ec;
  }

 private:
  std::shared_ptr<Core<T>> core_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Core<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next item, or none once the channel was closed by `close`.
  boost::asio::awaitable<std::optional<T>> receive() {
    boost::system::error_code ec;
    T item = co_await core_->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
    co_return std::optional<T>(std::move(item));
  }

  // Takes an item that is already waiting, without blocking.
  std::optional<T> try_receive() {
    std::optional<T> out;
    core_->try_receive([&](boost::system::error_code ec, T item) {
      if (!ec) out = std::move(item);
    });
    return out;
  }

  // Ends the channel: waiting and later sends drop their items.
  void close() {
    if (!core_) return;
    core_->close();
    core_->cancel();  // wakes a sender that waits for room
  }

 private:
  std::shared_ptr<Core<T>> core_;
};

// A channel holding `capacity` buffered items (one by default).
template <class T>
std::pair<Sender<T>, Receiver<T>> make(boost::asio::any_io_executor executor, std::size_t capacity = 1) {
  auto core = std::make_shared<Core<T>>(std::move(executor), capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

// A long-running job that reports progress: the receiving end of its channel and the work,
// which starts only when the caller's runner drives it.
template <class Item, class Result>
struct ProgressTask {
  using item_type = Item;
  using result_type = Result;

  Receiver<Item> progress;
  boost::asio::awaitable<Result> work;
};

// The task whose work is `start(sender)`, with a channel of `capacity` buffered items.
template <class Item, class Start,
          class Result = typename std::invoke_result_t<Start&, Sender<Item>>::value_type>
ProgressTask<Item, Result> progress_task(boost::asio::any_io_executor executor, Start start,
                                         std::size_t capacity = 1) {
  auto [sender, receiver] = make<Item>(std::move(executor), capacity);
  return {std::move(receiver), start(std::move(sender))};
}

}  // namespace base::channel
