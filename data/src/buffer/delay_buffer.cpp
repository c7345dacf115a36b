#include "base/log.hpp"
#include "data/buffer/delay_buffer.hpp"

#include <algorithm>

#include <fmt/format.h>


namespace data::buffer {

namespace {

using base::time::Duration;

constexpr const char* target = "data::buffer";

Duration whole_seconds(std::int64_t seconds) {
  return Duration::seconds(std::max<std::int64_t>(seconds, 0));
}

std::string multiline_debug(const race_state::InflateEntry& entry) {
  return fmt::format("InflateEntry {{\n    data: {},\n    time: {},\n}}",
                     entry.data.dump(4, ' ', false, nlohmann::json::error_handler_t::replace),
                     base::time::debug_string(entry.time));
}

}  // namespace

DelayBuffer::DelayBuffer(std::int64_t delay_seconds, std::int64_t window_seconds,
                         const base::time::Clock& clock)
    : clock_(&clock),
      delay_(whole_seconds(delay_seconds)),
      delay_window_(whole_seconds(window_seconds)) {}

void DelayBuffer::insert(KnownUpdate frame) {
  const std::size_t at = race_state::later_than(
      frames_, frame.timestamp, [](const Held& held) -> const auto& { return held.frame.timestamp; });
  frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(at), Held{std::move(frame), false});
  if (at < cursor_) {
    // Arrived behind frames already handed out: it goes out with the next release.
    ++cursor_;
    ++late_;
  }
}

IngestOutcome DelayBuffer::ingest(const nlohmann::json& data, race_state::CompressedKind kind,
                                  race_state::Topic topic) {
  auto decoded = race_state::inflate_frames(data, kind);
  if (decoded.kind == race_state::InflateOutcome::Kind::Failed) {
    return IngestOutcome{IngestOutcome::Kind::Failed, std::move(decoded.message)};
  }
  if (!decoded.entries.empty()) {
    CORVANE_TRACE(target, "ingesting {}[0]: {}", topic, multiline_debug(decoded.entries.front()));
  }
  for (auto& entry : decoded.entries) {
    insert(KnownUpdate{topic, std::move(entry.data), entry.time});
  }
  if (decoded.kind == race_state::InflateOutcome::Kind::Partial) {
    return IngestOutcome{IngestOutcome::Kind::Partial, std::move(decoded.message)};
  }
  return IngestOutcome{};
}

IngestOutcome DelayBuffer::push(KnownUpdate update) {
  IngestOutcome outcome;
  if (auto kind = race_state::compressed_kind(update.topic)) {
    outcome = ingest(update.data, *kind, update.topic);
  } else {
    insert(std::move(update));
  }
  prune(clock_->now());
  return outcome;
}

void DelayBuffer::prune(base::time::UtcDateTime now) {
  const Duration keep = delay_ + delay_window_;
  // Only frames already handed out are dropped, so none is lost unseen.
  while (!frames_.empty() && frames_.front().released &&
         now - frames_.front().frame.timestamp > keep) {
    frames_.pop_front();
    --cursor_;
  }
}

std::vector<const KnownUpdate*> DelayBuffer::release() {
  const base::time::UtcDateTime cutoff = clock_->now() - delay_;
  waiting_ = frames_.empty() || cutoff < frames_.front().frame.timestamp;

  std::vector<const KnownUpdate*> due;
  if (late_ > 0) {
    for (std::size_t i = 0; i < cursor_; ++i) {
      Held& held = frames_[i];
      if (!held.released && held.frame.timestamp <= cutoff) {
        held.released = true;
        --late_;
        due.push_back(&held.frame);
      }
    }
  }
  for (; cursor_ < frames_.size() && frames_[cursor_].frame.timestamp <= cutoff; ++cursor_) {
    frames_[cursor_].released = true;
    due.push_back(&frames_[cursor_].frame);
  }
  return due;
}

void DelayBuffer::set_delay(std::int64_t seconds) {
  delay_ = whole_seconds(seconds);
  prune(clock_->now());
}

}  // namespace data::buffer
