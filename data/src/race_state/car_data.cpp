#include "data/race_state/car_data.hpp"

#include <algorithm>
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
template <class Entry, class Read>
std::optional<Entries<Entry>> read_plain(const nlohmann::json& data, Read read_entry) {
  const auto* cars = object_of(data);
  if (!cars) return std::nullopt;
  Entries<Entry> out;
  out.reserve(cars->size());
  for (const auto& [number, value] : *cars) {
    const auto* fields = object_of(value);
    auto read = fields ? read_entry(*fields) : std::nullopt;
    if (!read) return std::nullopt;
    out.emplace_back(number, std::move(*read));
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

// The entries of a map, through the general reader (as `Wrapped` values) where the plain
// read does not apply.
template <class Entry, class Wrapped, class Read, class Unwrap>
base::expected<Entries<Entry>, base::json::Error> read_entries(const nlohmann::json& data,
                                                               Read read_plain_entry,
                                                               Unwrap unwrap) {
  if (auto plain = read_plain<Entry>(data, read_plain_entry)) return std::move(*plain);
  auto read = base::record::read_value<std::map<std::string, Wrapped>>(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  Entries<Entry> out;
  out.reserve(read->size());
  for (auto& [number, entry] : *read) {
    out.emplace_back(number, unwrap(std::move(entry)));
  }
  return out;
}

base::expected<Entries<F1Car>, base::json::Error> read_car_data(const nlohmann::json& data) {
  return read_entries<F1Car, F1CarChannels>(data, plain_car,
                                            [](F1CarChannels car) { return car.Channels; });
}

template <class Map, class Entry>
Map map_of(Entries<Entry> entries) {
  return Map(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

}  // namespace

base::expected<CarDataMap, base::json::Error> parse_car_data(const nlohmann::json& data) {
  auto read = read_car_data(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  return map_of<CarDataMap>(std::move(*read));
}

base::expected<void, base::json::Error> replace_car_data(CarDataMap& cars,
                                                         const nlohmann::json& data) {
  auto read = read_car_data(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  // The same cars come frame after frame: their entries are overwritten where they are,
  // with no allocation.
  const bool same_cars = cars.size() == read->size() &&
                         std::all_of(read->begin(), read->end(),
                                     [&](const auto& car) { return cars.contains(car.first); });
  if (!same_cars) {
    cars.clear();
  }
  for (auto& [number, car] : *read) {
    cars.insert_or_assign(std::move(number), car);
  }
  return {};
}

base::expected<Entries<F1CarPosition>, base::json::Error> read_positions(
    const nlohmann::json& data) {
  return read_entries<F1CarPosition, F1CarPosition>(data, plain_position,
                                                    [](F1CarPosition p) { return p; });
}

base::expected<PositionMap, base::json::Error> parse_positions(const nlohmann::json& data) {
  auto read = read_positions(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  return map_of<PositionMap>(std::move(*read));
}

}  // namespace data::race_state
