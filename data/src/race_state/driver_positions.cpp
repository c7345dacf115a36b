/*
 * Joins car positions with each driver's short name and colour from "DriverList", giving none when
 * that object is absent. Three fixed numbers that the list lacks are shown as the safety car.
 */
#include "data/race_state/driver_positions.hpp"

#include "data/race_state/json_read.hpp"

namespace data::race_state {

using namespace json_read;

std::optional<std::vector<DriverPosition>> driver_positions(const nlohmann::json& raw,
                                                            const PositionMap& positions) {
  const nlohmann::json* drivers = object_member(&raw, "DriverList");
  if (!drivers) {
    return std::nullopt;
  }
  std::vector<DriverPosition> out;
  out.reserve(positions.size());
  for (const auto& [number, position] : positions) {
    // The list is asked first, so a listed "241" is handled as a driver and is skipped if either
    // text is missing.
    if (const nlohmann::json* driver = member(*drivers, number)) {
      const std::string* tla = string_member(driver, "Tla");
      const std::string* colour = string_member(driver, "TeamColour");
      if (tla && colour) {
        out.push_back({*tla, *colour, position.X, position.Y, position.Z});
      }
    } else if (number == "241" || number == "242" || number == "243") {
      out.push_back({"Safety Car", "B90F09", position.X, position.Y, position.Z});
    }
  }
  return out;
}

}  // namespace data::race_state
