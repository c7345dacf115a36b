#include "data/race_state/car_data.hpp"

#include <map>

#include "base/record.hpp"

namespace data::race_state {

constexpr auto describe(base::record::Tag<F1Car>) {
  using base::record::field;
  return base::record::fields("F1Car", field("0", &F1Car::channel_0), field("2", &F1Car::channel_2),
                              field("3", &F1Car::channel_3), field("4", &F1Car::channel_4),
                              field("5", &F1Car::channel_5), field("45", &F1Car::channel_45));
}

constexpr auto describe(base::record::Tag<F1CarChannels>) {
  return base::record::fields("F1CarChannels",
                              base::record::field("Channels", &F1CarChannels::Channels));
}

constexpr auto describe(base::record::Tag<F1CarPosition>) {
  using base::record::field;
  return base::record::fields("F1CarPosition", field("Status", &F1CarPosition::Status),
                              field("X", &F1CarPosition::X), field("Y", &F1CarPosition::Y),
                              field("Z", &F1CarPosition::Z));
}

base::expected<CarDataMap, base::json::Error> parse_car_data(const nlohmann::json& data) {
  auto read = base::record::read_value<std::map<std::string, F1CarChannels>>(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  CarDataMap cars;
  cars.reserve(read->size());
  for (auto& [number, car] : *read) {
    cars.emplace(number, car.Channels);
  }
  return cars;
}

base::expected<PositionMap, base::json::Error> parse_positions(const nlohmann::json& data) {
  auto read = base::record::read_value<std::map<std::string, F1CarPosition>>(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  return PositionMap(std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
}

}  // namespace data::race_state
