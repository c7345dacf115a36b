#pragma once
// Keyframes of a replay: snapshots of the race state every step of session time, for seeking.

#include <cstdint>
#include <span>
#include <vector>

#include "base/time.hpp"
#include "data/race_state/known_update.hpp"
#include "data/race_state/race_state.hpp"

namespace data::race_state {

// The stored state after the first `count` frames of the replay list.
struct Keyframe {
  RaceStateSnapshot snapshot;
  std::uint64_t count = 0;
};

namespace timeline {

// Stores the frames one by one into a fresh state's stored part, taking a keyframe at the
// first frame at or after each checkpoint (the previous keyframe's frame time plus `step`),
// with one of the empty state first and one of the final state last. Empty for no frames.
std::vector<Keyframe> build(std::span<const KnownUpdate> frames, base::time::Duration step);

// The state after the first `count` frames: the last keyframe at or before `count`, with
// the frames after it applied. `keyframes` must come from `build` over `frames`.
RaceState seek(std::span<const Keyframe> keyframes, std::span<const KnownUpdate> frames,
               std::uint64_t count);

}  // namespace timeline

}  // namespace data::race_state
