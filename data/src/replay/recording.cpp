#include "data/replay/recording.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace data::replay {

namespace {

using base::time::UtcDateTime;

constexpr auto KEYFRAME_STEP = std::chrono::seconds(30);

std::optional<UtcDateTime> start_time(const std::vector<KnownUpdate>& frames) {
  if (frames.empty()) return std::nullopt;
  for (const auto& frame : frames) {
    if (frame.topic != race_state::Topic::SessionInfo) continue;
    const bool started = frame.data.read([](const nlohmann::json& data) {
      if (!data.is_object()) return false;
      const auto status = data.find("SessionStatus");
      return status != data.end() && status->is_string() &&
             status->get_ref<const std::string&>() == "Started";
    });
    if (started) return frame.timestamp;
  }
  return frames.front().timestamp;
}

}  // namespace

Recording::Recording(std::vector<KnownUpdate> frames) {
  // The download delivers the frames in order; checking costs one pass, sorting far more.
  if (!std::is_sorted(frames.begin(), frames.end(), race_state::earlier)) race_state::sort_in_order(frames);
  start_time_ = replay::start_time(frames);
  frames_ = std::make_shared<const std::vector<KnownUpdate>>(std::move(frames));
}

std::span<const KnownUpdate> Recording::frames() const {
  if (!frames_) return {};
  return *frames_;
}

void Recording::make_start(std::stop_token stop) {
  if (!start_time_) return;
  const std::uint64_t count = race_state::later_than(frames(), *start_time_);
  auto state = race_state::timeline::seek({}, frames(), count, std::move(stop));
  if (!state) return;
  start_ = std::move(*state);
  start_count_ = count;
}

RaceState Recording::take_start() {
  RaceState start = start_ ? std::move(*start_) : RaceState{};
  start_.reset();
  return start;
}

Recording::KeyframeJob Recording::keyframe_job() const {
  return [frames = frames_](std::stop_token stop) -> std::optional<std::vector<Keyframe>> {
    const auto step = base::time::Duration::from_chrono(std::chrono::nanoseconds(KEYFRAME_STEP));
    if (!frames) return std::vector<Keyframe>{};
    return race_state::timeline::build(*frames, step, std::move(stop));
  };
}

RaceState Recording::seek(std::uint64_t count) const {
  // Never stopped: the GUI thread's seek runs to its end.
  return *race_state::timeline::seek(keyframes_, frames(), count);
}

Recording::SeekJob Recording::seek_job(std::uint64_t count) const {
  return [frames = frames_, count](std::stop_token stop) -> std::optional<RaceState> {
    if (!frames) return RaceState{};
    return race_state::timeline::seek({}, *frames, count, std::move(stop));
  };
}

}  // namespace data::replay
