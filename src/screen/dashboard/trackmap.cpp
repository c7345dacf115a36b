#include "src/screen/dashboard/trackmap.hpp"

namespace corvane::screen::dashboard::trackmap {

void TrackMap::set_track(data::track::SharedResponse response) {
  if (!response) return;
  circuit = std::shared_ptr<const data::track::Data>(response, &response->data);
}

void TrackMap::refresh(const data::race_state::RaceState&, const data::race_state::RaceStateChanges& changes) {
  if (!changes.positions) return;
  snap = snap_next;
  snap_next = false;
  ++targets_version;
}

}  // namespace corvane::screen::dashboard::trackmap
