#pragma once
// The dashboard screen as the application shell sees it: its mode, its status, its extra
// windows and the messages of its timers.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "gui/task.hpp"
#include "gui/widget.hpp"

namespace corvane::screen::dashboard {

// The kind of an extra window of the dashboard.
enum class DashboardWindow { Trackmap, RaceControl };

struct Live {};
struct Replay {};
// Whether the dashboard follows the live connection or plays an archived session.
using DashboardMode = std::variant<Live, Replay>;

struct Loading {
  std::uint32_t progress = 0;
};
struct Running {};
struct Failed {
  std::string message;
  bool retry = false;       // the overlay offers "Retry"
  bool auto_retry = false;  // the 3 s timer reconnects on its own
};
using DashboardStatus = std::variant<Loading, Running, Failed>;

struct Message {
  struct LiveTick {
    gui::Clock::time_point at;
  };
  struct ReplayTick {
    gui::Clock::time_point at;
  };
  struct Reconnect {};
  std::variant<LiveTick, ReplayTick, Reconnect> value;
};

struct Dashboard {
  DashboardMode mode = Live{};
  DashboardStatus status = Loading{};
  std::map<gui::window::Id, DashboardWindow> windows;

  // Forgets the window when it is one of ours and closes it in any case.
  gui::Task<Message> close_window(gui::window::Id id);

  gui::Element<Message> view() const;
};

}  // namespace corvane::screen::dashboard
