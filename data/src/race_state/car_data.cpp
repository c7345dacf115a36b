#include "data/race_state/car_data.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_dom.hpp"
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

namespace dom = simdjson::dom;

// The same over a parsed document.
template <class T>
std::optional<T> plain_integer(std::optional<dom::element> value) {
  if (!value) return std::nullopt;
  std::int64_t n = 0;
  std::uint64_t u = 0;
  if (value->get_int64().get(n) == simdjson::SUCCESS) {
    if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  } else if (value->get_uint64().get(u) == simdjson::SUCCESS) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  }
  return std::nullopt;
}

// The value when it is a string, over a parsed document.
std::optional<std::string_view> plain_text(std::optional<dom::element> value) {
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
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

constexpr std::array<std::string_view, 6> channel_names{"0", "2", "3", "4", "5", "45"};

// A car from its channels' values as `members` found them.
template <class Found>
std::optional<F1Car> car_of(const Found& found) {
  std::array<std::int32_t, 6> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto value = plain_integer<std::int32_t>(found[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  return F1Car{values[0], values[1], values[2], values[3], values[4], values[5]};
}

std::optional<F1Car> plain_car(const nlohmann::json::object_t& entry) {
  auto [channels] = members<1>(entry, {"Channels"});
  const auto* c = channels ? object_of(*channels) : nullptr;
  if (!c) return std::nullopt;
  return car_of(members<6>(*c, channel_names));
}

// The value when it is a string.
std::optional<std::string_view> plain_text(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

constexpr std::array<std::string_view, 4> position_names{"Status", "X", "Y", "Z"};

// A position from its fields' values as `members` found them.
template <class Found>
std::optional<F1CarPosition> position_of(const Found& found) {
  auto status = plain_text(found[0]);
  auto x = plain_integer<std::int64_t>(found[1]);
  auto y = plain_integer<std::int64_t>(found[2]);
  auto z = plain_integer<std::int64_t>(found[3]);
  if (!status || !x || !y || !z) return std::nullopt;
  return F1CarPosition{std::string(*status), *x, *y, *z};
}

std::optional<F1CarPosition> plain_position(const nlohmann::json::object_t& entry) {
  return position_of(members<4>(entry, position_names));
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

namespace parsed {

// The plain reads above over a parsed frame text, for frames held as text: the same
// values, or nothing where the general reader must judge the entry.
// The members named in `names`, the last of a key given twice.
template <std::size_t N>
std::array<std::optional<dom::element>, N> members(dom::object object, const std::array<std::string_view, N>& names) {
  std::array<std::optional<dom::element>, N> found{};
  for (dom::key_value_pair member : object) {
    const std::string_view key = member.key;
    for (std::size_t i = 0; i < N; ++i) {
      // The first byte tells most names apart without a call.
      if (!key.empty() && key[0] == names[i][0] && key == names[i]) {
        found[i] = member.value;
        break;
      }
    }
  }
  return found;
}

std::optional<dom::object> object_of(std::optional<dom::element> value) {
  dom::object object;
  if (!value || value->get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  return object;
}

std::optional<F1Car> car(dom::object entry) {
  auto [channels] = members<1>(entry, {"Channels"});
  const auto c = object_of(channels);
  if (!c) return std::nullopt;
  return car_of(members<6>(*c, channel_names));
}

std::optional<F1CarPosition> position(dom::object entry) { return position_of(members<4>(entry, position_names)); }

// The entries in byte order of their racing numbers, the last of a number given twice, as
// the JSON value holds them.
template <class Entry, class Read>
std::optional<Entries<Entry>> read_plain(dom::element data, Read read_entry) {
  const auto cars = object_of(data);
  if (!cars) return std::nullopt;
  Entries<Entry> out;
  out.reserve(cars->size());
  for (const dom::key_value_pair& number : base::json::members_in_order(*cars)) {
    const auto fields = object_of(number.value);
    auto read = fields ? read_entry(*fields) : std::nullopt;
    if (!read) return std::nullopt;
    out.emplace_back(std::string(number.key), std::move(*read));
  }
  return out;
}

}  // namespace parsed

// A frame's entries: read plainly from its text where they can be, else from its value by
// `read_value`, which names any fault.
template <class Entry, class ReadPlain, class ReadValue>
auto read_frame(const FrameData& data, ReadPlain read_plain_entry, ReadValue read_value) {
  if (const nlohmann::json* value = data.held()) return read_value(*value);
  using Read = decltype(read_value(std::declval<const nlohmann::json&>()));
  std::optional<Read> plain = data.with_text([&](std::string_view text, bool padded) -> std::optional<Read> {
    base::json::Lease lease;
    auto document = lease.parse(text, base::json::max_level, padded);
    if (!document) return std::nullopt;
    auto read = parsed::read_plain<Entry>(*document, read_plain_entry);
    if (!read) return std::nullopt;
    return Read(std::move(*read));
  });
  if (plain) return std::move(*plain);
  return read_value(data.value());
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

base::expected<void, base::json::Error> replace_car_data(CarDataMap& cars, const FrameData& data) {
  auto read = read_frame<F1Car>(data, parsed::car,
                                [](const nlohmann::json& value) { return read_car_data(value); });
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

namespace {

base::expected<Entries<F1CarPosition>, base::json::Error> read_position_value(const nlohmann::json& data) {
  return read_entries<F1CarPosition, F1CarPosition>(
      data, [](const nlohmann::json::object_t& entry) { return plain_position(entry); },
      [](F1CarPosition p) { return p; });
}

}  // namespace

base::expected<Entries<F1CarPosition>, base::json::Error> read_positions(const FrameData& data) {
  return read_frame<F1CarPosition>(data, parsed::position,
                                   read_position_value);
}

base::expected<PositionMap, base::json::Error> parse_positions(const nlohmann::json& data) {
  auto read = read_position_value(data);
  if (!read) {
    return base::unexpected(std::move(read).error());
  }
  return map_of<PositionMap>(std::move(*read));
}

}  // namespace data::race_state
