#pragma once
// The track map's model: the circuit with its point index and bounds, the driver table, each
// car's visibility and target point, and the yellow sectors. Only the dashboard's update
// writes it; every open "Trackmap" canvas draws it (trackmap_canvas.hpp).
//
// The dashboard holds one `trackmap::TrackMap`, built with `TrackMap{}`. A loaded circuit goes
// to `set_track`; `Dashboard::refresh_track_map` calls `track_map.refresh(race_state, changes)`
// after every applied batch and after every seek; a replay seek sets `snap_next` first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/race_state/race_state.hpp"
#include "data/race_state/track_status.hpp"
#include "data/track.hpp"
#include "gui/geometry.hpp"
#include "gui/widget/canvas.hpp"

namespace corvane::screen::dashboard::trackmap {

// How a car is drawn.
enum class DotVisibility : std::uint8_t {
  OnTrack,  // full size
  PitLane,  // in the pit or leaving it: smaller
  Out,      // retired: not drawn
};

struct PointHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const;
};

// Lookup and bounds of a circuit's outline points.
struct OutlineIndex {
  // Each distinct (x, y) to the index of its first occurrence in the outline.
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::size_t, PointHash> points;
  std::int64_t min_x = 0;
  std::int64_t max_x = 0;
  std::int64_t min_y = 0;
  std::int64_t max_y = 0;

  // None for an empty outline.
  static std::optional<OutlineIndex> build(const std::vector<data::track::Dot>& outline);
};

// A car's label (its three letters) and the colour of its dot and label.
struct Driver {
  std::string label;
  gui::Color color = gui::white;
  bool operator==(const Driver&) const = default;
};

struct TrackMap {
  // Racing numbers of the driver lines, highest position number first: the drawing order.
  std::vector<std::string> draw_order;
  // The circuit as received, shared with the response it came in; null until one loads.
  std::shared_ptr<const data::track::Data> circuit;
  // Shared by every copy of the map, so the canvases fill the dashboard's caches.
  std::shared_ptr<const gui::canvas::Cache> outline_cache = std::make_shared<const gui::canvas::Cache>();
  std::shared_ptr<const gui::canvas::Cache> sectors_cache = std::make_shared<const gui::canvas::Cache>();
  // A copy of the race state's track-status view.
  std::optional<data::race_state::TrackStatusView> track_status;
  std::unordered_map<std::string, Driver> drivers;
  std::unordered_map<std::string, DotVisibility> visibility;
  // Each car's latest position, in circuit units.
  std::unordered_map<std::string, gui::Point> targets;
  // Present exactly when `circuit` has at least one outline point.
  std::shared_ptr<const OutlineIndex> outline_index;
  // Grows by one with every rebuild of `targets`.
  std::uint64_t targets_version = 0;
  // The cars of this `targets_version` jump to their points.
  bool snap = false;
  // Set just before a replay seek; becomes `snap` at the next rebuild of `targets`.
  bool snap_next = false;

  // Stores the circuit of a loaded response and clears both cached layers.
  void set_track(data::track::SharedResponse response);

  // Brings the targets, the driver table and the track-status copy up to date with the parts
  // of the race state that `changes` names; whether it changed any of them.
  bool refresh(const data::race_state::RaceState& race, const data::race_state::RaceStateChanges& changes);
};

}  // namespace corvane::screen::dashboard::trackmap
