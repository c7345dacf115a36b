#pragma once
// Splitting a text message into hub records and routing each one.

#include <deque>
#include <string_view>

#include "base/text.hpp"
#include "gobbet/protocol.hpp"
#include "gobbet/transport.hpp"

namespace gobbet {

// Calls `f` with each record of a text message, in order: the pieces between separators
// that hold more than white space. Stops and returns false when `f` does.
template <class F>
bool for_each_record(std::string_view text, F f) {
  while (!text.empty()) {
    auto end = text.find(RECORD_SEPARATOR);
    std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (base::text::trim(piece).empty()) continue;
    if (!f(piece)) return false;
  }
  return true;
}

// Handles one record as the receive loop does: an invocation's arguments are appended to
// `out`; other records and failures are logged and skipped.
void route_record(std::string_view record, std::deque<Invocation>& out);

}  // namespace gobbet
