#pragma once
// The replay source of frames: a downloaded session played on a replay clock.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/time.hpp"
#include "data/race_state/known_update.hpp"
#include "data/replay/recording.hpp"

namespace data::buffer {

using race_state::KnownUpdate;

// The playback cursor and clock over the recording it holds.
class ReplayBuffer {
 public:
  // Takes the recording over and starts the clock at its start time, the frames that its
  // state at the start holds counting as handed out.
  void load(replay::Recording recording);

  // Advances the clock by 100 ms unless paused, stopping on the last frame's time.
  void tick();
  // The frames from the cursor up to the clock, in order.
  std::vector<const KnownUpdate*> due();
  // Moves the clock (clamped to the frames' span) and puts the cursor behind it.
  void set_time(base::time::UtcDateTime time);
  void rewind(std::int64_t seconds);
  void forward(std::int64_t seconds);

  std::span<const KnownUpdate> frames() const { return recording_.frames(); }
  const replay::Recording& recording() const { return recording_; }
  replay::Recording& recording() { return recording_; }
  std::size_t cursor() const { return cursor_; }
  const std::optional<base::time::UtcDateTime>& current_time() const { return current_time_; }
  bool finished() const { return cursor_ == frames().size(); }

  bool paused = false;

 private:
  replay::Recording recording_;
  std::size_t cursor_ = 0;
  std::optional<base::time::UtcDateTime> current_time_;
};

}  // namespace data::buffer
