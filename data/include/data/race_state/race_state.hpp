#pragma once
// Everything the dashboard knows about the session on screen, and the step that applies frames.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/car_data.hpp"
#include "data/race_state/car_telemetry.hpp"
#include "data/race_state/clock.hpp"
#include "data/race_state/driver_lines.hpp"
#include "data/race_state/driver_positions.hpp"
#include "data/race_state/known_update.hpp"
#include "data/race_state/race_control.hpp"
#include "data/race_state/session.hpp"
#include "data/race_state/team_radio.hpp"
#include "data/race_state/track_status.hpp"
#include "data/race_state/views.hpp"
#include "data/race_state/weather.hpp"

namespace data::race_state {

// A deep copy of the stored part of a race state; the views follow from it.
struct RaceStateSnapshot {
  nlohmann::json raw = nlohmann::json::object();
  CarDataMap car_data;
  PositionMap car_positions;
  std::unordered_map<std::string, base::time::NaiveDateTime> position_times;
  std::optional<base::time::NaiveDateTime> clock_reference;
  bool operator==(const RaceStateSnapshot&) const = default;
};

// Writes one frame into a stored part, as the apply step does before any view is rebuilt;
// logs a CarData or Position payload that fails to read, leaves the part as it was and
// returns false.
bool store(RaceStateSnapshot& stored, const KnownUpdate& frame);

// Stores the cars' samples of the Position frames among `frames` (in time order), as storing
// the frames one by one does: a car takes the sample of the last frame that names it (the
// first of those at one time) unless it holds one as late. The frames are read from the last
// back, so once each of the `cars` that can appear has its sample, the older frames change
// nothing and are not read (nor logged when they fail). False when a payload fails to read
// (logged) or `stop` ended it first.
bool store_positions(RaceStateSnapshot& stored, std::span<const KnownUpdate> frames,
                     std::size_t cars = SIZE_MAX, const std::stop_token& stop = {});

// Whether `store` merges frames of `topic` into the stored JSON (CarData and Position are
// kept read, beside it).
bool merged_into_raw(Topic topic);

// The stored JSON's member for `topic`, added as null when missing.
nlohmann::json& raw_member(nlohmann::json::object_t& raw, Topic topic);

// The views built from a stored part; each is absent while its inputs are missing or malformed.
struct DerivedViews {
  std::optional<std::vector<DriverLine>> lines;
  std::optional<std::vector<RaceControlMessage>> race_control;
  std::optional<std::vector<TeamRadioCapture>> team_radio;
  std::optional<SessionDetails> session;
  std::optional<CarTelemetryMap> car_telemetry;
  std::optional<std::vector<DriverPosition>> driver_positions;
  std::optional<TrackStatusView> track_status;
  std::optional<SessionClock> clock;
  std::optional<Weather> weather;
};

// The race-control topic of a restored state held unbuilt, its messages already read: what a
// seek restores from the messages its keyframes read, so that it neither builds nor reads the
// list, which grows with the session.
struct HeldRaceControl {
  // Builds the topic's merged JSON; the state calls it once a frame merges into the topic.
  std::function<nlohmann::json()> build;
  // The messages as `race_control_list` reads the built JSON.
  std::optional<std::vector<RaceControlMessage>> messages;
};

class RaceState {
 public:
  RaceState() = default;
  // `clock` dates the session clock while no clock frame has come (by default the system's);
  // it must outlive the state.
  explicit RaceState(const base::time::Clock& clock) : clock_source_(&clock) {}
  // A state whose stored part is `snapshot`, with every view rebuilt.
  static RaceState restore(RaceStateSnapshot snapshot,
                           const base::time::Clock& clock = base::time::system_clock());
  // The same with the race-control topic held as `race_control` gives it, out of `raw` until
  // a frame merges into it; `snapshot` holds it built.
  static RaceState restore(RaceStateSnapshot snapshot, HeldRaceControl race_control,
                           const base::time::Clock& clock = base::time::system_clock());

  // Applies the frames in order and rebuilds the views they touched.
  RaceStateChanges apply(std::span<const KnownUpdate* const> frames);
  RaceStateChanges apply(const std::vector<const KnownUpdate*>& frames) {
    return apply(std::span<const KnownUpdate* const>(frames));
  }

  // Replaces the merged JSON with the live connection's initial state (an object).
  void set_initial(nlohmann::json initial);

  RaceStateSnapshot snapshot() const;

  // Rebuilds the flagged views and clears the flags.
  void refresh();

  // The merged JSON; without a race-control topic that a restore holds unbuilt.
  const nlohmann::json& raw() const { return stored_.raw; }
  const CarDataMap& car_data() const { return stored_.car_data; }
  const PositionMap& car_positions() const { return stored_.car_positions; }
  const std::unordered_map<std::string, base::time::NaiveDateTime>& position_times() const {
    return stored_.position_times;
  }
  const std::optional<base::time::NaiveDateTime>& clock_reference() const {
    return stored_.clock_reference;
  }

  // The derived views.
  const std::optional<std::vector<DriverLine>>& lines() const { return views_.lines; }
  const std::optional<std::vector<RaceControlMessage>>& race_control() const {
    return views_.race_control;
  }
  const std::optional<std::vector<TeamRadioCapture>>& team_radio() const { return views_.team_radio; }
  const std::optional<SessionDetails>& session() const { return views_.session; }
  const std::optional<CarTelemetryMap>& car_telemetry() const { return views_.car_telemetry; }
  const std::optional<std::vector<DriverPosition>>& driver_positions() const {
    return views_.driver_positions;
  }
  const std::optional<TrackStatusView>& track_status() const { return views_.track_status; }
  const std::optional<SessionClock>& clock() const { return views_.clock; }
  const std::optional<Weather>& weather() const { return views_.weather; }

 private:
  const base::time::Clock* clock_source_ = &base::time::system_clock();
  // Builds a race-control topic held unbuilt into `raw`.
  void build_race_control();

  RaceStateSnapshot stored_;
  std::function<nlohmann::json()> unbuilt_race_control_;
  RaceStateChanges dirty_;
  DerivedViews views_;
};

}  // namespace data::race_state
