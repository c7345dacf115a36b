#pragma once
// The baseline of the reading benchmarks: plain simdjson (DOM) reading every line of a
// session's stream files with every value touched, on one thread.

#include <simdjson.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/race_state/topic.hpp"

namespace bench {

// A sum over every value, so that none is left unread.
inline std::uint64_t touch(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::ARRAY: {
      std::uint64_t sum = 1;
      simdjson::dom::array array;
      if (value.get_array().get(array)) return 0;
      for (simdjson::dom::element item : array) sum += touch(item);
      return sum;
    }
    case simdjson::dom::element_type::OBJECT: {
      std::uint64_t sum = 2;
      simdjson::dom::object object;
      if (value.get_object().get(object)) return 0;
      for (simdjson::dom::key_value_pair member : object) sum += member.key.size() + touch(member.value);
      return sum;
    }
    case simdjson::dom::element_type::STRING: return value.get_string().value_unsafe().size();
    case simdjson::dom::element_type::INT64: return static_cast<std::uint64_t>(value.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return value.get_uint64().value_unsafe();
    case simdjson::dom::element_type::DOUBLE: return static_cast<std::uint64_t>(value.get_double().value_unsafe());
    case simdjson::dom::element_type::BOOL: return value.get_bool().value_unsafe() ? 1 : 0;
    default: return 0;
  }
}

// Every stream line's JSON part (after "HH:MM:SS.mmm") read and touched; the seconds taken
// and the number of lines read, or none when a line fails to read.
struct SimdjsonRead {
  double seconds = 0;
  std::size_t lines = 0;
  std::uint64_t sum = 0;
  bool ok = true;
};

inline SimdjsonRead simdjson_read(const std::vector<std::pair<data::race_state::Topic, std::string>>& streams) {
  simdjson::dom::parser parser;
  SimdjsonRead out;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& stream : streams) {
    std::string_view rest = stream.second;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() <= 12) continue;
      auto document = parser.parse(line.data() + 12, line.size() - 12);
      if (document.error()) {
        out.ok = false;
        continue;
      }
      out.sum += touch(document.value_unsafe());
      ++out.lines;
    }
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

}  // namespace bench
