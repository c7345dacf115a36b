#pragma once
// The driver lines view: one timing row per driver from the driver list and the three timing topics.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace data::race_state {

// A time text with its highlight.
struct TimingValue {
  enum class Kind : std::uint8_t { OverallFastest, PersonalFastest, Plain, Missing };
  Kind kind = Kind::Missing;
  std::string value;  // empty for Missing; never empty for Plain

  static TimingValue missing() { return {}; }
  // The text, or "-- ---" when missing.
  std::string_view text() const;
  bool operator==(const TimingValue&) const = default;
};

enum class SegmentStatus : std::uint8_t { Code2048, Code2049, Code2051, Code2064, Other };

// A mini-sector's status code: 2048, 2049, 2051 and 2064 are known, any other is Other.
SegmentStatus segment_status(std::uint64_t code);

struct SectorTiming {
  TimingValue value;
  TimingValue best;
  std::vector<SegmentStatus> segments;
  bool operator==(const SectorTiming&) const = default;
};

struct Stint {
  std::string compound;
  std::uint8_t total_laps = 0;
  bool used = false;
  bool operator==(const Stint&) const = default;
};

enum class PitState : std::uint8_t { InPit, PitOut, OnTrack };

struct DriverLine {
  std::uint8_t racing_number = 0;
  std::uint8_t position = 0;
  std::string tla;
  std::optional<std::string> team_colour;
  std::optional<std::uint8_t> grid_position;
  std::optional<std::string> interval;
  std::optional<std::string> gap;
  TimingValue last_lap;
  TimingValue personal_best;
  std::array<SectorTiming, 3> sectors;
  std::vector<Stint> stints;
  PitState pit = PitState::OnTrack;
  bool retired = false;
  bool operator==(const DriverLine&) const = default;
};

// A current time (TimingData): highlighted by its "OverallFastest" / "PersonalFastest" flags.
TimingValue current_time(const nlohmann::json* value);
// A best time (TimingStats): overall fastest when its "Position" is the integer 1.
TimingValue best_time(const nlohmann::json* value);

// One line per qualifying "DriverList" member, in member order. Without app lines (tyres,
// grid) or stats lines (best times) the lines go without them.
std::vector<DriverLine> driver_lines(const nlohmann::json& driver_list,
                                     const nlohmann::json* app_lines,
                                     const nlohmann::json& timing_lines,
                                     const nlohmann::json* stats_lines,
                                     std::optional<std::uint8_t> session_part);

// The view from the merged topics, sorted by position (equal positions keep their order); none
// when "TimingData" lacks "Lines" or "DriverList" is not an object. "TimingAppData" and
// "TimingStats" are optional.
std::optional<std::vector<DriverLine>> driver_lines_view(const nlohmann::json& raw);

}  // namespace data::race_state
