#pragma once
// The replay source of frames: a downloaded session played on a replay clock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/time.hpp"
#include "data/race_state/known_update.hpp"

namespace data::buffer {

using race_state::KnownUpdate;

// The downloaded frame list as the download hands it over; no holder changes it while it
// is shared, and the replay buffer takes it over once it is the last holder.
using SharedFrames = std::shared_ptr<std::vector<KnownUpdate>>;
// The loaded frame list, which nothing changes any more: work off the GUI thread that reads
// it (the keyframe build) holds a share while it runs.
using LoadedFrames = std::shared_ptr<const std::vector<KnownUpdate>>;

// `ReplayBuffer::load` was given a list that someone else still holds.
struct ReplayLoadError {
  static constexpr std::string_view text = "archive frames are still shared";
  bool operator==(const ReplayLoadError&) const = default;
};

class ReplayBuffer {
 public:
  // Takes sole ownership of the list, sorts it and starts the clock at the session start.
  // Fails, leaving the buffer as it was, while another holder of the list exists.
  base::expected<void, ReplayLoadError> load(SharedFrames frames);

  // Advances the clock by 100 ms unless paused, stopping on the last frame's time.
  void tick();
  // The frames from the cursor up to the clock, in order.
  std::vector<const KnownUpdate*> due();
  // Moves the clock (clamped to the frames' span) and puts the cursor behind it.
  void set_time(base::time::UtcDateTime time);
  void rewind(std::int64_t seconds);
  void forward(std::int64_t seconds);

  const std::vector<KnownUpdate>& frames() const;
  // The same list, shared; null before a load.
  const LoadedFrames& loaded_frames() const { return frames_; }
  std::size_t cursor() const { return cursor_; }
  const std::optional<base::time::UtcDateTime>& current_time() const { return current_time_; }
  bool finished() const { return cursor_ == frames().size(); }

  bool paused = false;

 private:
  LoadedFrames frames_;
  std::size_t cursor_ = 0;
  std::optional<base::time::UtcDateTime> current_time_;
};

}  // namespace data::buffer
