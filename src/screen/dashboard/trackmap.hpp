#pragma once
// The track map's model: the circuit and each car's target point. Only the dashboard's
// update writes it.

#include <cstdint>
#include <memory>

#include "data/race_state/race_state.hpp"
#include "data/track.hpp"

namespace corvane::screen::dashboard::trackmap {

struct TrackMap {
  // The circuit as received; null until one loads.
  std::shared_ptr<const data::track::Data> circuit;
  // Grows by one with every rebuild of the targets.
  std::uint64_t targets_version = 0;
  // The cars of this `targets_version` jump to their points.
  bool snap = false;
  // Set just before a replay seek; becomes `snap` at the next rebuild of the targets.
  bool snap_next = false;

  // Stores the circuit of a loaded response.
  void set_track(data::track::SharedResponse response);

  // Brings the targets up to date with the parts of the race state that `changes` names.
  void refresh(const data::race_state::RaceState& race, const data::race_state::RaceStateChanges& changes);
};

}  // namespace corvane::screen::dashboard::trackmap
