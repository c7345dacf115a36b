/*
 * Carries events from pushing threads to a coroutine that awaits them, and runs a periodic timer.
 * Pushing and closing change the state under the mutex, then ring the bell; the reader checks that
 * state first and waits on the bell only when it finds nothing.
 */
#include "gui/subscription.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace gui {

namespace asio = boost::asio;

// Events wait in a locked queue; a one-slot channel rings the waiting stream awake.
struct EventStream::Impl {
  explicit Impl(asio::any_io_executor executor) : bell(std::move(executor), 1) {}
  std::mutex mutex;
  std::deque<RuntimeEvent> queue;
  bool closed = false;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> bell;
};

EventStream::EventStream(asio::any_io_executor executor) : impl_(std::make_unique<Impl>(std::move(executor))) {}
EventStream::~EventStream() = default;

void EventStream::push(RuntimeEvent event) {
  {
    std::lock_guard lock(impl_->mutex);
    // Events pushed after closing are dropped.
    if (impl_->closed) return;
    impl_->queue.push_back(std::move(event));
  }
  // A full slot makes this fail harmlessly: a ring is already pending, and the reader drains the
  // queue before waiting again.
  impl_->bell.try_send(boost::system::error_code{});
}

void EventStream::close() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
  }
  impl_->bell.try_send(boost::system::error_code{});
}

asio::awaitable<std::optional<RuntimeEvent>> EventStream::next() {
  for (;;) {
    {
      std::lock_guard lock(impl_->mutex);
      if (!impl_->queue.empty()) {
        RuntimeEvent e = std::move(impl_->queue.front());
        impl_->queue.pop_front();
        co_return std::optional<RuntimeEvent>(std::move(e));
      }
      // Tested after the queue, so events pushed before closing are still delivered.
      if (impl_->closed) co_return std::nullopt;
    }
    boost::system::error_code ec;
    // A ring may be left over from an event already taken, so waking proves nothing and the loop
    // looks again.
    co_await impl_->bell.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
  }
}

namespace subscription {

namespace detail {
asio::awaitable<void> tick(asio::any_io_executor executor, std::chrono::nanoseconds period,
                           std::function<void(Clock::time_point)> on_tick) {
  asio::steady_timer timer(executor);
  auto next = Clock::now() + period;
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    on_tick(next);
    // With a 10 ms period, a tick due at 100 whose callback returns at 135 moves to 110, which has
    // passed, so the next is due at 145.
    next += period;
    // After a stall, skip the ticks that were missed rather than firing them in a burst.
    if (const auto now = Clock::now(); next < now) next = now + period;
  }
}
}  // namespace detail
}  // namespace subscription
}  // namespace gui
