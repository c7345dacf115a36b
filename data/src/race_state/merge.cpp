#include "data/race_state/merge.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_dom.hpp"
#include "base/text.hpp"
#include "replay/memory.hpp"

namespace data::race_state {

namespace {

using json = nlohmann::json;

using replay::memory::large_text;

// An update as the merge reads it, whatever holds it: a value copied from (`Copied`), a
// value whose pieces are moved into the target (`Moved`), or a parsed document (`Parsed`).
// Each tells whether it is an object, visits its members in byte order of their keys (of a
// key given twice, the last), and gives itself as the value the target keeps; `text` is
// its string when the target may copy it into a string it has.
class Copied {
 public:
  explicit Copied(const json& value) : value_(&value) {}
  bool is_object() const { return value_->is_object(); }
  template <class F>
  void members(F f) const {
    for (const auto& [key, value] : value_->get_ref<const json::object_t&>()) f(std::string_view(key), Copied(value));
  }
  std::optional<std::string_view> text() const {
    if (!value_->is_string()) return std::nullopt;
    return value_->get_ref<const std::string&>();
  }
  json value() const { return *value_; }

 private:
  const json* value_;
};

class Moved {
 public:
  explicit Moved(json& value) : value_(&value) {}
  bool is_object() const { return value_->is_object(); }
  template <class F>
  void members(F f) const {
    for (auto& [key, value] : value_->get_ref<json::object_t&>()) f(std::string_view(key), Moved(value));
  }
  // A text is moved whole.
  std::optional<std::string_view> text() const { return std::nullopt; }
  json value() const { return std::move(*value_); }

 private:
  json* value_;
};

namespace dom = simdjson::dom;

class Parsed {
 public:
  explicit Parsed(dom::element element) : element_(element) {}
  bool is_object() const { return element_.type() == dom::element_type::OBJECT; }
  template <class F>
  void members(F f) const {
    const dom::object object(element_.get_object().value_unsafe());
    // An update names one member at a level nearly always.
    if (object.size() == 1) {
      const auto member = *object.begin();
      return f(member.key, Parsed(member.value));
    }
    for (const auto& member : base::json::members_in_order(object)) f(member.key, Parsed(member.value));
  }
  std::optional<std::string_view> text() const {
    std::string_view text;
    if (element_.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return text;
  }
  json value() const {
    auto value = base::json::to_json(element_, base::json::max_level);
    return value ? std::move(*value) : json();
  }

 private:
  dom::element element_;
};

// An array index written as a key: an optional "+", then decimal digits, within u64.
std::optional<std::uint64_t> index_key(std::string_view key) {
  return base::text::parse_unsigned(key, std::numeric_limits<std::uint64_t>::max());
}

// Objects merge by key; an object on an array addresses elements by index, visited in
// numeric order (byte order would put "10" before "9"), keys naming the same index in byte
// order; anything else replaces the target, a text replacing a text in its buffer.
template <class Update>
void merge_update(json& target, const Update& update) {
  if (update.is_object() && target.is_object()) {
    auto& fields = target.get_ref<json::object_t&>();
    update.members([&](std::string_view key, const Update& member) {
      auto slot = fields.find(key);
      if (slot == fields.end()) {
        fields.emplace(std::string(key), member.value());
      } else {
        merge_update(slot->second, member);
      }
    });
    return;
  }
  if (update.is_object() && target.is_array()) {
    auto& items = target.get_ref<json::array_t&>();
    std::vector<std::pair<std::uint64_t, Update>> indexed;
    update.members([&](std::string_view key, const Update& member) {
      if (auto index = index_key(key)) indexed.emplace_back(*index, member);
    });
    std::stable_sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, member] : indexed) {
      if (index < items.size()) {
        merge_update(items[static_cast<std::size_t>(index)], member);
      } else {
        items.push_back(member.value());
      }
    }
    return;
  }
  if (auto text = update.text(); text && target.is_string()) {
    target.get_ref<std::string&>().assign(*text);
  } else {
    target = update.value();
  }
}

// Whether some member of an object update passes `test(key, member)`.
template <class Update, class Test>
bool any_member(const Update& update, Test test) {
  bool found = false;
  update.members([&](std::string_view key, const Update& member) { found = found || test(key, member); });
  return found;
}

// Whether `update` would replace a member of the stored object `drivers` that is an object
// with another kind.
template <class Update>
bool reshapes_members(const json::object_t& drivers, const Update& update) {
  if (!update.is_object()) return true;
  return any_member(update, [&](std::string_view key, const Update& member) {
    auto slot = drivers.find(key);
    return slot != drivers.end() && slot->second.is_object() && !member.is_object();
  });
}

bool is_racing_number(std::string_view key) { return base::text::parse_unsigned(key, 255).has_value(); }

// Whether `update` would turn a stored object that holds drivers into another kind. The
// service sends every topic as an object, its drivers too: a value of another kind there is
// a bad record, and merging it would leave no driver for later updates to merge into.
template <class Update>
bool reshapes_drivers(const json& target, const Update& update) {
  if (!target.is_object()) return false;
  if (!update.is_object()) return true;
  const auto& fields = target.get_ref<const json::object_t&>();
  return any_member(update, [&](std::string_view key, const Update& member) {
    auto slot = fields.find(key);
    if (slot == fields.end() || !slot->second.is_object()) return false;
    if (key == "Lines") return reshapes_members(slot->second.get_ref<const json::object_t&>(), member);
    return is_racing_number(key) && !member.is_object();
  });
}

template <class Update>
bool merge_unless_reshaping(json& target, const Update& update) {
  if (reshapes_drivers(target, update)) return false;
  merge_update(target, update);
  return true;
}

}  // namespace

bool merge(nlohmann::json& target, const nlohmann::json& update) {
  return merge_unless_reshaping(target, Copied(update));
}

bool merge(nlohmann::json& target, const FrameData& update) {
  if (const nlohmann::json* value = update.held()) return merge(target, *value);
  // The text was checked when it was read; should it fail all the same, it is refused.
  bool merged = false;
  update.with_text([&](std::string_view text, bool padded) {
    if (text.size() > large_text) {
      auto value = base::json::read_checked(text, padded);
      merged = value && merge_unless_reshaping(target, Moved(*value));
      return;
    }
    base::json::Lease lease;
    auto document = lease.parse(text, base::json::max_level, padded);
    merged = document && merge_unless_reshaping(target, Parsed(*document));
  });
  return merged;
}

}  // namespace data::race_state
