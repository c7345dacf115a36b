#pragma once
// The dashboard screen: one live session followed through the live connection, or one past
// session played back from the static archive; its state, update step and timers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/race_state/race_state.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"
#include "src/screen/dashboard/live_feed.hpp"
#include "src/screen/dashboard/message.hpp"
#include "src/screen/dashboard/replay_player.hpp"
#include "src/screen/dashboard/sources.hpp"
#include "src/screen/dashboard/trackmap.hpp"
#include "src/screen/step.hpp"

namespace corvane::screen::dashboard {

// Where frames come from; never changes during a dashboard's life.
using DashboardMode = std::variant<Live, Replay>;

// Connecting (live) or downloading (replay, with its progress).
struct Loading {
  std::uint32_t percent = 0;
  bool operator==(const Loading&) const = default;
};
struct Running {
  bool operator==(const Running&) const = default;
};
struct Failed {
  std::string message;
  bool can_retry = false;   // the overlay offers "Retry"
  bool auto_retry = false;  // the reconnect timer runs (live only)
  bool operator==(const Failed&) const = default;
};
using DashboardStatus = std::variant<Loading, Running, Failed>;

// The windows whose view a step changed: the board in the main window, and extra windows by id.
struct Changed {
  bool board = true;
  std::vector<gui::window::Id> windows;
  explicit operator bool() const { return board || !windows.empty(); }
};

using Step = screen::Step<Message, DashboardRequest, Changed>;

// The dashboard's state; owned by the application's dashboard screen. Its tasks end with it.
class Dashboard {
 public:
  // A live dashboard and its connection task.
  static std::pair<std::unique_ptr<Dashboard>, gui::Task<Message>> live(std::shared_ptr<const Sources> sources,
                                                                       std::optional<std::string> token,
                                                                       std::int64_t delay, std::int64_t delay_window);
  // A replay of the session at `session_path` and its download task.
  static std::pair<std::unique_ptr<Dashboard>, gui::Task<Message>> replay(std::shared_ptr<const Sources> sources,
                                                                         std::string session_path);

  ~Dashboard();
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

  Step update(Message message);
  // Replay: moves the clock to `target` and shows the state there, or once the returned task
  // has made it off the GUI thread.
  gui::Task<Message> seek(base::time::UtcDateTime target);
  // The ticks while running, the reconnect while a failed connection waits, and the delay
  // field's quiet second.
  gui::Subscription<Message> subscription() const;

  // Reports a window of `kind` that the application opened as `id`, once it is open.
  gui::Task<Message> window_opened(gui::window::Id id, DashboardWindow kind) const;
  // Forgets the window when it is one of ours and closes it in any case.
  gui::Task<Message> close_window(gui::window::Id id);
  // Closes every extra window; the map stays as it is.
  gui::Task<Message> close_windows() const;
  // Live: "Failed to connect to live timing. Retrying in 10s.", retried by the timer.
  gui::Task<Message> connection_failed();
  // Requests the circuit once per key; a key already asked for starts nothing unless its
  // reply was an error.
  gui::Task<Message> fetch_track(std::int32_t year, std::uint16_t circuit_key);
  // Replay: the circuit of the session once its details are known.
  gui::Task<Message> fetch_track_if_known(bool session_changed);
  // Brings the track map's cars and drivers up to date after a batch, and notes the kinds of
  // extra window the batch changed.
  void refresh_track_map(const data::race_state::RaceStateChanges& changes);

  // The screen's element in the main window `window`; the application shell calls it.
  gui::Element<Message> view(gui::window::Id window) const;
  // The element of the extra window `window`: its title over its content, or only the
  // background for a window that is not one of ours.
  gui::Element<Message> window_view(gui::window::Id window) const;

  bool is_live() const { return std::holds_alternative<Live>(mode); }

  trackmap::TrackMap track_map;
  data::race_state::RaceState race_state;
  DashboardMode mode;
  DashboardStatus status;
  std::map<gui::window::Id, DashboardWindow> windows;

  // The token of the live connection; absent in a replay or without a login.
  std::optional<std::string> token() const;
  // The number of the latest live connection; 0 in a replay.
  std::uint64_t connection() const;
  // The replayed session's archive path; absent live.
  std::optional<std::string> session_path() const;
  // The number of the latest download; 0 live.
  std::uint64_t download_number() const;

  // This dashboard among all dashboards of the run.
  const std::uint64_t instance;

 private:
  Dashboard(std::shared_ptr<const Sources> sources, DashboardMode mode, DashboardStatus status);

  // What time alone changes on the board: the clock's text and the buffering overlay.
  struct Ticking {
    std::optional<std::string> clock;
    bool waiting = false;
    bool operator==(const Ticking&) const = default;
  };
  Ticking ticking() const;

  // A step as its handlers make it: `changed` says whether anything shown changed besides
  // what time alone changes; `update` names the windows.
  using Made = screen::Step<Message, DashboardRequest>;
  Made step(Message message);

  gui::Task<Message> on_live(LiveItem event);
  gui::Task<Message> on_replay_loaded(base::expected<data::replay::Recording, data::archive::Error> result);
  Made on_live_tick();
  Made on_replay_tick();
  gui::Task<Message> on_track_loaded(Message::TrackLoaded loaded);
  Made on_header(header::Message message);
  // Settles the live delay field's pending edit; the request saves a new delay.
  DashboardRequest settle_delay();
  gui::Task<Message> session_track();
  // Logs the timing tower's driver order when it is not the one logged last.
  void log_tower_order();
  // Shows the state a seek made: the map and the logged order follow it.
  void show_sought(data::race_state::RaceState state);

  std::shared_ptr<const Sources> sources_;
  gui::task::AbortOnDrop track_job_;
  std::optional<TrackKey> track_requested_;
  std::optional<TrackKey> track_loaded_;
  // The TLAs of the tower as last logged, top first.
  std::vector<std::string> logged_order_;
  // As the board's views showed it when a step last changed them.
  Ticking shown_;
  // What the current step changed besides the board: the kinds of extra window, and the window
  // it entered in `windows`.
  std::vector<DashboardWindow> touched_;
  std::optional<gui::window::Id> entered_;
};

}  // namespace corvane::screen::dashboard
