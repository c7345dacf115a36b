#pragma once
// A replay's frames cut into batches of 100 ms of session time, as the replay's ticks apply them.

#include <span>
#include <vector>

#include "data/race_state/known_update.hpp"

namespace bench {

// Calls `use` with each batch in turn; one batch is held at a time.
template <class Use>
void for_each_batch(std::span<const data::race_state::KnownUpdate> frames, Use use) {
  std::vector<const data::race_state::KnownUpdate*> batch;
  auto end = frames.empty() ? base::time::UtcDateTime{} : frames.front().timestamp;
  for (const auto& frame : frames) {
    if (!batch.empty() && frame.timestamp > end) {
      use(batch);
      batch.clear();
    }
    while (frame.timestamp > end) {
      end = end + base::time::Duration::milliseconds(100);
    }
    batch.push_back(&frame);
  }
  if (!batch.empty()) use(batch);
}

inline std::vector<std::vector<const data::race_state::KnownUpdate*>> batches(
    std::span<const data::race_state::KnownUpdate> frames) {
  std::vector<std::vector<const data::race_state::KnownUpdate*>> out;
  for_each_batch(frames, [&](const std::vector<const data::race_state::KnownUpdate*>& batch) { out.push_back(batch); });
  return out;
}

}  // namespace bench
