/*
 * Turns the toolkit's raw event stream into the application's window events. `pump` reads the
 * source one event at a time, `filter` drops or converts each, `Debounce` holds back moves and
 * resizes, and whatever it releases goes to `emit`. While something is pending, the read races a
 * timer set to the debounce deadline; otherwise the read is awaited alone. When the source ends,
 * the pending events are still delivered.
 */
#include "src/window/events.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>

// g++ 12 misreads the frames of the coroutines below as freed by a mismatched delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace corvane::window {

namespace asio = boost::asio;

namespace {

// Whole seconds are compared: 1999 ms counts as 1 and is guarded, 2000 ms is not.
bool in_guard(Clock::duration since_start) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(std::max(since_start, Clock::duration::zero()));
  return whole < startup_guard;
}

std::optional<Event> map_window_event(const gui::window::Event& event, Clock::duration since_start) {
  using W = Event;
  if (const auto* e = std::get_if<gui::window::Opened>(&event)) return W{W::Opened{e->position, e->size}};
  if (std::holds_alternative<gui::window::Focused>(event)) return W{W::Focused{}};
  if (std::holds_alternative<gui::window::Unfocused>(event)) return W{W::Unfocused{}};
  if (std::holds_alternative<gui::window::CloseRequested>(event)) return W{W::CloseRequested{}};
  if (const auto* e = std::get_if<gui::window::Moved>(&event)) {
    if (in_guard(since_start)) return std::nullopt;
    const gui::Point p = e->position;
    // A minus sign drops the move, negative zero included.
    if (std::signbit(p.x) || std::signbit(p.y)) return std::nullopt;
    return W{W::Moved{{std::isnan(p.x) ? 0.0f : p.x, std::isnan(p.y) ? 0.0f : p.y}}};
  }
  // The lower limit is inclusive: 426 by 240 passes, 425 by 800 is dropped.
  if (const auto* e = std::get_if<gui::window::Resized>(&event)) {
    if (in_guard(since_start)) return std::nullopt;
    // Written so that a size that is not a number fails too.
    if (!(e->size.width >= smallest_size.width && e->size.height >= smallest_size.height)) return std::nullopt;
    return W{W::Resized{e->size}};
  }
  return std::nullopt;  // closed, redraws
}

boost::asio::awaitable<void> run_events(gui::SubscriptionContext<Item> ctx) {
  auto source = std::move(ctx.events);
  auto emit = std::move(ctx.emit);
  // The guard's clock starts here, once for the stream, so a window opened later gets no guard of
  // its own.
  auto pumping = pump(std::move(source), std::move(emit), Clock::now(), debounce_delay);
  co_await std::move(pumping);
}

}  // namespace

std::optional<Event> filter(const gui::Event& event, Clock::duration since_start) {
  const auto* w = std::get_if<gui::window::Event>(&event);
  if (!w) return std::nullopt;
  return map_window_event(*w, since_start);
}

std::vector<Item> Debounce::push(Item item, Clock::time_point now) {
  const auto* moved = std::get_if<Event::Moved>(&item.second.kind);
  const auto* resized = std::get_if<Event::Resized>(&item.second.kind);
  std::vector<Item> out;
  if (!moved && !resized) {
    // Pending events go out first, so a close request does not overtake the move before it.
    out = flush();
    out.push_back(std::move(item));
    return out;
  }
  if (window_ && *window_ != item.first) out = flush();
  window_ = item.first;
  if (moved) position_ = moved->position;
  if (resized) size_ = resized->size;
  // Each move or resize starts the wait anew: with a delay of 500 ms, moves at 0 and 300 ms yield
  // one event, the second position, due at 800 ms.
  deadline_ = now + delay_;
  return out;
}

std::vector<Item> Debounce::expire(Clock::time_point now) {
  if (!window_ || now < deadline_) return {};
  return flush();
}

std::vector<Item> Debounce::finish() { return flush(); }

std::optional<Clock::time_point> Debounce::deadline() const {
  // `window_` tells whether anything is pending; `deadline_` keeps its old value after a flush and
  // must not be read alone.
  if (!window_) return std::nullopt;
  return deadline_;
}

std::vector<Item> Debounce::flush() {
  std::vector<Item> out;
  if (!window_) return out;
  // The move comes before the resize, whichever arrived first.
  if (position_) out.emplace_back(*window_, Event{Event::Moved{*position_}});
  if (size_) out.emplace_back(*window_, Event{Event::Resized{*size_}});
  window_.reset();
  position_.reset();
  size_.reset();
  return out;
}

asio::awaitable<void> pump(std::shared_ptr<gui::EventStream> source, std::function<void(Item)> emit,
                           Clock::time_point start, Clock::duration delay) {
  const auto executor = co_await asio::this_coro::executor;
  Debounce debounce(delay);
  asio::steady_timer timer(executor);
  const auto take = [&](const gui::RuntimeEvent& next) {
    // One reading serves both guard and debounce. A filtered-out event does not reach `push`, so
    // it neither flushes nor postpones what is pending.
    const auto now = Clock::now();
    if (auto event = filter(next.event, now - start))
      for (Item& item : debounce.push(Item{next.window, std::move(*event)}, now)) emit(std::move(item));
  };
  const auto expire = [&] {
    for (Item& item : debounce.expire(Clock::now())) emit(std::move(item));
  };
  for (;;) {
    const auto due = debounce.deadline();
    if (!due) {
      auto event_wait = source->next();
      const auto next = co_await std::move(event_wait);
      if (!next) break;
      take(*next);
      continue;
    }
    // Both results are kept: a read that completed just as the timer won still holds an event.
    timer.expires_at(*due);
    auto event_wait = asio::co_spawn(executor, source->next(), asio::deferred);
    auto timer_wait = asio::co_spawn(executor, timer.async_wait(asio::use_awaitable), asio::deferred);
    // The group completes once one side has finished and the other, asked to cancel, has completed
    // too, so no read is left running into the next pass.
    auto group = asio::experimental::make_parallel_group(std::move(event_wait), std::move(timer_wait));
    auto waiting = std::move(group).async_wait(asio::experimental::wait_for_one(), asio::deferred);
    auto [order, read_error, next, timer_error] = co_await std::move(waiting);
    (void)read_error;
    (void)timer_error;
    const bool timer_first = order[0] == 1;
    // Expiry goes first: a move taken before it would replace the pending position and push the
    // deadline back, and the position that was due would be lost.
    if (timer_first) expire();
    if (next) {
      take(*next);
    } else if (!timer_first) {
      break;  // the source ended
    }
  }
  for (Item& item : debounce.finish()) emit(std::move(item));
}

gui::Subscription<Item> events() {
  return gui::subscription::run<Item>("corvane/window-events", run_events, true);
}

}  // namespace corvane::window
