#pragma once
// The simdjson parser behind base::json and base::record, for readers that walk a parsed
// document without building its value (libraries that link simdjson themselves).

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace base::json {

// A parsed document: this thread's parser while it is free (a fresh one while it is in
// use, so a reader may parse again inside a read). The root lives as long as the lease.
// A thread's parser that grew past 1 MB of input is dropped when the lease ends.
class Lease {
 public:
  Lease();
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Parses `text` by the reader's rules, with arrays and objects down to level
  // max_skipped_level; a refusal is the first fault with its place, found with arrays
  // and objects deeper than `max_level` counting as a fault.
  // With `in_place`, `text` is followed by json::padding readable bytes and is not copied.
  expected<simdjson::dom::element, Error> parse(std::string_view text, std::size_t max_level,
                                                bool in_place = false);

 private:
  simdjson::dom::parser* parser_;
  std::unique_ptr<simdjson::dom::parser> own_;
};

// The element and everything inside it as a mutable value; none when arrays and objects
// nest more than `levels` deep within it (the element itself counting as one).
std::optional<nlohmann::json> to_json(simdjson::dom::element element, std::size_t levels);

// An object's members as its JSON value holds them: in byte order of their keys, of a key
// given twice the last. Members already in that order, as the feed sends them, stay as
// they came.
std::vector<simdjson::dom::key_value_pair> members_in_order(simdjson::dom::object object);

}  // namespace base::json
