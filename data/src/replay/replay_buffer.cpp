/*
 * Plays a recording against a clock of its own: tick moves the replay time on, and due returns the
 * frames that time has reached since the previous call. The cursor counts the frames already
 * passed, so a jump has to set the time and the cursor together.
 */
#include "data/replay/replay_buffer.hpp"

#include <algorithm>

namespace data::buffer {

using base::time::Duration;
using base::time::UtcDateTime;

void ReplayBuffer::load(replay::Recording recording) {
  recording_ = std::move(recording);
  current_time_ = recording_.start_time();
  cursor_ = recording_.start_count();
  paused = false;
}

void ReplayBuffer::tick() {
  const auto list = frames();
  if (paused || !current_time_ || list.empty()) {
    return;
  }
  const UtcDateTime next = *current_time_ + Duration::milliseconds(100);
  // Near either end the step is cut short, so the time comes to rest on the last frame's
  // timestamp.
  current_time_ = std::clamp(next, list.front().timestamp, list.back().timestamp);
}

std::vector<const KnownUpdate*> ReplayBuffer::due() {
  std::vector<const KnownUpdate*> out;
  if (!current_time_) {
    return out;
  }
  const auto list = frames();
  const std::size_t end = race_state::later_than(list, *current_time_);
  // The test keeps the unsigned subtraction from wrapping into a huge reserve.
  out.reserve(end > cursor_ ? end - cursor_ : 0);
  for (; cursor_ < end; ++cursor_) {
    out.push_back(&list[cursor_]);
  }
  return out;
}

void ReplayBuffer::set_time(UtcDateTime time) {
  const auto list = frames();
  if (list.empty()) {
    current_time_.reset();
    cursor_ = 0;
    return;
  }
  current_time_ = std::clamp(time, list.front().timestamp, list.back().timestamp);
  // Frames jumped over count as passed, so a due right after this returns nothing.
  cursor_ = race_state::later_than(list, *current_time_);
}

void ReplayBuffer::rewind(std::int64_t seconds) {
  if (current_time_) {
    set_time(*current_time_ - Duration::seconds(seconds));
  }
}

void ReplayBuffer::forward(std::int64_t seconds) {
  if (current_time_) {
    set_time(*current_time_ + Duration::seconds(seconds));
  }
}

}  // namespace data::buffer
