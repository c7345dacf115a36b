#include "base/json.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/json_dom.hpp"
#include "json_scan.hpp"

namespace base::json {
namespace {

namespace dom = simdjson::dom;

// simdjson's depth counts the scalars inside the innermost container as a level.
constexpr std::size_t parser_depth = max_skipped_level + 1;
constexpr std::size_t initial_capacity = 64 * 1024;
// A thread keeps its parser only while the parser's buffers fit inputs up to this size: one
// that grew for a larger input would hold many times that input for the thread's lifetime.
constexpr std::size_t kept_capacity = 1024 * 1024;

dom::parser* make_parser(std::unique_ptr<dom::parser>& holder) {
  holder = std::make_unique<dom::parser>();
  // Growing later keeps the depth set here; a failure shows again at the first parse.
  [[maybe_unused]] simdjson::error_code status = holder->allocate(initial_capacity, parser_depth);
  return holder.get();
}

struct ThreadParser {
  std::unique_ptr<dom::parser> parser;
  bool busy = false;
};

thread_local ThreadParser thread_parser;

// Where a member read in document order goes: its key is built in place, and a key given
// again gets the slot of the first, so that the last value is kept.
nlohmann::json& slot(nlohmann::json::object_t& members, std::string_view key) {
  return members
      .emplace_hint(members.end(), std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple())
      ->second;
}

// Converts `e`, within which arrays and objects may nest `levels` deep (`e` itself
// counting as one); false when they nest deeper.
bool convert(dom::element e, nlohmann::json& out, std::size_t levels) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      if (levels == 0) return false;
      dom::array array(e);
      out = nlohmann::json::value_t::array;
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(array.size());
      for (dom::element child : array) {
        if (!convert(child, items.emplace_back(), levels - 1)) return false;
      }
      return true;
    }
    case dom::element_type::OBJECT: {
      if (levels == 0) return false;
      out = nlohmann::json::value_t::object;
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (dom::key_value_pair member : dom::object(e)) {
        if (!convert(member.value, slot(members, member.key), levels - 1)) return false;
      }
      return true;
    }
    case dom::element_type::INT64: out = std::int64_t(e); break;
    case dom::element_type::UINT64: out = std::uint64_t(e); break;
    case dom::element_type::DOUBLE: out = double(e); break;
    case dom::element_type::STRING: out = std::string_view(e); break;
    case dom::element_type::BOOL: out = bool(e); break;
    case dom::element_type::NULL_VALUE: out = nullptr; break;
  }
  return true;
}

// Whether arrays and objects nest at most `levels` deep within `e` (`e` itself counting as one).
bool within(dom::element e, std::size_t levels) {
  switch (e.type()) {
    case dom::element_type::ARRAY:
      if (levels == 0) return false;
      for (dom::element child : dom::array(e)) {
        if (!within(child, levels - 1)) return false;
      }
      return true;
    case dom::element_type::OBJECT:
      if (levels == 0) return false;
      for (dom::key_value_pair member : dom::object(e)) {
        if (!within(member.value, levels - 1)) return false;
      }
      return true;
    default:
      return true;
  }
}

namespace od = simdjson::ondemand;

// `convert` over simdjson's on-demand reader: `v` is the document or a value inside it.
// Members are kept as `convert` keeps them.
template <class Value>
bool convert_on_demand(Value& v, nlohmann::json& out, std::size_t levels) {
  od::json_type type;
  if (v.type().get(type) != simdjson::SUCCESS) return false;
  switch (type) {
    case od::json_type::array: {
      od::array array;
      if (levels == 0 || v.get_array().get(array) != simdjson::SUCCESS) return false;
      out = nlohmann::json::value_t::array;
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      for (auto child : array) {
        od::value value;
        if (std::move(child).get(value) != simdjson::SUCCESS) return false;
        if (!convert_on_demand(value, items.emplace_back(), levels - 1)) return false;
      }
      return true;
    }
    case od::json_type::object: {
      od::object object;
      if (levels == 0 || v.get_object().get(object) != simdjson::SUCCESS) return false;
      out = nlohmann::json::value_t::object;
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (auto member : object) {
        od::field field;
        std::string_view key;
        if (std::move(member).get(field) != simdjson::SUCCESS) return false;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
        if (!convert_on_demand(field.value(), slot(members, key), levels - 1)) return false;
      }
      return true;
    }
    case od::json_type::number: {
      od::number number;
      if (v.get_number().get(number) != simdjson::SUCCESS) return false;
      switch (number.get_number_type()) {
        case od::number_type::signed_integer: out = number.get_int64(); break;
        case od::number_type::unsigned_integer: out = number.get_uint64(); break;
        case od::number_type::floating_point_number: out = number.get_double(); break;
      }
      return true;
    }
    case od::json_type::string: {
      std::string_view text;
      if (v.get_string().get(text) != simdjson::SUCCESS) return false;
      out = text;
      return true;
    }
    case od::json_type::boolean: {
      bool flag = false;
      if (v.get_bool().get(flag) != simdjson::SUCCESS) return false;
      out = flag;
      return true;
    }
    case od::json_type::null:
      out = nullptr;
      return true;
  }
  return false;
}

static_assert(padding >= simdjson::SIMDJSON_PADDING);

}  // namespace

std::string Error::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

Lease::Lease() {
  if (!thread_parser.busy) {
    if (!thread_parser.parser) make_parser(thread_parser.parser);
    thread_parser.busy = true;
    parser_ = thread_parser.parser.get();
  } else {
    parser_ = make_parser(own_);
  }
}

Lease::~Lease() {
  if (own_) return;
  if (thread_parser.parser->capacity() > kept_capacity) thread_parser.parser.reset();
  thread_parser.busy = false;
}

expected<dom::element, Error> Lease::parse(std::string_view text, std::size_t max_level, bool in_place) {
  // simdjson takes a NUL after trailing whitespace for the end of the input.
  const char* refusal = "invalid JSON";
  if (std::memchr(text.data(), 0, text.size()) == nullptr) {
    auto root = parser_->parse(text.data(), text.size(), !in_place);
    if (!root.error()) return root.value_unsafe();
    refusal = simdjson::error_message(root.error());
  }
  Error e = scan::diagnose(text, max_level);
  if (e.message.empty()) e = scan::at(text, refusal, text.size());
  return unexpected(std::move(e));
}

std::vector<dom::key_value_pair> members_in_order(dom::object object) {
  std::vector<dom::key_value_pair> members(object.begin(), object.end());
  const auto before = [](const dom::key_value_pair& a, const dom::key_value_pair& b) { return a.key < b.key; };
  // Strictly ascending keys are in order and unique: nothing to do.
  const auto unordered = [&](const dom::key_value_pair& a, const dom::key_value_pair& b) { return !before(a, b); };
  if (std::adjacent_find(members.begin(), members.end(), unordered) == members.end()) return members;
  std::stable_sort(members.begin(), members.end(), before);
  // Of a run of equal keys the last stays.
  auto kept = members.begin();
  for (auto at = members.begin(); at != members.end(); ++at) {
    if (at + 1 != members.end() && at[1].key == at->key) continue;
    *kept++ = *at;
  }
  members.erase(kept, members.end());
  return members;
}

std::optional<nlohmann::json> to_json(dom::element element, std::size_t levels) {
  std::optional<nlohmann::json> out(std::in_place);
  if (!convert(element, *out, levels)) out.reset();
  return out;
}

expected<nlohmann::json, Error> parse(std::string_view text) {
  Lease lease;
  auto root = lease.parse(text, max_level);
  if (!root) return unexpected(std::move(root).error());
  auto value = to_json(*root, max_level);
  if (!value) return unexpected(scan::diagnose(text, max_level));
  return std::move(*value);
}

expected<void, Error> check_in_place(std::string_view text) {
  Lease lease;
  auto root = lease.parse(text, max_level, true);
  if (!root) return unexpected(std::move(root).error());
  if (!within(*root, max_level)) return unexpected(scan::diagnose(text, max_level));
  return {};
}

std::optional<nlohmann::json> read_checked(std::string_view text, bool in_place) {
  // A root number with many blanks after it would not read on demand; the blanks count for
  // nothing, and in place they stand before the padding.
  text = text.substr(0, text.find_last_not_of(" \t\n\r") + 1);
  simdjson::padded_string copy;
  if (!in_place) copy = simdjson::padded_string(text);
  const char* at = in_place ? text.data() : copy.data();
  // The bytes readable past the text: the caller's padding, or the copy's own.
  const std::size_t capacity = text.size() + (in_place ? padding : simdjson::SIMDJSON_PADDING);
  od::parser parser;
  od::document document;
  if (parser.iterate(at, text.size(), capacity).get(document) != simdjson::SUCCESS) return std::nullopt;
  std::optional<nlohmann::json> out(std::in_place);
  if (!convert_on_demand(document, *out, max_level)) out.reset();
  return out;
}

void release(nlohmann::json& value) {
  if (value.is_array()) {
    auto& items = value.get_ref<nlohmann::json::array_t&>();
    for (; !items.empty(); items.pop_back()) release(items.back());
    nlohmann::json::array_t().swap(items);
  } else if (value.is_object()) {
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    for (auto at = members.begin(); at != members.end(); at = members.erase(at)) release(at->second);
  }
}

void write(const nlohmann::json& value, std::string& out) {
  nlohmann::detail::serializer<nlohmann::json> serializer(
      nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
}

std::string write(const nlohmann::json& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace base::json
