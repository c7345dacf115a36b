#include "base/json.hpp"

#include <cstring>

#include <fmt/format.h>

#include "json_dom.hpp"
#include "json_scan.hpp"

namespace base::json {
namespace {

namespace dom = simdjson::dom;

// simdjson's depth counts the scalars inside the innermost container as a level.
constexpr std::size_t parser_depth = max_depth + 1;
constexpr std::size_t initial_capacity = 64 * 1024;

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

void convert(dom::element e, nlohmann::json& out) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      dom::array array(e);
      out = nlohmann::json::array();
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(array.size());
      for (dom::element child : array) convert(child, items.emplace_back());
      return;
    }
    case dom::element_type::OBJECT: {
      out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      // Keys are built in place; a key given again keeps its last value.
      for (dom::key_value_pair member : dom::object(e)) {
        auto slot = members.emplace_hint(members.end(), std::piecewise_construct,
                                         std::forward_as_tuple(member.key), std::forward_as_tuple());
        convert(member.value, slot->second);
      }
      return;
    }
    case dom::element_type::INT64: out = std::int64_t(e); return;
    case dom::element_type::UINT64: out = std::uint64_t(e); return;
    case dom::element_type::DOUBLE: out = double(e); return;
    case dom::element_type::STRING: out = std::string(std::string_view(e)); return;
    case dom::element_type::BOOL: out = bool(e); return;
    case dom::element_type::NULL_VALUE: out = nullptr; return;
  }
}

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
  if (!own_) thread_parser.busy = false;
}

expected<dom::element, Error> Lease::parse(std::string_view text) {
  // simdjson takes a NUL after trailing whitespace for the end of the input.
  const char* refusal = "invalid JSON";
  if (std::memchr(text.data(), 0, text.size()) == nullptr) {
    auto root = parser_->parse(text.data(), text.size(), true);
    if (!root.error()) return root.value_unsafe();
    refusal = simdjson::error_message(root.error());
  }
  Error e = scan::diagnose(text);
  if (e.message.empty()) e = scan::at(text, refusal, text.size());
  return unexpected(std::move(e));
}

nlohmann::json to_json(dom::element element) {
  nlohmann::json out;
  convert(element, out);
  return out;
}

expected<nlohmann::json, Error> parse(std::string_view text) {
  Lease lease;
  auto root = lease.parse(text);
  if (!root) return unexpected(std::move(root).error());
  return to_json(*root);
}

expected<nlohmann::json, Error> parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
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
