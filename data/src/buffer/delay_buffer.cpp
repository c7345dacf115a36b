#include "data/buffer/delay_buffer.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/setting.hpp"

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

constexpr std::int64_t default_max_held = 256LL * 1024 * 1024;

// What a JSON value takes in memory, estimated from its shape: each value's slot, each
// container's and long string's block with the allocator's share, each object member's tree
// node with its key. It follows what the held value costs rather than the length of its text,
// and walks the value once without writing anything.
std::size_t footprint(const nlohmann::json& root) {
  using json = nlohmann::json;
  constexpr std::size_t block = 16;                               // the allocator's share of a block
  constexpr std::size_t tree_node = 4 * sizeof(void*) + block;    // a map node's links, colour, block
  const auto text = [](const std::string& s) {
    return sizeof(std::string) + (s.capacity() > 15 ? s.capacity() + 1 + block : 0);
  };
  std::size_t bytes = sizeof(json);
  std::vector<const json*> todo{&root};
  while (!todo.empty()) {
    const json& value = *todo.back();
    todo.pop_back();
    switch (value.type()) {
      case json::value_t::object:
        bytes += sizeof(json::object_t) + block;
        for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
          bytes += tree_node + text(key) + sizeof(json);
          todo.push_back(&member);
        }
        break;
      case json::value_t::array: {
        const auto& items = value.get_ref<const json::array_t&>();
        bytes += sizeof(json::array_t) + block + items.capacity() * sizeof(json);
        for (const auto& item : items) todo.push_back(&item);
        break;
      }
      case json::value_t::string:
        bytes += block + text(value.get_ref<const std::string&>());
        break;
      case json::value_t::binary:
        bytes += sizeof(json::binary_t) + 2 * block + value.get_binary().capacity();
        break;
      default:
        break;
    }
  }
  return bytes;
}

SizedFrame sized(KnownUpdate frame) {
  const std::size_t bytes =
      sizeof(KnownUpdate) + frame.data.read([](const nlohmann::json& value) { return footprint(value); });
  return SizedFrame{std::move(frame), bytes};
}

}  // namespace

std::size_t max_held_bytes() {
  const std::int64_t value = base::setting::integer("live_max_buffer", default_max_held);
  return static_cast<std::size_t>(value > 0 ? value : default_max_held);
}

// The sizes are estimated here, off the GUI thread, once per frame.
Decoded decode(KnownUpdate update) {
  Decoded decoded{update.topic, update.timestamp, {}, {}};
  const auto kind = race_state::compressed_kind(update.topic);
  if (!kind) {
    decoded.frames.push_back(sized(std::move(update)));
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
  for (auto& entry : inflated.entries)
    decoded.frames.push_back(sized(KnownUpdate{update.topic, std::move(entry.data), entry.time}));
  if (inflated.kind == race_state::InflateOutcome::Kind::Partial) {
    decoded.outcome = IngestOutcome{IngestOutcome::Kind::Partial, std::move(inflated.message)};
  }
  return decoded;
}

DelayBuffer::DelayBuffer(std::int64_t delay_seconds, std::int64_t window_seconds,
                         const base::time::Clock& clock, std::size_t max_bytes)
    : clock_(&clock),
      delay_(whole_seconds(delay_seconds)),
      delay_window_(whole_seconds(window_seconds)),
      max_bytes_(max_bytes) {}

// An update's arrival less its own time is how far this machine's clock runs ahead of the
// feed's, plus the time the update took to get here, which is never negative. The smallest
// of these on a connection, that of its least-delayed update, is the closest to the clocks'
// own offset: late updates (a slow network, a queue on the way) never move it, and as it only
// falls the feed's clock never steps back within a connection. It starts afresh with each
// connection, which may reach another server; until that one's first update the last
// estimate stands. An update stamped ahead of its server's own clock would pull it down for
// the rest of the connection; the service stamps with its own clock.
void DelayBuffer::measure(UtcDateTime sent, UtcDateTime arrived) {
  const Duration late = arrived - sent;
  if (measured_) {
    offset_ = std::min(offset_, late);
    return;
  }
  note_skew(late);
  offset_ = late;
  measured_ = true;
}

void DelayBuffer::insert(SizedFrame sized) {
  const std::size_t at = race_state::later_than(
      frames_, sized.frame.timestamp, [](const Held& held) -> const auto& { return held.frame.timestamp; });
  bytes_ += sized.bytes;
  frames_.insert(frames_.begin() + static_cast<std::ptrdiff_t>(at),
                 Held{std::move(sized.frame), sized.bytes, connection_, false});
  // A frame behind others already handed out goes out with the next release.
  cursor_ = std::min(cursor_, at);
}

void DelayBuffer::note_skew(Duration late) {
  const Duration apart = late < Duration::zero() ? -late : late;
  if (apart <= Duration::seconds(1)) return;
  CORVANE_INFO(target, "the live feed's times run {:.1f} s {} this machine's clock; the delay counts on the feed's clock",
               double(apart.whole_milliseconds()) / 1000, late > Duration::zero() ? "behind" : "ahead of");
}

IngestOutcome DelayBuffer::push(Decoded update) {
  measure(update.timestamp, clock_->now());
  for (auto& frame : update.frames) insert(std::move(frame));
  prune(now());
  bound();
  return std::move(update.outcome);
}

void DelayBuffer::push_initial(nlohmann::json state) {
  // A newer state holds everything an older one not yet out does, that one's frames included.
  if (pending_) settle_connections(pending_->connection, pending_->connection);
  ++connection_;
  measured_ = false;
  pending_ = Initial{std::move(state), clock_->now(), connection_};
}

void DelayBuffer::settle_connections(std::uint64_t from, std::uint64_t to) {
  for (std::size_t i = cursor_; i < frames_.size(); ++i) {
    Held& held = frames_[i];
    if (held.released || held.connection < from || held.connection > to) continue;
    held.released = true;
    released_bytes_ += held.bytes;
  }
  while (cursor_ < frames_.size() && frames_[cursor_].released) ++cursor_;
}

void DelayBuffer::drop_front() {
  const Held& front = frames_.front();
  bytes_ -= front.bytes;
  if (front.released) released_bytes_ -= front.bytes;
  frames_.pop_front();
  // Every frame before the cursor went out, so a front frame not yet out has it at 0.
  if (cursor_ > 0) --cursor_;
}

void DelayBuffer::prune(UtcDateTime now) {
  const Duration keep = delay_ + delay_window_;
  // Only frames already handed out are dropped, so none is lost unseen.
  while (!frames_.empty() && frames_.front().released && now - frames_.front().frame.timestamp > keep) drop_front();
}

void DelayBuffer::bound() {
  if (bytes_ <= max_bytes_) return;
  if (!bound_noted_) {
    bound_noted_ = true;
    CORVANE_WARN(target,
                 "the live frames held reached the limit of {} bytes (CORVANE_LIVE_MAX_BUFFER); the oldest are "
                 "dropped, those already shown first",
                 max_bytes_);
  }
  while (bytes_ > max_bytes_ && !frames_.empty() && frames_.front().released) drop_front();
  if (bytes_ > max_bytes_ && released_bytes_ > 0) {
    // The front has not gone out, so the cursor is 0: the frames that went out behind it
    // (of connections superseded, or after a frame that waits) go, oldest first.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      Held& held = frames_[i];
      if (held.released && bytes_ > max_bytes_) {
        bytes_ -= held.bytes;
        released_bytes_ -= held.bytes;
        continue;
      }
      if (kept != i) frames_[kept] = std::move(held);
      ++kept;
    }
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(kept), frames_.end());
  }
  // What is left has not gone out: the oldest, next in line, goes first.
  while (bytes_ > max_bytes_ && !frames_.empty()) drop_front();
}

Released DelayBuffer::release() {
  const UtcDateTime cutoff_at = cutoff();
  Released due;
  // The delay counts from its arrival: on this machine's clock or on the feed's, the same span.
  if (pending_ && pending_->arrived <= clock_->now() - delay_) {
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
    released_bytes_ += held.bytes;
    due.frames.push_back(&held.frame);
  }
  while (cursor_ < frames_.size() && frames_[cursor_].released) ++cursor_;
  waiting_ = (shown_ == 0 && pending_) || frames_.empty() || cutoff_at < frames_.front().frame.timestamp;
  return due;
}

void DelayBuffer::set_delay(std::int64_t seconds) {
  delay_ = whole_seconds(seconds);
  prune(now());
}

}  // namespace data::buffer
