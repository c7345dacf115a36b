#pragma once
// Per-car telemetry and position samples read from decoded compressed frames.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "data/race_state/known_update.hpp"

namespace data::race_state {

// One car's telemetry channels, as the feed sends them.
struct F1Car {
  std::int32_t channel_0 = 0;   // "0"
  std::int32_t channel_2 = 0;   // "2"
  std::int32_t channel_3 = 0;   // "3"
  std::int32_t channel_4 = 0;   // "4"
  std::int32_t channel_5 = 0;   // "5"
  std::int32_t channel_45 = 0;  // "45", the DRS state
  bool operator==(const F1Car&) const = default;
};

// The feed's wrapper around one car's telemetry.
struct F1CarChannels {
  F1Car Channels;
  bool operator==(const F1CarChannels&) const = default;
};

// One car's position sample.
struct F1CarPosition {
  std::string Status;
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Z = 0;
  bool operator==(const F1CarPosition&) const = default;
};

// Keyed by racing number exactly as the frame writes it.
using CarDataMap = std::unordered_map<std::string, F1Car>;
using PositionMap = std::unordered_map<std::string, F1CarPosition>;
// A frame's entries in the order of their racing numbers, before they go into a map.
template <class Entry>
using Entries = std::vector<std::pair<std::string, Entry>>;

// The "Cars" object of a CarData entry: racing number to {"Channels": {...}}. The error
// names what was expected.
base::expected<CarDataMap, base::json::Error> parse_car_data(const nlohmann::json& data);
// Makes `cars` hold exactly the cars of a CarData frame's entry, as `parse_car_data` reads
// them; on an error `cars` is left as it was.
base::expected<void, base::json::Error> replace_car_data(CarDataMap& cars, const FrameData& data);
// The "Entries" object of a Position entry: racing number to {"Status", "X", "Y", "Z"},
// as a list for the apply step (from a frame's update) and as a map.
base::expected<Entries<F1CarPosition>, base::json::Error> read_positions(const FrameData& data);
base::expected<PositionMap, base::json::Error> parse_positions(const nlohmann::json& data);

}  // namespace data::race_state
