#pragma once
// The window events of every window as the application sees them: filtered, and with moves
// and resizes debounced by 500 ms.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "gui/event.hpp"
#include "gui/geometry.hpp"
#include "gui/subscription.hpp"

namespace corvane::window {

// One window event of the application, in logical pixels.
struct Event {
  struct Opened {
    std::optional<gui::Point> position;
    gui::Size size;
    bool operator==(const Opened&) const = default;
  };
  struct Moved {
    gui::Point position;
    bool operator==(const Moved&) const = default;
  };
  struct Resized {
    gui::Size size;
    bool operator==(const Resized&) const = default;
  };
  struct Focused {
    bool operator==(const Focused&) const = default;
  };
  struct Unfocused {
    bool operator==(const Unfocused&) const = default;
  };
  struct CloseRequested {
    bool operator==(const CloseRequested&) const = default;
  };
  using Kind = std::variant<Opened, Moved, Resized, Focused, Unfocused, CloseRequested>;

  Kind kind;

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
  bool operator==(const Event&) const = default;
};

using Item = std::pair<gui::window::Id, Event>;
using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds debounce_delay{500};
inline constexpr std::chrono::seconds startup_guard{2};
inline constexpr gui::Size smallest_size{426, 240};

// The window events of all windows, under one fixed identity so that one instance runs.
gui::Subscription<Item> events();

// The application's event for one runtime event, or none when it is dropped; `since_start`
// is the time since the stream began (negative counts as zero).
std::optional<Event> filter(const gui::Event& event, Clock::duration since_start);

// The trailing debounce of moves and resizes: one pending window at a time; every other
// event delivers what is pending first.
class Debounce {
 public:
  explicit Debounce(Clock::duration delay = debounce_delay) : delay_(delay) {}

  // Takes one filtered event at `now`; returns what is delivered at once, in order.
  std::vector<Item> push(Item item, Clock::time_point now);
  // The pending events when `now` has reached the deadline, else nothing.
  std::vector<Item> expire(Clock::time_point now);
  // The source ended: everything pending, in order.
  std::vector<Item> finish();
  // When the pending events are due; none while idle.
  std::optional<Clock::time_point> deadline() const;

 private:
  std::vector<Item> flush();

  Clock::duration delay_;
  std::optional<gui::window::Id> window_;
  std::optional<gui::Point> position_;
  std::optional<gui::Size> size_;
  Clock::time_point deadline_{};
};

// The stream behind `events`: reads `source` until it ends, filtering against `start` and
// waiting at most `delay` for the next move or resize of a pending window.
boost::asio::awaitable<void> pump(std::shared_ptr<gui::EventStream> source, std::function<void(Item)> emit,
                                  Clock::time_point start, Clock::duration delay);

}  // namespace corvane::window
