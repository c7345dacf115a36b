#pragma once
// Parsing JSON text from outside into nlohmann::json values, and the compact writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"

namespace base::json {

// Nesting limits, the outermost value counting as level 1. Values that are read (a whole
// parsed document, the members of a record, a free JSON member) may hold arrays and
// objects down to level 127; one at level 128 fails with "recursion limit exceeded".
// Members that a record skips are still checked for well-formedness and may nest down
// to level 4096, a bound that keeps the parser's stack small (the parser also lets an
// empty array or object through at the level below).
inline constexpr std::size_t max_level = 127;
inline constexpr std::size_t max_skipped_level = 4096;

// A failure to read JSON: what went wrong, and where. Never quotes the content of
// a string from the input.
struct Error {
  std::string message;     // "trailing characters", "missing field `channel`", ...
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based byte column of the offending byte; 0 at the start of a line

  // The message followed by " at line L column C".
  std::string text() const;

  bool operator==(const Error&) const = default;
};

// Parses one JSON value: whitespace (space, tab, line feed, carriage return) may stand
// around it, nothing else after it; no byte-order mark. The input must be valid UTF-8.
// Integers stay integers (signed where they fit, unsigned above), other numbers are
// floats; objects keep their keys in byte order, and a key given twice keeps its
// last value.
expected<nlohmann::json, Error> parse(std::string_view text);

// The bytes that `check_in_place` may read after its text.
inline constexpr std::size_t padding = 64;

// Whether `parse` reads `text`, with its error when it does not, found without building the
// value. The text must be followed in its buffer by at least `padding` readable bytes,
// whatever they hold: it is read where it lies instead of being copied into the parser's own.
expected<void, Error> check_in_place(std::string_view text);

// The value of a text that `check_in_place` accepts, or none when it does not read.
// Read on demand: beside the value only an index of the text's structure is built, no
// parsed document, so that a text of many megabytes costs little more than its value.
// With `in_place` the text is followed by `padding` readable bytes; else it is copied.
std::optional<nlohmann::json> read_checked(std::string_view text, bool in_place);

// Frees what `value` holds a member or an element at a time, leaving it empty: destroyed
// at once, a value first moves the elements of each array it holds into a list of its own,
// as large again as the array.
void release(nlohmann::json& value);

// The compact text of a value: no whitespace; floats in their shortest form that reads
// back to the same number; non-finite floats as null; invalid UTF-8 in strings is
// replaced by U+FFFD instead of failing.
std::string write(const nlohmann::json& value);
void write(const nlohmann::json& value, std::string& out);

}  // namespace base::json
