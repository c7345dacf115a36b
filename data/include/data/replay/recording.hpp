#pragma once
// A downloaded session ready to play: its frames in time order, the race state at its start,
// and the keyframes that seeks start from once they are built.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "base/time.hpp"
#include "data/race_state/known_update.hpp"
#include "data/race_state/race_state.hpp"
#include "data/replay/timeline.hpp"

namespace data::replay {

using race_state::Keyframe;
using race_state::KnownUpdate;
using race_state::RaceState;

// Moved from the download to the board that plays it, never copied. Work on the blocking pool
// reads the frames through a share of them that it holds while it runs; nothing changes them.
class Recording {
 public:
  // The keyframe build for the blocking pool; none once its stop is asked for.
  using KeyframeJob = std::function<std::optional<std::vector<Keyframe>>(std::stop_token)>;
  // A seek for the blocking pool; none once its stop is asked for.
  using SeekJob = std::function<std::optional<RaceState>(std::stop_token)>;

  // One topic's frames as the lists of the runs it was read in, in the order read.
  using Runs = std::vector<std::vector<KnownUpdate>>;

  Recording() = default;
  // Joins the topics' frames into one list in time order: the one place where a replay's
  // order is checked and made, which every reader of `frames` relies on. Equal times keep
  // the order of the topics, then of each topic's runs and frames, as one stable sort of
  // them all end to end would. The start time is the first SessionInfo frame saying the
  // session "Started", else the first frame's; none without frames.
  explicit Recording(std::vector<Runs> topics);
  // The same for one list, read as one run of one topic: an ordered list is kept as it is.
  explicit Recording(std::vector<KnownUpdate> frames);
  Recording(Recording&&) = default;
  Recording& operator=(Recording&&) = default;
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  std::span<const KnownUpdate> frames() const;
  const std::optional<base::time::UtcDateTime>& start_time() const { return start_time_; }

  // Makes the state at the start time, the frames up to it applied: the frames before a
  // session's start are many, and the first tick would apply them all. Left unmade once
  // `stop` is asked for.
  void make_start(std::stop_token stop = {});
  // How many leading frames the state at the start holds: none until `make_start` made it.
  std::uint64_t start_count() const { return start_count_; }
  // The state at the start while it is made and not taken.
  const RaceState* start() const { return start_ ? &*start_ : nullptr; }
  // Takes the state at the start; a new state when none was made or it was taken.
  RaceState take_start();

  KeyframeJob keyframe_job() const;
  // Keyframes every 30 s of session time, from `keyframe_job` over these frames.
  void set_keyframes(std::vector<Keyframe> keyframes) { keyframes_ = std::move(keyframes); }
  const std::vector<Keyframe>& keyframes() const { return keyframes_; }

  // The state after the first `count` frames: the nearest keyframe with the frames after it
  // applied.
  RaceState seek(std::uint64_t count) const;
  // The same from the first frame on, for the blocking pool: for a long session, too long a
  // merge for the GUI thread while no keyframes are there.
  SeekJob seek_job(std::uint64_t count) const;

 private:
  std::shared_ptr<const std::vector<KnownUpdate>> frames_;
  std::optional<base::time::UtcDateTime> start_time_;
  std::optional<RaceState> start_;
  std::uint64_t start_count_ = 0;
  std::vector<Keyframe> keyframes_;
};

}  // namespace data::replay
