#include "data/race_state/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace data::race_state {

namespace {

// An array index written as a key: an optional "+", then decimal digits, within u64.
std::optional<std::uint64_t> index_key(const std::string& key) {
  return base::text::parse_unsigned(key, std::numeric_limits<std::uint64_t>::max());
}

void merge_into_array(nlohmann::json::array_t& target, const nlohmann::json::object_t& update) {
  // Indices are visited in numeric order (the object's byte order would put "10" before
  // "9"); keys naming the same index keep their byte order.
  std::vector<std::pair<std::uint64_t, const nlohmann::json*>> indexed;
  indexed.reserve(update.size());
  for (const auto& [key, value] : update) {
    if (auto index = index_key(key)) {
      indexed.emplace_back(*index, &value);
    }
  }
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, value] : indexed) {
    if (index < target.size()) {
      merge(target[static_cast<std::size_t>(index)], *value);
    } else {
      target.push_back(*value);
    }
  }
}

void merge_into_object(nlohmann::json::object_t& target, const nlohmann::json::object_t& update) {
  for (const auto& [key, value] : update) {
    auto [slot, added] = target.try_emplace(key);
    if (added) {
      slot->second = value;
    } else {
      merge(slot->second, value);
    }
  }
}

}  // namespace

void merge(nlohmann::json& target, const nlohmann::json& update) {
  if (update.is_object()) {
    const auto& members = update.get_ref<const nlohmann::json::object_t&>();
    if (target.is_array()) {
      merge_into_array(target.get_ref<nlohmann::json::array_t&>(), members);
      return;
    }
    if (target.is_object()) {
      merge_into_object(target.get_ref<nlohmann::json::object_t&>(), members);
      return;
    }
  }
  target = update;
}

}  // namespace data::race_state
