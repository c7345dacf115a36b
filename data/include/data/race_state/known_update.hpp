#pragma once
// The frame: one timestamped update of one topic, and the order every frame list keeps.

#include <algorithm>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/topic.hpp"

namespace data::race_state {

struct KnownUpdate {
  Topic topic;
  nlohmann::json data;
  base::time::UtcDateTime timestamp;
};

// "KnownUpdate { topic: CarData, data: {...}, timestamp: 2024-07-05T11:30:00.123Z }".
std::string debug_string(const KnownUpdate& frame);

// Frames order by timestamp alone.
inline bool earlier(const KnownUpdate& a, const KnownUpdate& b) { return a.timestamp < b.timestamp; }

// Index of the first element strictly later than `time` in a time-ordered list, reading
// each element's time through `time_of`.
template <class Frames, class TimeOf>
std::size_t later_than(const Frames& frames, const base::time::UtcDateTime& time, TimeOf time_of) {
  auto at = std::upper_bound(frames.begin(), frames.end(), time,
                             [&](const auto& t, const auto& f) { return t < time_of(f); });
  return static_cast<std::size_t>(at - frames.begin());
}

// Index of the first frame strictly later than `time` in a time-ordered list.
template <class Frames>
std::size_t later_than(const Frames& frames, const base::time::UtcDateTime& time) {
  return later_than(frames, time, [](const KnownUpdate& f) -> const auto& { return f.timestamp; });
}

// Orders a whole list by time, keeping the arrival order of equal times.
template <class Frames>
void sort_in_order(Frames& frames) {
  std::stable_sort(frames.begin(), frames.end(), earlier);
}

}  // namespace data::race_state
