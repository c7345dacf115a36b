/*
 * Builds a tree of values and prints it on one line as debug text. The functions unit, tuple and
 * record make a Value through Value::raw or Value::node, and compact walks the finished tree with
 * write, which calls itself for nested items. A string that should appear in quotes goes through
 * quoted first, since write copies a node's text as it stands.
 */
#include "base/debug.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace base::debug {

namespace {

// Code points written as \u{..}: controls and the invisible formatting characters.
bool escaped(char32_t cp) {
  // U+200B, the zero-width space, is caught here, while a plain space or "é" (U+E9) is not.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// A leaf has no items, so it is its text alone; so is a node without any.
void write(std::string& out, const Value& v) {
  out += v.text();
  const auto& items = v.items();
  if (items.empty()) return;
  const bool record = v.kind() == Value::Kind::Record;
  out += record ? " { " : "(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    // Keys and items run in parallel, so a Record needs a key for each item: record("P", {{"x",
    // unit("1")}}) gives "P { x: 1 }", and tuple with the same item "P(1)".
    if (record) {
      out += v.keys()[i];
      out += ": ";
    }
    write(out, items[i]);
  }
  out += record ? " }" : ")";
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto one = text::decode_utf8(text);
    if (!one) {
      // A malformed byte becomes one U+FFFD and the scan resumes at the next byte, so "a\xFFb"
      // keeps its "a" and "b".
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    const char32_t cp = one->value;
    const std::size_t length = one->length;
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (escaped(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

Value Value::raw(std::string text) {
  Value v;
  v.text_ = std::move(text);
  return v;
}

Value Value::node(Kind kind, std::string name, std::vector<std::string> keys,
                  std::vector<Value> items) {
  Value v;
  v.kind_ = kind;
  v.text_ = std::move(name);
  v.keys_ = std::move(keys);
  v.items_ = std::move(items);
  return v;
}

Value unit(std::string_view name) { return Value::raw(std::string(name)); }

Value tuple(std::string_view name, std::vector<Value> items) {
  return Value::node(Value::Kind::Tuple, std::string(name), {}, std::move(items));
}

Value record(std::string_view name, std::vector<std::pair<std::string, Value>> fields) {
  std::vector<std::string> keys;
  std::vector<Value> items;
  for (auto& [key, value] : fields) {
    keys.push_back(std::move(key));
    items.push_back(std::move(value));
  }
  return Value::node(Value::Kind::Record, std::string(name), std::move(keys), std::move(items));
}

std::string compact(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

}  // namespace base::debug
