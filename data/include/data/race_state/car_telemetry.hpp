#pragma once
// The car telemetry view: each car's channels by racing number, with its DRS state.

#include <cstdint>
#include <unordered_map>

#include "data/race_state/car_data.hpp"

namespace data::race_state {

enum class DrsState : std::uint8_t { Off, Open, Available };

// Channel 45: exactly 8 is available, above 8 open, below 8 off.
DrsState drs_state(std::int32_t channel_45);

struct CarTelemetry {
  std::int32_t channel_0 = 0;
  std::int32_t channel_2 = 0;
  std::int32_t channel_3 = 0;
  std::int32_t channel_4 = 0;
  std::int32_t channel_5 = 0;
  DrsState drs = DrsState::Off;
  bool operator==(const CarTelemetry&) const = default;
};

using CarTelemetryMap = std::unordered_map<std::uint8_t, CarTelemetry>;

// Every car whose key reads as a racing number; other keys are skipped.
CarTelemetryMap car_telemetry(const CarDataMap& cars);

}  // namespace data::race_state
