#pragma once
// The dashboard's messages: what its tasks, timers and widgets report, and what its update
// asks of the application.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/async.hpp"
#include "base/expected.hpp"
#include "data/replay/archive/download.hpp"
#include "data/buffer/delay_buffer.hpp"
#include "data/client.hpp"
#include "data/race_state/race_state.hpp"
#include "data/replay/recording.hpp"
#include "data/track.hpp"
#include "gui/subscription.hpp"
#include "gui/task.hpp"
#include "gui/widget.hpp"

namespace corvane::screen::dashboard {

// The kind of an extra window of the dashboard.
enum class DashboardWindow { Trackmap, RaceControl };

// A live event as it reaches the dashboard: the connection's task has decoded its updates.
using LiveItem = std::variant<data::client::Connected, data::buffer::Decoded, data::client::Initial>;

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
    LiveItem event;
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
    // With its state at the start made off the GUI thread, whose load then only takes it over.
    base::expected<data::replay::Recording, data::archive::Error> result;
  };
  // The keyframes over the frames of download number `download`; none from a stopped build.
  struct KeyframesBuilt {
    std::uint64_t instance = 0;
    std::uint64_t download = 0;
    base::expected<std::optional<std::vector<data::race_state::Keyframe>>, base::async::JobFailed> keyframes;
  };
  // The race state after the first `count` frames of download number `download`, from seek
  // number `seek`, which ran on the blocking pool; none from a stopped seek.
  struct Sought {
    std::uint64_t instance = 0;
    std::uint64_t download = 0;
    std::uint64_t seek = 0;
    base::expected<std::optional<data::race_state::RaceState>, base::async::JobFailed> state;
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
  std::variant<ReplayTick, LiveTick, Live, LiveFinished, ReplayProgress, ReplayLoaded, KeyframesBuilt, Sought,
               Reconnect, ReloadReplay, TrackLoaded, WindowOpened, ToggleMaximize, DelaySettled, Header>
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

}  // namespace corvane::screen::dashboard
