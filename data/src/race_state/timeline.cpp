/*
 * Makes seeking in a recorded run of frames quick. `build` stores the frames in turn and keeps
 * copies of the stored part at intervals of at least `step`; `seek` restores the last copy within
 * the wanted count and applies the frames after it. Both need the same frames, since a keyframe's
 * count is an index into them.
 */
#include "data/race_state/timeline.hpp"

#include <algorithm>

namespace data::race_state::timeline {

std::vector<Keyframe> build(std::span<const KnownUpdate> frames, base::time::Duration step) {
  std::vector<Keyframe> keyframes;
  if (frames.empty()) {
    return keyframes;
  }
  // Only the stored part goes into a keyframe and no view logs or stores anything, so the
  // frames are stored without rebuilding the views after each one.
  RaceStateSnapshot stored;
  // The empty start, so that a seek to before the first checkpoint also finds a keyframe.
  keyframes.push_back(Keyframe{stored, 0});
  base::time::UtcDateTime checkpoint = frames.front().timestamp + step;
  std::uint64_t applied = 0;
  for (const KnownUpdate& frame : frames) {
    store(stored, frame);
    ++applied;
    if (frame.timestamp >= checkpoint) {
      keyframes.push_back(Keyframe{stored, applied});
      // Counted from this frame, so a long gap gives one keyframe: with a step of 60 s and frames
      // at 0, 50 and 130 s, the next is due at 190 s.
      checkpoint = frame.timestamp + step;
    }
  }
  if (keyframes.back().count < applied) {
    keyframes.push_back(Keyframe{std::move(stored), applied});
  }
  return keyframes;
}

RaceState seek(std::span<const Keyframe> keyframes, std::span<const KnownUpdate> frames,
               std::uint64_t count) {
  count = std::min<std::uint64_t>(count, frames.size());
  // Finds the first keyframe past the count; the one before it is wanted. With keyframes at 0, 40
  // and 90, a seek to 60 restores 40 and applies frames 40 to 59.
  auto after = std::upper_bound(keyframes.begin(), keyframes.end(), count,
                                [](std::uint64_t c, const Keyframe& k) { return c < k.count; });
  RaceState state;
  std::uint64_t from = 0;
  if (after != keyframes.begin()) {
    state = RaceState::restore((after - 1)->snapshot);
    from = (after - 1)->count;
  }
  std::vector<const KnownUpdate*> rest;
  rest.reserve(count - from);
  for (std::uint64_t i = from; i < count; ++i) {
    rest.push_back(&frames[i]);
  }
  state.apply(rest);
  return state;
}

}  // namespace data::race_state::timeline
