#pragma once
// Everything the dashboard knows about the session on screen, and the step that applies frames.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/car_data.hpp"
#include "data/race_state/known_update.hpp"

namespace data::race_state {

// Which derived views a call changed (and, inside the state, which still need a rebuild).
struct RaceStateChanges {
  bool lines = false;
  bool race_control = false;
  bool team_radio = false;
  bool session = false;
  bool car_data = false;
  bool positions = false;
  bool track_status = false;
  bool clock = false;
  bool weather = false;

  static RaceStateChanges all();
  RaceStateChanges& operator|=(const RaceStateChanges& other);
  bool operator==(const RaceStateChanges&) const = default;
};

// The flags a frame of `topic` sets.
RaceStateChanges changes_of(Topic topic);

// A deep copy of the stored part of a race state; the views follow from it.
struct RaceStateSnapshot {
  nlohmann::json raw = nlohmann::json::object();
  CarDataMap car_data;
  PositionMap car_positions;
  std::unordered_map<std::string, base::time::NaiveDateTime> position_times;
  std::optional<base::time::NaiveDateTime> clock_reference;
  bool operator==(const RaceStateSnapshot&) const = default;
};

class RaceState {
 public:
  RaceState() = default;
  // A state whose stored part is a copy of `snapshot`, with every view rebuilt.
  static RaceState restore(const RaceStateSnapshot& snapshot);

  // Applies the frames in order and rebuilds the views they touched.
  RaceStateChanges apply(std::span<const KnownUpdate* const> frames);
  RaceStateChanges apply(const std::vector<const KnownUpdate*>& frames) {
    return apply(std::span<const KnownUpdate* const>(frames));
  }
  RaceStateChanges apply_one(const KnownUpdate& frame);

  // Replaces the merged JSON with the live connection's initial state (an object).
  void set_initial(nlohmann::json initial);

  RaceStateSnapshot snapshot() const { return stored_; }

  // Rebuilds the flagged views and clears the flags.
  void refresh();

  const nlohmann::json& raw() const { return stored_.raw; }
  const CarDataMap& car_data() const { return stored_.car_data; }
  const PositionMap& car_positions() const { return stored_.car_positions; }
  const std::unordered_map<std::string, base::time::NaiveDateTime>& position_times() const {
    return stored_.position_times;
  }
  const std::optional<base::time::NaiveDateTime>& clock_reference() const {
    return stored_.clock_reference;
  }
  const RaceStateChanges& dirty() const { return dirty_; }

 private:
  void store(const KnownUpdate& frame);

  RaceStateSnapshot stored_;
  RaceStateChanges dirty_;
};

}  // namespace data::race_state
