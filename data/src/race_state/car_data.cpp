#include "data/race_state/car_data.hpp"

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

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

namespace {

// The value when it is an integer that fits in T; the general reader judges the rest.
template <class T>
std::optional<T> plain_integer(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    auto n = value->get<std::int64_t>();
    if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  } else if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
  }
  return std::nullopt;
}

// The members named in `names`, in one pass over the object (null where missing).
template <std::size_t N>
std::array<const nlohmann::json*, N> members(const nlohmann::json::object_t& object,
                                             const std::array<std::string_view, N>& names) {
  std::array<const nlohmann::json*, N> found{};
  for (const auto& [key, value] : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key == names[i]) found[i] = &value;
    }
  }
  return found;
}

const nlohmann::json::object_t* object_of(const nlohmann::json& value) {
  return value.is_object() ? &value.get_ref<const nlohmann::json::object_t&>() : nullptr;
}

// Reads a map of objects straight from the tree when every entry has its fields in plain
// form, which is what the feed sends; nothing otherwise, so the general reader (which
// goes through the JSON text) reads it and names any fault.
template <class Map, class Entry>
std::optional<Map> read_plain(const nlohmann::json& data, Entry entry) {
  const auto* cars = object_of(data);
  if (!cars) return std::nullopt;
  Map out;
  out.reserve(cars->size());
  for (const auto& [number, value] : *cars) {
    const auto* fields = object_of(value);
    auto read = fields ? entry(*fields) : std::nullopt;
    if (!read) return std::nullopt;
    out.emplace(number, std::move(*read));
  }
  return out;
}

std::optional<F1Car> plain_car(const nlohmann::json::object_t& entry) {
  auto [channels] = members<1>(entry, {"Channels"});
  const auto* c = channels ? object_of(*channels) : nullptr;
  if (!c) return std::nullopt;
  auto found = members<6>(*c, {"0", "2", "3", "4", "5", "45"});
  std::array<std::int32_t, 6> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto value = plain_integer<std::int32_t>(found[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  return F1Car{values[0], values[1], values[2], values[3], values[4], values[5]};
}

std::optional<F1CarPosition> plain_position(const nlohmann::json::object_t& entry) {
  auto [status, x_value, y_value, z_value] = members<4>(entry, {"Status", "X", "Y", "Z"});
  auto x = plain_integer<std::int64_t>(x_value);
  auto y = plain_integer<std::int64_t>(y_value);
  auto z = plain_integer<std::int64_t>(z_value);
  if (!status || !status->is_string() || !x || !y || !z) return std::nullopt;
  return F1CarPosition{status->get<std::string>(), *x, *y, *z};
}

}  // namespace

base::expected<CarDataMap, base::json::Error> parse_car_data(const nlohmann::json& data) {
  if (auto plain = read_plain<CarDataMap>(data, plain_car)) return std::move(*plain);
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
  if (auto plain = read_plain<PositionMap>(data, plain_position)) return std::move(*plain);
  auto read = base::record::read_value<std::map<std::string, F1CarPosition>>(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  return PositionMap(std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
}

}  // namespace data::race_state
