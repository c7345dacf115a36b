#pragma once
// A replay's frames cut into batches of 100 ms of session time, as the replay's ticks apply them.

#include <span>
#include <vector>

#include "data/race_state/known_update.hpp"

namespace bench {

inline std::vector<std::vector<const data::race_state::KnownUpdate*>> batches(
    std::span<const data::race_state::KnownUpdate> frames) {
  std::vector<std::vector<const data::race_state::KnownUpdate*>> out;
  auto end = frames.empty() ? base::time::UtcDateTime{} : frames.front().timestamp;
  for (const auto& frame : frames) {
    if (out.empty() || frame.timestamp > end) {
      out.emplace_back();
      while (frame.timestamp > end) {
        end = end + base::time::Duration::milliseconds(100);
      }
    }
    out.back().push_back(&frame);
  }
  return out;
}

}  // namespace bench
