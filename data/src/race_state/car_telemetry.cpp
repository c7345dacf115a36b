/*
 * Turns each car whose key parses as an 8-bit number into one telemetry entry, reducing channel 45
 * to a DRS state; cars with other keys are left out.
 */
#include "data/race_state/car_telemetry.hpp"

#include "base/text.hpp"

namespace data::race_state {

DrsState drs_state(std::int32_t channel_45) {
  if (channel_45 == 8) {
    return DrsState::Available;
  }
  // So 9 gives Open, while 7 and negative values give Off.
  return channel_45 > 8 ? DrsState::Open : DrsState::Off;
}

CarTelemetryMap car_telemetry(const CarDataMap& cars) {
  CarTelemetryMap out;
  out.reserve(cars.size());
  for (const auto& [key, car] : cars) {
    if (auto number = base::text::parse_u8(key)) {
      out.insert_or_assign(*number, CarTelemetry{car.channel_0, car.channel_2, car.channel_3,
                                                 car.channel_4, car.channel_5,
                                                 drs_state(car.channel_45)});
    }
  }
  return out;
}

}  // namespace data::race_state
