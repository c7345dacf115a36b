#include "data/race_state/car_data.hpp"

#include <limits>
#include <map>
#include <optional>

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

// The integer member `key` of `object` when it fits in T; the general reader judges the rest.
template <class T>
std::optional<T> plain_integer(const nlohmann::json::object_t& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  const nlohmann::json& value = it->second;
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    auto n = value.get<std::int64_t>();
    if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  } else if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
  }
  return std::nullopt;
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
  auto channels = entry.find("Channels");
  const auto* c = channels == entry.end() ? nullptr : object_of(channels->second);
  if (!c) return std::nullopt;
  auto c0 = plain_integer<std::int32_t>(*c, "0");
  auto c2 = plain_integer<std::int32_t>(*c, "2");
  auto c3 = plain_integer<std::int32_t>(*c, "3");
  auto c4 = plain_integer<std::int32_t>(*c, "4");
  auto c5 = plain_integer<std::int32_t>(*c, "5");
  auto c45 = plain_integer<std::int32_t>(*c, "45");
  if (!c0 || !c2 || !c3 || !c4 || !c5 || !c45) return std::nullopt;
  return F1Car{*c0, *c2, *c3, *c4, *c5, *c45};
}

std::optional<F1CarPosition> plain_position(const nlohmann::json::object_t& entry) {
  auto status = entry.find("Status");
  if (status == entry.end() || !status->second.is_string()) return std::nullopt;
  auto x = plain_integer<std::int64_t>(entry, "X");
  auto y = plain_integer<std::int64_t>(entry, "Y");
  auto z = plain_integer<std::int64_t>(entry, "Z");
  if (!x || !y || !z) return std::nullopt;
  return F1CarPosition{status->second.get<std::string>(), *x, *y, *z};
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
