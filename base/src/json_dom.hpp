#pragma once
// The simdjson parser behind base::json and base::record.

#include <simdjson.h>

#include <memory>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace base::json {

// A parsed document: this thread's parser while it is free (a fresh one while it is in
// use, so a reader may parse again inside a read). The root lives as long as the lease.
class Lease {
 public:
  Lease();
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // Parses `text` by the reader's rules; a refusal is the first fault with its place.
  expected<simdjson::dom::element, Error> parse(std::string_view text);

 private:
  simdjson::dom::parser* parser_;
  std::unique_ptr<simdjson::dom::parser> own_;
};

// The element and everything inside it as a mutable value.
nlohmann::json to_json(simdjson::dom::element element);

}  // namespace base::json
