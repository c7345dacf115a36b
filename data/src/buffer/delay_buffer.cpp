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

Decoded decode(KnownUpdate update) {
  Decoded decoded{update.topic, update.timestamp, {}, {}};
  const auto kind = race_state::compressed_kind(update.topic);
  if (!kind) {
    decoded.frames.push_back(std::move(update));
    return decoded;
  }
  auto inflated = update.data.read([&](const nlohmann::json& data) { return race_state::inflate_frames(data, *kind); });
  if (inflated.kind == race_state::InflateOutcome::Kind::Failed) {
    decoded.outcome = IngestOutcome{IngestOutcome::Kind::Failed, std::move(inflated.message)};
    return decoded;
  }
  if (!inflated.entries.empty()) {
    CORVANE_TRACE(target, "ingesting {}[0]: {}", update.topic, multiline_debug(inflated.entries.front()));
  }
  decoded.frames.reserve(inflated.entries.size());
  for (auto& entry : inflated.entries) decoded.frames.push_back(KnownUpdate{update.topic, std::move(entry.data), entry.time});
  if (inflated.kind == race_state::InflateOutcome::Kind::Partial) {
    decoded.outcome = IngestOutcome{IngestOutcome::Kind::Partial, std::move(inflated.message)};
  }
  return decoded;
}

DelayBuffer::DelayBuffer(std::int64_t delay_seconds, std::int64_t window_seconds,
                         const base::time::Clock& clock)
    : clock_(&clock),
      delay_(whole_seconds(delay_seconds)),
      delay_window_(whole_seconds(window_seconds)) {}

void DelayBuffer::insert(KnownUpdate frame) {
  // The held initial state of this connection must not come after any of its frames.
  if (pending_ && pending_->connection == connection_) pending_->at = std::min(pending_->at, frame.timestamp);
  const std::size_t at = race_state::later_than(
      frames_, frame.timestamp, [](const Held& held) -> const auto& { return held.frame.timestamp; });
  frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(at), Held{std::move(frame), connection_, false});
  // A frame behind others already handed out goes out with the next release.
  cursor_ = std::min(cursor_, at);
}

void DelayBuffer::note_skew(UtcDateTime sent, UtcDateTime now) {
  if (skew_noted_) return;
  skew_noted_ = true;
  const Duration ahead = sent - now;
  const Duration apart = ahead < Duration::zero() ? -ahead : ahead;
  if (apart <= Duration::seconds(1)) return;
  CORVANE_INFO(target, "the live feed's times run {:.1f} s {} this machine's clock; the delay counts from them",
               double(apart.whole_milliseconds()) / 1000, ahead < Duration::zero() ? "behind" : "ahead of");
}

IngestOutcome DelayBuffer::push(Decoded update) {
  const UtcDateTime now = clock_->now();
  note_skew(update.timestamp, now);
  for (auto& frame : update.frames) insert(std::move(frame));
  prune(now);
  return std::move(update.outcome);
}

void DelayBuffer::push_initial(nlohmann::json state) {
  const UtcDateTime now = clock_->now();
  const UtcDateTime at = server_time(state, now);
  // A newer state holds everything an older one not yet out does, that one's frames included.
  if (pending_) settle_connections(pending_->connection, pending_->connection);
  ++connection_;
  skew_noted_ = false;
  pending_ = Initial{std::move(state), at, now, connection_};
}

void DelayBuffer::settle_connections(std::uint64_t from, std::uint64_t to) {
  for (std::size_t i = cursor_; i < frames_.size(); ++i)
    if (frames_[i].connection >= from && frames_[i].connection <= to) frames_[i].released = true;
  while (cursor_ < frames_.size() && frames_[cursor_].released) ++cursor_;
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
  const UtcDateTime cutoff_at = cutoff();
  Released due;
  if (pending_ && pending_->at <= cutoff_at && pending_->arrived <= cutoff_at) {
    due.initial = std::move(pending_->state);
    shown_ = pending_->connection;
    pending_.reset();
    // The frames of earlier connections still held are already in the state that went out.
    settle_connections(0, shown_ - 1);
  }
  for (std::size_t i = cursor_; i < frames_.size() && frames_[i].frame.timestamp <= cutoff_at; ++i) {
    Held& held = frames_[i];
    // A frame waits for the initial state of its connection.
    if (held.released || held.connection != shown_) continue;
    held.released = true;
    due.frames.push_back(&held.frame);
  }
  while (cursor_ < frames_.size() && frames_[cursor_].released) ++cursor_;
  waiting_ = (shown_ == 0 && pending_) || frames_.empty() || cutoff_at < frames_.front().frame.timestamp;
  return due;
}

void DelayBuffer::set_delay(std::int64_t seconds) {
  delay_ = whole_seconds(seconds);
  prune(clock_->now());
}

}  // namespace data::buffer
