#pragma once
// The debug form of error records: `Name`, `Name("text", 3)`, `Name { field: value }`,
// nested values in the same layout, texts quoted with backslash escapes; plus the
// multi-line alternate form.
//
// An error type provides its form by building a Value:
//   base::debug::Value debug_value() const {
//     return base::debug::tuple("Parse", {message});  // Parse("...")
//   }
//   std::string debug() const { return base::debug::compact(debug_value()); }
// Values convert implicitly from texts (quoted), integers, booleans, floating numbers,
// std::optional (None / Some(..)) and any type with a debug_value() member.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace base::debug {

// `text` in double quotes with \" \\ \n \r \t \0 escaped and other control characters as
// \u{hex}; bytes that are not UTF-8 become U+FFFD.
std::string quoted(std::string_view text);

class Value;

template <class T>
concept HasDebugValue = requires(const T& v) {
  { v.debug_value() } -> std::convertible_to<Value>;
};

// One node of a debug form.
class Value {
 public:
  enum class Kind { Leaf, Tuple, Record, List };

  Value(std::string_view text) : text_(debug::quoted(text)) {}
  Value(const std::string& text) : text_(debug::quoted(text)) {}
  Value(const char* text) : text_(debug::quoted(text)) {}
  Value(bool b) : text_(b ? "true" : "false") {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T number) : text_(std::to_string(number)) {}
  Value(double number);
  template <HasDebugValue T>
  Value(const T& v) : Value(v.debug_value()) {}
  template <class T>
  Value(const std::optional<T>& v);

  // A leaf written exactly as given (a variant name, a preformatted number).
  static Value raw(std::string text);
  static Value node(Kind kind, std::string name, std::vector<std::string> keys,
                    std::vector<Value> items);

  Kind kind() const { return kind_; }
  // The leaf's text, or the node's name.
  const std::string& text() const { return text_; }
  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<Value>& items() const { return items_; }

 private:
  Value() = default;
  Kind kind_ = Kind::Leaf;
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<Value> items_;
};

// A variant without data: `Name`.
Value unit(std::string_view name);
// A variant with values in parentheses: `Name(a, b)`; with none it is `Name`.
Value tuple(std::string_view name, std::vector<Value> items);
// A record with named fields: `Name { a: 1, b: "x" }`; with none it is `Name`.
Value record(std::string_view name, std::vector<std::pair<std::string, Value>> fields);
// A sequence: `[a, b]`.
Value list(std::vector<Value> items);

// The one-line form.
std::string compact(const Value& value);
// The alternate form: each nested item on its own line, indented by four spaces per level
// and followed by a comma.
std::string pretty(const Value& value);

template <class T>
Value::Value(const std::optional<T>& v)
    : Value(v ? tuple("Some", {Value(*v)}) : unit("None")) {}

}  // namespace base::debug
