#pragma once
// Keyframes of a replay: snapshots of the race state every step of session time, for seeking.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/known_update.hpp"
#include "data/race_state/race_state.hpp"

namespace data::race_state {

// One step of a topic's merged JSON in the keyframes: `update` merged onto the value the
// layers below make. The bottom layer holds the whole value as compact text, read back on a
// seek; the layers above it are the frames' own updates. Keyframes share the layers they
// have in common, so a topic that did not change costs a keyframe one pointer.
struct TopicLayer {
  // Frees the layers below that only this one holds one after another: a chain of many
  // thousands would otherwise be freed by a recursion as deep.
  ~TopicLayer() {
    std::shared_ptr<const TopicLayer> next = std::move(below);
    while (next && next.use_count() == 1) next = std::move(next->below);
  }

  FrameData update;
  mutable std::shared_ptr<const TopicLayer> below;  // mutable for the destructor alone
  std::size_t depth = 1;         // this layer and those below
  std::size_t merged_bytes = 0;  // text of the updates above the bottom layer
  std::size_t whole_bytes = 0;   // text of the bottom layer
};

// The race-control messages after the first `count` frames as `race_control_list` reads
// them: the run [first, first + size) of a list that the keyframes of one build share, or
// none (a null list) while the topic holds no message list.
struct RaceControlRun {
  std::uint64_t count = 0;
  std::shared_ptr<const std::vector<RaceControlMessage>> list;
  std::size_t first = 0;
  std::size_t size = 0;
};

// One car of a keyframe: its telemetry and its position sample, either absent while the
// state held none.
struct KeyframeCar {
  struct Sample {
    F1CarPosition position;
    base::time::NaiveDateTime time;
  };
  std::string number;
  std::optional<F1Car> telemetry;
  std::optional<Sample> sample;
};

// The stored state after the first `count` frames of the replay list.
struct Keyframe {
  // Each topic's merged JSON; null for a topic no frame had sent yet.
  std::array<std::shared_ptr<const TopicLayer>, Topic::count> topics;
  // The cars of `car_data`, `car_positions` and `position_times`, by racing number in one
  // list: a seek reads it at once, where the maps' nodes of thousands of keyframes would lie
  // scattered over the heap.
  std::vector<KeyframeCar> cars;
  std::optional<base::time::NaiveDateTime> clock_reference;
  std::uint64_t count = 0;
  // The race-control messages after this keyframe's frames, then after each race-control
  // frame up to the next keyframe, read at the build: a seek takes the list from them and
  // neither builds nor reads it, as it grows with the session.
  std::vector<RaceControlRun> race_control;

  // A deep copy of the stored part as it was after `count` frames.
  RaceStateSnapshot snapshot() const;
};

namespace timeline {

// Stores the frames one by one into a fresh state's stored part, taking a keyframe at the
// first frame at or after each checkpoint (the previous keyframe's frame time plus `step`),
// with one of the empty state first and one of the final state last. Empty for no frames;
// none once `stop` is asked for: the build then ends early.
std::optional<std::vector<Keyframe>> build(std::span<const KnownUpdate> frames, base::time::Duration step,
                            std::stop_token stop = {});

// The state after the first `count` frames: the last keyframe at or before `count`, with
// the frames after it applied; of their CarData frames only those from the last that reads
// are read (and logged when they fail), and of their Position frames only those from the
// last that gives each car its sample, as the earlier ones change nothing. The state holds
// the race-control topic unbuilt, with the messages the build read. `frames` are in time
// order and `keyframes` must come from `build` over them. None once `stop` is asked for: the
// seek then ends early.
std::optional<RaceState> seek(std::span<const Keyframe> keyframes, std::span<const KnownUpdate> frames,
               std::uint64_t count, std::stop_token stop = {});

}  // namespace timeline

}  // namespace data::race_state
