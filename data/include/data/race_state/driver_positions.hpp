#pragma once
// The driver positions view: each nameable car's place on the track with its code and colour.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/race_state/car_data.hpp"

namespace data::race_state {

struct DriverPosition {
  std::string tla;
  std::string team_colour;  // RRGGBB, as the service sends it
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;
  bool operator==(const DriverPosition&) const = default;
};

// One entry per car named by "DriverList" (or a safety car, 241 to 243), in no set order;
// none when "DriverList" is missing or not an object.
std::optional<std::vector<DriverPosition>> driver_positions(const nlohmann::json& raw,
                                                            const PositionMap& positions);

}  // namespace data::race_state
