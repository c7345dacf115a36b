#include "data/race_state/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_dom.hpp"
#include "base/text.hpp"

namespace data::race_state {

namespace {

using json = nlohmann::json;

// Past this many bytes an update's text is read into its value first and moved into the
// target: the parsed document that the merge from text walks would take several times
// the text beside the value it builds.
constexpr std::size_t large_text = 1024 * 1024;

// `Update` is `const json&` for an update that is only read, `json` for one whose pieces
// are moved into the target; its members are `Member<Update>`.
template <class Update>
using Member = std::conditional_t<std::is_lvalue_reference_v<Update>, const json, json>;

template <class Update>
auto& members_of(Update& update) {
  return update.template get_ref<std::conditional_t<std::is_lvalue_reference_v<Update>, const json::object_t&,
                                                    json::object_t&>>();
}

// A member of the update as the target takes it: copied, or moved out.
template <class Update>
decltype(auto) pass(Member<Update>& value) {
  if constexpr (std::is_lvalue_reference_v<Update>) {
    return value;
  } else {
    return std::move(value);
  }
}

template <class Update>
void merge_value(json& target, Update&& update);

// An array index written as a key: an optional "+", then decimal digits, within u64.
std::optional<std::uint64_t> index_key(std::string_view key) {
  return base::text::parse_unsigned(key, std::numeric_limits<std::uint64_t>::max());
}

template <class Update>
void merge_into_array(json::array_t& target, Update&& update) {
  // Indices are visited in numeric order (the object's byte order would put "10" before
  // "9"); keys naming the same index keep their byte order.
  auto& members = members_of<Update>(update);
  std::vector<std::pair<std::uint64_t, Member<Update>*>> indexed;
  indexed.reserve(members.size());
  for (auto& [key, value] : members) {
    if (auto index = index_key(key)) {
      indexed.emplace_back(*index, &value);
    }
  }
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, value] : indexed) {
    if (index < target.size()) {
      merge_value(target[static_cast<std::size_t>(index)], pass<Update>(*value));
    } else {
      target.push_back(pass<Update>(*value));
    }
  }
}

template <class Update>
void merge_into_object(json::object_t& target, Update&& update) {
  for (auto& [key, value] : members_of<Update>(update)) {
    auto [slot, added] = target.try_emplace(key);
    if (added) {
      slot->second = pass<Update>(value);
    } else {
      merge_value(slot->second, pass<Update>(value));
    }
  }
}

template <class Update>
void merge_value(json& target, Update&& update) {
  if (update.is_object()) {
    if (target.is_array()) {
      merge_into_array(target.get_ref<json::array_t&>(), std::forward<Update>(update));
      return;
    }
    if (target.is_object()) {
      merge_into_object(target.get_ref<json::object_t&>(), std::forward<Update>(update));
      return;
    }
  }
  target = std::forward<Update>(update);
}

namespace dom = simdjson::dom;

nlohmann::json value_of(dom::element element) {
  auto value = base::json::to_json(element, base::json::max_level);
  return value ? std::move(*value) : nlohmann::json();
}

void merge_element(nlohmann::json& target, dom::element update);

void merge_member(nlohmann::json::object_t& target, std::string_view key, dom::element value) {
  auto slot = target.find(key);
  if (slot == target.end()) {
    target.emplace(std::string(key), value_of(value));
  } else {
    merge_element(slot->second, value);
  }
}

// `merge_value` over a parsed document: the same steps, with the members visited in the
// same order.
void merge_element(nlohmann::json& target, dom::element update) {
  dom::object object;
  if (update.get_object().get(object) != simdjson::SUCCESS || !(target.is_array() || target.is_object())) {
    // A text replacing a text keeps its buffer.
    std::string_view text;
    if (target.is_string() && update.get_string().get(text) == simdjson::SUCCESS) {
      target.get_ref<std::string&>().assign(text);
    } else {
      target = value_of(update);
    }
    return;
  }
  if (target.is_object()) {
    auto& fields = target.get_ref<nlohmann::json::object_t&>();
    // An update names one member at a level nearly always.
    if (object.size() == 1) {
      const auto member = *object.begin();
      merge_member(fields, member.key, member.value);
      return;
    }
    for (const auto& member : base::json::members_in_order(object)) merge_member(fields, member.key, member.value);
    return;
  }
  auto& items = target.get_ref<nlohmann::json::array_t&>();
  std::vector<std::pair<std::uint64_t, dom::element>> indexed;
  for (const auto& member : base::json::members_in_order(object)) {
    if (auto index = index_key(member.key)) indexed.emplace_back(*index, member.value);
  }
  std::stable_sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [index, value] : indexed) {
    if (index < items.size()) {
      merge_element(items[static_cast<std::size_t>(index)], value);
    } else {
      items.push_back(value_of(value));
    }
  }
}

bool is_object(const json& value) { return value.is_object(); }
bool is_object(dom::element value) { return value.type() == dom::element_type::OBJECT; }

// Whether `f(key, value)` holds for some member of an object update.
template <class F>
bool any_member(const json& update, F f) {
  for (const auto& [key, value] : update.get_ref<const json::object_t&>())
    if (f(std::string_view(key), value)) return true;
  return false;
}
template <class F>
bool any_member(dom::element update, F f) {
  for (const auto member : dom::object(update.get_object().value_unsafe()))
    if (f(member.key, member.value)) return true;
  return false;
}

// Whether `update` would replace a member of the stored object `drivers` that is an object
// with another kind.
template <class Update>
bool reshapes_members(const json::object_t& drivers, const Update& update) {
  if (!is_object(update)) return true;
  return any_member(update, [&](std::string_view key, const auto& value) {
    auto slot = drivers.find(key);
    return slot != drivers.end() && slot->second.is_object() && !is_object(value);
  });
}

bool is_racing_number(std::string_view key) { return base::text::parse_unsigned(key, 255).has_value(); }

// Whether `update` would turn a stored object that holds drivers into another kind. The
// service sends every topic as an object, its drivers too: a value of another kind there is
// a bad record, and merging it would leave no driver for later updates to merge into.
template <class Update>
bool reshapes_drivers(const json& target, const Update& update) {
  if (!target.is_object()) return false;
  if (!is_object(update)) return true;
  const auto& fields = target.get_ref<const json::object_t&>();
  return any_member(update, [&](std::string_view key, const auto& value) {
    auto slot = fields.find(key);
    if (slot == fields.end() || !slot->second.is_object()) return false;
    if (key == "Lines") return reshapes_members(slot->second.get_ref<const json::object_t&>(), value);
    return is_racing_number(key) && !is_object(value);
  });
}

}  // namespace

bool merge(nlohmann::json& target, const nlohmann::json& update) {
  if (reshapes_drivers(target, update)) return false;
  merge_value(target, update);
  return true;
}

bool merge(nlohmann::json& target, const FrameData& update) {
  if (const nlohmann::json* value = update.held()) return merge(target, *value);
  // The text was checked when it was read; should it fail all the same, it is refused.
  bool merged = false;
  update.with_text([&](std::string_view text, bool padded) {
    if (text.size() > large_text) {
      auto value = base::json::read_checked(text, padded);
      if (!value || reshapes_drivers(target, *value)) return;
      merge_value(target, std::move(*value));
      merged = true;
      return;
    }
    base::json::Lease lease;
    auto document = lease.parse(text, base::json::max_level, padded);
    if (!document || reshapes_drivers(target, *document)) return;
    merge_element(target, *document);
    merged = true;
  });
  return merged;
}

}  // namespace data::race_state
