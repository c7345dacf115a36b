#include "data/race_state/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/text.hpp"

namespace data::race_state {

namespace {

template <class Json>
void merge_value(nlohmann::json& target, Json& update);

// The update's values are copied from a const one and moved from one given over.
template <class Json>
decltype(auto) take(Json& value) {
  if constexpr (std::is_const_v<Json>) {
    return static_cast<const nlohmann::json&>(value);
  } else {
    return std::move(value);
  }
}

// An array index written as a key: an optional "+", then decimal digits, within u64.
std::optional<std::uint64_t> index_key(const std::string& key) {
  return base::text::parse_unsigned(key, std::numeric_limits<std::uint64_t>::max());
}

template <class Json, class Members>
void merge_into_array(nlohmann::json::array_t& target, Members& update) {
  // Indices are visited in numeric order (the object's byte order would put "10" before
  // "9"); keys naming the same index keep their byte order.
  std::vector<std::pair<std::uint64_t, Json*>> indexed;
  indexed.reserve(update.size());
  for (auto& [key, value] : update) {
    if (auto index = index_key(key)) {
      indexed.emplace_back(*index, &value);
    }
  }
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, value] : indexed) {
    if (index < target.size()) {
      merge_value(target[static_cast<std::size_t>(index)], *value);
    } else {
      target.push_back(take(*value));
    }
  }
}

template <class Json, class Members>
void merge_into_object(nlohmann::json::object_t& target, Members& update) {
  for (auto& [key, value] : update) {
    auto [slot, added] = target.try_emplace(key);
    if (added) {
      slot->second = take(value);
    } else {
      merge_value(slot->second, value);
    }
  }
}

template <class Json>
void merge_value(nlohmann::json& target, Json& update) {
  if (update.is_object()) {
    using Members = std::conditional_t<std::is_const_v<Json>, const nlohmann::json::object_t,
                                       nlohmann::json::object_t>;
    auto& members = update.template get_ref<Members&>();
    if (target.is_array()) {
      merge_into_array<Json>(target.get_ref<nlohmann::json::array_t&>(), members);
      return;
    }
    if (target.is_object()) {
      merge_into_object<Json>(target.get_ref<nlohmann::json::object_t&>(), members);
      return;
    }
  }
  target = take(update);
}

}  // namespace

void merge(nlohmann::json& target, const nlohmann::json& update) { merge_value(target, update); }

void merge(nlohmann::json& target, nlohmann::json&& update) { merge_value(target, update); }

}  // namespace data::race_state
