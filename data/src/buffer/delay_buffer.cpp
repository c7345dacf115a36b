#include "base/log.hpp"
#include "data/buffer/delay_buffer.hpp"

#include <algorithm>

#include <fmt/format.h>


namespace data::buffer {

namespace {

using base::time::Duration;
using base::time::UtcDateTime;

constexpr const char* target = "data::buffer";

Duration whole_seconds(std::int64_t seconds) {
  return Duration::seconds(std::max<std::int64_t>(seconds, 0));
}

std::string multiline_debug(const race_state::InflateEntry& entry) {
  return fmt::format("InflateEntry {{\n    data: {},\n    time: {},\n}}",
                     entry.data.dump(4, ' ', false, nlohmann::json::error_handler_t::replace),
                     base::time::debug_string(entry.time));
}

// The server's time of an initial state: its Heartbeat, or `otherwise` without one.
UtcDateTime server_time(const nlohmann::json& state, UtcDateTime otherwise) {
  if (!state.is_object()) return otherwise;
  const auto beat = state.find("Heartbeat");
  if (beat == state.end() || !beat->is_object()) return otherwise;
  const auto utc = beat->find("Utc");
  if (utc == beat->end() || !utc->is_string()) return otherwise;
  const auto parsed = base::time::parse_rfc3339(utc->get_ref<const std::string&>());
  return parsed ? *parsed : otherwise;
}

}  // namespace

DelayBuffer::DelayBuffer(std::int64_t delay_seconds, std::int64_t window_seconds,
                         const base::time::Clock& clock)
    : clock_(&clock),
      delay_(whole_seconds(delay_seconds)),
      delay_window_(whole_seconds(window_seconds)),
      cutoff_(clock.now() - delay_) {}

void DelayBuffer::insert(KnownUpdate frame) {
  // The held initial state of this connection must not come after any of its frames.
  if (!initials_.empty() && initials_.back().connection == connection_)
    initials_.back().at = std::min(initials_.back().at, frame.timestamp);
  const std::size_t at = race_state::later_than(
      frames_, frame.timestamp, [](const Held& held) -> const auto& { return held.frame.timestamp; });
  frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(at), Held{std::move(frame), connection_, false});
  // A frame behind others already handed out goes out with the next release.
  cursor_ = std::min(cursor_, at);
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

void DelayBuffer::note_skew(const KnownUpdate& update, UtcDateTime now) {
  if (skew_noted_) return;
  skew_noted_ = true;
  const Duration ahead = update.timestamp - now;
  const Duration apart = ahead < Duration::zero() ? -ahead : ahead;
  if (apart <= Duration::seconds(1)) return;
  CORVANE_INFO(target, "the live feed's times run {:.1f} s {} this machine's clock; the delay counts from them",
               double(apart.whole_milliseconds()) / 1000, ahead < Duration::zero() ? "behind" : "ahead of");
}

IngestOutcome DelayBuffer::push(KnownUpdate update) {
  const UtcDateTime now = clock_->now();
  note_skew(update, now);
  IngestOutcome outcome;
  if (auto kind = race_state::compressed_kind(update.topic)) {
    outcome = update.data.read(
        [&](const nlohmann::json& data) { return ingest(data, *kind, update.topic); });
  } else {
    insert(std::move(update));
  }
  prune(now);
  return outcome;
}

void DelayBuffer::push_initial(nlohmann::json state) {
  const UtcDateTime now = clock_->now();
  const UtcDateTime at = server_time(state, now);
  ++connection_;
  skew_noted_ = false;
  initials_.push_back(Initial{std::move(state), at, now, connection_});
}

void DelayBuffer::prune(UtcDateTime now) {
  const Duration keep = delay_ + delay_window_;
  // Only frames already handed out are dropped, so none is lost unseen.
  while (!frames_.empty() && frames_.front().released &&
         now - frames_.front().frame.timestamp > keep) {
    frames_.pop_front();
    --cursor_;
  }
}

Released DelayBuffer::release() {
  cutoff_ = clock_->now() - delay_;
  Released due;
  // Of initial states due together, the latest holds what the others do.
  while (!initials_.empty() && initials_.front().at <= cutoff_ && initials_.front().arrived <= cutoff_) {
    due.initial = std::move(initials_.front().state);
    shown_ = initials_.front().connection;
    initials_.pop_front();
  }
  for (std::size_t i = cursor_; i < frames_.size() && frames_[i].frame.timestamp <= cutoff_; ++i) {
    Held& held = frames_[i];
    // A frame waits for the initial state of its connection.
    if (held.released || held.connection > shown_) continue;
    held.released = true;
    // A frame of an earlier connection is already in the initial state that went out.
    if (held.connection == shown_) due.frames.push_back(&held.frame);
  }
  while (cursor_ < frames_.size() && frames_[cursor_].released) ++cursor_;
  waiting_ = (shown_ == 0 && !initials_.empty()) || frames_.empty() || cutoff_ < frames_.front().frame.timestamp;
  return due;
}

void DelayBuffer::set_delay(std::int64_t seconds) {
  delay_ = whole_seconds(seconds);
  const UtcDateTime now = clock_->now();
  cutoff_ = now - delay_;
  prune(now);
}

}  // namespace data::buffer
