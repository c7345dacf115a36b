#include "data/replay/replay_buffer.hpp"

#include <algorithm>

namespace data::buffer {

namespace {

using base::time::Duration;
using base::time::UtcDateTime;

// The first SessionInfo frame saying the session "Started", else the first frame.
std::optional<UtcDateTime> start_time(const std::vector<KnownUpdate>& frames) {
  if (frames.empty()) {
    return std::nullopt;
  }
  for (const auto& frame : frames) {
    if (frame.topic != race_state::Topic::SessionInfo) {
      continue;
    }
    const bool started = frame.data.read([](const nlohmann::json& data) {
      if (!data.is_object()) return false;
      const auto status = data.find("SessionStatus");
      return status != data.end() && status->is_string() &&
             status->get_ref<const std::string&>() == "Started";
    });
    if (started) {
      return frame.timestamp;
    }
  }
  return frames.front().timestamp;
}

}  // namespace

const std::vector<KnownUpdate>& ReplayBuffer::frames() const {
  static const std::vector<KnownUpdate> none;
  return frames_ ? *frames_ : none;
}

base::expected<void, ReplayLoadError> ReplayBuffer::load(SharedFrames frames) {
  if (!frames || frames.use_count() != 1) {
    return base::unexpected(ReplayLoadError{});
  }
  std::vector<KnownUpdate> list = std::move(*frames);
  frames.reset();
  // The download delivers the list sorted; checking costs one pass, sorting far more.
  if (!std::is_sorted(list.begin(), list.end(), race_state::earlier)) race_state::sort_in_order(list);
  current_time_ = start_time(list);
  frames_ = std::make_shared<const std::vector<KnownUpdate>>(std::move(list));
  cursor_ = 0;
  paused = false;
  return {};
}

void ReplayBuffer::tick() {
  const auto& list = frames();
  if (paused || !current_time_ || list.empty()) {
    return;
  }
  const UtcDateTime next = *current_time_ + Duration::milliseconds(100);
  current_time_ = std::clamp(next, list.front().timestamp, list.back().timestamp);
}

std::vector<const KnownUpdate*> ReplayBuffer::due() {
  std::vector<const KnownUpdate*> out;
  if (!current_time_) {
    return out;
  }
  const auto& list = frames();
  const std::size_t end = race_state::later_than(list, *current_time_);
  out.reserve(end > cursor_ ? end - cursor_ : 0);
  for (; cursor_ < end; ++cursor_) {
    out.push_back(&list[cursor_]);
  }
  return out;
}

void ReplayBuffer::set_time(UtcDateTime time) {
  const auto& list = frames();
  if (list.empty()) {
    current_time_.reset();
    cursor_ = 0;
    return;
  }
  current_time_ = std::clamp(time, list.front().timestamp, list.back().timestamp);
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
