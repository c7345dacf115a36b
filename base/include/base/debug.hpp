#pragma once
// The debug form of error records: `Name`, `Name("text", 3)`, `Name { field: value }`,
// nested values in the same layout, texts quoted with backslash escapes.
//
// An error type provides its form by building a Value:
//   base::debug::Value debug_value() const {
//     return base::debug::tuple("Parse", {message});  // Parse("...")
//   }
// and its one-line text is base::debug::compact(error). Values convert implicitly from
// texts (quoted), integers and any type with a debug_value() member.

#include <concepts>
#include <cstdint>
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
  enum class Kind { Leaf, Tuple, Record };

  Value(const std::string& text) : text_(debug::quoted(text)) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T number) : text_(std::to_string(number)) {}
  template <HasDebugValue T>
  Value(const T& v) : Value(v.debug_value()) {}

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

// The one-line form.
std::string compact(const Value& value);

}  // namespace base::debug
