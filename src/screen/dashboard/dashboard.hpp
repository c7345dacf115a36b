#pragma once
// The dashboard screen: one live session followed through the live connection, or one past
// session played back from the static archive; its messages, update step and timers.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/archive/download.hpp"
#include "data/buffer/delay_buffer.hpp"
#include "data/buffer/replay_buffer.hpp"
#include "data/client.hpp"
#include "data/config/delay.hpp"
#include "data/race_state/race_state.hpp"
#include "data/race_state/timeline.hpp"
#include "data/track.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"
#include "src/screen/dashboard/sources.hpp"
#include "src/screen/dashboard/trackmap.hpp"

namespace corvane::screen::dashboard {

// The kind of an extra window of the dashboard.
enum class DashboardWindow { Trackmap, RaceControl };

// Live timing: frames and initial states wait in the buffer until they are older than the delay.
struct Live {
  data::buffer::DelayBuffer buffer;
};
// A replay: `keyframes` index the buffer's frames and are empty until a download loaded.
struct Replay {
  data::buffer::ReplayBuffer buffer;
  std::vector<data::race_state::Keyframe> keyframes;
};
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

// A downloaded session: its frames in time order with the keyframes built over them. Handed
// over by move only, so the replay buffer is always the frames' one holder.
struct LoadedReplay {
  std::vector<data::race_state::KnownUpdate> frames;
  std::vector<data::race_state::Keyframe> keyframes;

  LoadedReplay() = default;
  LoadedReplay(LoadedReplay&&) = default;
  LoadedReplay& operator=(LoadedReplay&&) = default;
  LoadedReplay(const LoadedReplay&) = delete;
  LoadedReplay& operator=(const LoadedReplay&) = delete;
};

// The circuit a track request is for.
struct TrackKey {
  std::int32_t year = 0;
  std::uint16_t circuit_key = 0;
  bool operator==(const TrackKey&) const = default;
};

namespace header {

// What the header's controls publish.
struct Message {
  struct Forward {
    std::int64_t seconds = 10;
  };
  struct Rewind {
    std::int64_t seconds = 10;
  };
  struct Play {};
  struct Pause {};
  // The delay field's text after an edit; it takes effect on submit, on blur or 1 s later.
  struct DelayInput {
    std::string text;
  };
  struct DelaySubmit {};
  struct DelayBlur {};
  struct OpenWindowPicker {};
  struct Exit {};
  std::variant<Forward, Rewind, Play, Pause, DelayInput, DelaySubmit, DelayBlur, OpenWindowPicker, Exit> value;
};

}  // namespace header

// Everything that happens to a dashboard. Results of the dashboard's own tasks carry the
// dashboard's `instance` (and the number of the connection or download that sent them); the
// update drops any other.
// Move-only: the downloaded frames and the circuit travel inside.
struct Message {
  struct ReplayTick {
    gui::Clock::time_point at;
  };
  struct LiveTick {
    gui::Clock::time_point at;
  };
  struct Live {
    std::uint64_t instance = 0;
    std::uint64_t connection = 0;
    data::client::LiveEvent event;
  };
  struct LiveFinished {
    std::uint64_t instance = 0;
    std::uint64_t connection = 0;
    data::client::Error error;
  };
  struct ReplayProgress {
    std::uint64_t instance = 0;
    std::uint64_t download = 0;
    std::uint32_t percent = 0;
  };
  struct ReplayLoaded {
    std::uint64_t instance = 0;
    std::uint64_t download = 0;
    base::expected<LoadedReplay, data::archive::Error> result;
  };
  struct Reconnect {};
  struct ReloadReplay {};
  struct TrackLoaded {
    std::uint64_t instance = 0;
    TrackKey key;
    base::expected<data::track::SharedResponse, data::track::Error> result;
  };
  struct WindowOpened {
    std::uint64_t instance = 0;
    gui::window::Id id;
    DashboardWindow kind = DashboardWindow::Trackmap;
  };
  // A double-click on the header row.
  struct ToggleMaximize {
    gui::window::Id id;
  };
  // The delay field's quiet second after its edit number `edit` has passed.
  struct DelaySettled {
    std::uint64_t edit = 0;
  };
  struct Header {
    header::Message message;
  };
  std::variant<ReplayTick, LiveTick, Live, LiveFinished, ReplayProgress, ReplayLoaded, Reconnect, ReloadReplay,
               TrackLoaded, WindowOpened, ToggleMaximize, DelaySettled, Header>
      value;
};

// The messages the dashboard's widgets publish. Widgets copy their messages, which the
// move-only `Message` cannot do, so views publish these and map them with `to_message`.
struct ViewMessage {
  std::variant<Message::Reconnect, Message::ReloadReplay, Message::ToggleMaximize, header::Message> value;
};
Message to_message(ViewMessage message);

// What the update asks of the application besides running its task.
struct DashboardRequest {
  struct None {};
  struct OpenWindowPicker {};
  struct SaveDelay {
    std::int64_t seconds = 0;
  };
  struct Exit {};
  std::variant<None, OpenWindowPicker, SaveDelay, Exit> value;
};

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

  std::pair<gui::Task<Message>, DashboardRequest> update(Message message);
  // The replay state at `target`: the nearest keyframe with the frames after it applied.
  void seek(base::time::UtcDateTime target);
  // The ticks while running, the reconnect while a failed connection waits, and the delay
  // field's quiet second.
  gui::Subscription<Message> subscription() const;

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
  // Brings the track map's cars and drivers up to date after a batch.
  void refresh_track_map(const data::race_state::RaceStateChanges& changes);

  // The screen's element in the main window `window`; the application shell calls it.
  gui::Element<Message> view(gui::window::Id window) const;

  bool is_live() const { return std::holds_alternative<Live>(mode); }

  trackmap::TrackMap track_map;
  data::race_state::RaceState race_state;
  DashboardMode mode;
  DashboardStatus status;
  std::optional<std::string> token;
  std::optional<std::string> session_path;
  std::map<gui::window::Id, DashboardWindow> windows;
  // What the delay field shows; its edits take effect when they settle.
  std::string delay_text;

  // This dashboard among all dashboards of the run, and the numbers of its latest live
  // connection and download.
  const std::uint64_t instance;
  std::uint64_t connection = 0;
  std::uint64_t download_number = 0;

 private:
  // Aborts a task when it is replaced or the dashboard ends.
  class OwnedTask {
   public:
    OwnedTask() = default;
    OwnedTask(OwnedTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    OwnedTask& operator=(OwnedTask&&) = delete;
    ~OwnedTask() { handle_.abort(); }
    void abort() { std::exchange(handle_, {}).abort(); }

    // The task, made abortable; the previous one is aborted.
    template <class M>
    gui::Task<M> own(gui::Task<M> task) {
      auto [abortable, handle] = gui::task::abortable(std::move(task));
      handle_.abort();
      handle_ = std::move(handle);
      return std::move(abortable);
    }

   private:
    gui::task::Handle handle_;
  };

  Dashboard(std::shared_ptr<const Sources> sources, DashboardMode mode, DashboardStatus status);

  gui::Task<Message> connect();
  gui::Task<Message> download();
  gui::Task<Message> on_live(data::client::LiveEvent event);
  gui::Task<Message> on_replay_loaded(base::expected<LoadedReplay, data::archive::Error> result);
  gui::Task<Message> on_live_tick();
  gui::Task<Message> on_replay_tick();
  gui::Task<Message> on_track_loaded(Message::TrackLoaded loaded);
  std::pair<gui::Task<Message>, DashboardRequest> on_header(header::Message message);
  // Takes the delay field's text when it holds an accepted delay; the request saves it. The
  // field then shows the delay in force.
  DashboardRequest settle_delay();
  gui::Task<Message> session_track();
  // Logs the timing tower's driver order when it is not the one logged last.
  void log_tower_order();

  std::shared_ptr<const Sources> sources_;
  OwnedTask live_job_;
  OwnedTask download_job_;
  OwnedTask track_job_;
  std::optional<TrackKey> track_requested_;
  std::optional<TrackKey> track_loaded_;
  // Edits of the delay field since the dashboard began; `settled_edit` is the last taken.
  std::uint64_t delay_edit_ = 0;
  std::uint64_t settled_edit_ = 0;
  bool replay_finished_logged_ = false;
  // The TLAs of the tower as last logged, top first.
  std::vector<std::string> logged_order_;
  // Whether the live delay was last seen holding every frame back.
  bool buffering_ = false;
};

}  // namespace corvane::screen::dashboard
