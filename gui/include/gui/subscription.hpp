#pragma once
// Subscriptions: long-lived sources of messages (timers, the event listener, custom streams,
// which may read the runtime's events), keyed by identity. The runtime recomputes them after
// every update: an identity it already runs keeps running, a new one starts, a missing one
// stops.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "gui/event.hpp"
#include "gui/shell.hpp"
#include "gui/task.hpp"

namespace gui {

// One event as the runtime saw it: its window and whether a widget captured it.
struct RuntimeEvent {
  window::Id window;
  Event event;
  Status status = Status::Ignored;
};

// The runtime's events for one running stream; the GUI thread pushes, the stream awaits.
class EventStream {
 public:
  explicit EventStream(boost::asio::any_io_executor executor);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  void push(RuntimeEvent event);
  // Ends the stream: `next` gives none once the queued events are taken.
  void close();
  boost::asio::awaitable<std::optional<RuntimeEvent>> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

template <class Message>
struct SubscriptionContext {
  boost::asio::any_io_executor executor;
  std::function<void(Message)> emit;
  std::shared_ptr<EventStream> events;  // set for recipes that asked for events
};

// One source: its identity and either a listener, called on the GUI thread for every event,
// or a stream run as a task.
template <class Message>
struct Recipe {
  std::string identity;
  std::function<std::optional<Message>(const RuntimeEvent&)> listener;
  std::function<boost::asio::awaitable<void>(SubscriptionContext<Message>)> stream;
  bool wants_events = false;
};

template <class Message>
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(Recipe<Message> recipe) { recipes_.push_back(std::move(recipe)); }

  static Subscription batch(std::vector<Subscription> subs) {
    Subscription out;
    for (auto& s : subs)
      for (auto& r : s.recipes_) out.recipes_.push_back(std::move(r));
    return out;
  }

  // The identity takes the mapping's type, so two mappings of one source are two sources.
  template <class F, class B = std::invoke_result_t<F, Message>>
  Subscription<B> map(F f) && {
    std::vector<Subscription<B>> out;
    for (auto& r : recipes_) {
      Recipe<B> m;
      m.identity = r.identity + "|" + typeid(F).name();
      m.wants_events = r.wants_events;
      if (r.listener)
        m.listener = [l = std::move(r.listener), f](const RuntimeEvent& e) -> std::optional<B> {
          if (auto a = l(e)) return f(std::move(*a));
          return std::nullopt;
        };
      if (r.stream)
        m.stream = [s = std::move(r.stream), f](SubscriptionContext<B> ctx) {
          auto emit = std::move(ctx.emit);
          return s(SubscriptionContext<Message>{ctx.executor, [emit, f](Message a) { emit(f(std::move(a))); },
                                                std::move(ctx.events)});
        };
      out.emplace_back(std::move(m));
    }
    return Subscription<B>::batch(std::move(out));
  }

  const std::vector<Recipe<Message>>& recipes() const { return recipes_; }

 private:
  std::vector<Recipe<Message>> recipes_;
};

namespace subscription {

namespace detail {
boost::asio::awaitable<void> tick(boost::asio::any_io_executor executor, std::chrono::nanoseconds period,
                                  std::function<void(Clock::time_point)> on_tick);

template <class F, class Message>
boost::asio::awaitable<void> timer_stream(std::chrono::nanoseconds period, F f, SubscriptionContext<Message> ctx) {
  auto emit = std::move(ctx.emit);
  std::function<void(Clock::time_point)> on_tick = [emit, f](Clock::time_point at) { emit(f(at)); };
  auto ticking = tick(ctx.executor, period, std::move(on_tick));
  co_await std::move(ticking);
}
}  // namespace detail

// A tick every `period`, the first one period after the start; `f(time)` makes the message.
template <class F, class Message = std::invoke_result_t<F, Clock::time_point>>
Subscription<Message> every(std::chrono::nanoseconds period, F f) {
  Recipe<Message> r;
  r.identity = "every/" + std::to_string(period.count()) + "/" + typeid(F).name();
  r.stream = [period, f](SubscriptionContext<Message> ctx) {
    return detail::timer_stream<F, Message>(period, f, std::move(ctx));
  };
  return Subscription<Message>(std::move(r));
}

// Keys, mouse presses and the rest of the input events of every window, with their capture
// status and window, through `filter`; its address is the identity.
template <class Message>
Subscription<Message> listen_with(std::optional<Message> (*filter)(Event, Status, window::Id)) {
  Recipe<Message> r;
  r.identity = "listen/" + std::to_string(reinterpret_cast<std::uintptr_t>(filter));
  r.listener = [filter](const RuntimeEvent& e) -> std::optional<Message> {
    if (std::holds_alternative<window::Event>(e.event)) return std::nullopt;
    return filter(e.event, e.status, e.window);
  };
  return Subscription<Message>(std::move(r));
}

// A custom stream under a fixed identity; `events` set, it also reads the runtime's events.
template <class Message>
Subscription<Message> run(std::string identity,
                          std::function<boost::asio::awaitable<void>(SubscriptionContext<Message>)> stream,
                          bool events = false) {
  Recipe<Message> r;
  r.identity = "run/" + std::move(identity);
  r.stream = std::move(stream);
  r.wants_events = events;
  return Subscription<Message>(std::move(r));
}

}  // namespace subscription

// The running subscriptions of the runtime, recomputed after every update.
template <class Message>
class Subscriptions {
 public:
  // Starts a stream's task (the runtime spawns it on its executor).
  using Spawn = std::function<void(Task<Message>)>;

  Subscriptions(boost::asio::any_io_executor executor, Spawn spawn) : executor_(std::move(executor)), spawn_(std::move(spawn)) {}
  ~Subscriptions() { update({}); }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  void update(const Subscription<Message>& wanted) {
    std::map<std::string, Running> next;
    for (const Recipe<Message>& r : wanted.recipes()) {
      if (next.count(r.identity)) continue;  // a duplicate runs once
      if (auto it = running_.find(r.identity); it != running_.end()) {
        next.emplace(r.identity, std::move(it->second));
        running_.erase(it);
      } else {
        next.emplace(r.identity, start(r));
      }
    }
    for (auto& [id, gone] : running_) stop(gone);
    running_ = std::move(next);
  }

  // Hands an event to the listeners (their messages returned) and to the event streams.
  std::vector<Message> dispatch(const RuntimeEvent& event) {
    std::vector<Message> out;
    for (auto& [id, r] : running_) {
      if (r.listener)
        if (auto m = r.listener(event)) out.push_back(std::move(*m));
      if (r.events) r.events->push(event);
    }
    return out;
  }

 private:
  struct Running {
    std::function<std::optional<Message>(const RuntimeEvent&)> listener;
    std::shared_ptr<EventStream> events;
    task::Handle handle;
  };

  Running start(const Recipe<Message>& r) {
    Running run;
    run.listener = r.listener;
    if (!r.stream) return run;
    if (r.wants_events) run.events = std::make_shared<EventStream>(executor_);
    auto stream = r.stream;
    auto events = run.events;
    auto [t, handle] = task::abortable(Task<Message>::from_job([stream, events](TaskContext<Message> ctx) {
      return stream(SubscriptionContext<Message>{ctx.executor, std::move(ctx.emit), events});
    }));
    run.handle = std::move(handle);
    spawn_(std::move(t));
    return run;
  }
  static void stop(Running& r) {
    r.handle.abort();
    if (r.events) r.events->close();
  }

  boost::asio::any_io_executor executor_;
  Spawn spawn_;
  std::map<std::string, Running> running_;
};

}  // namespace gui
