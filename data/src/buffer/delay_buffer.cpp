#include "data/buffer/delay_buffer.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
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

std::string multiline_debug(const race_state::KnownUpdate& entry) {
  return fmt::format("InflateEntry {{\n    data: {},\n    time: {},\n}}",
                     entry.data.value().dump(4, ' ', false, nlohmann::json::error_handler_t::replace),
                     base::time::debug_string(entry.timestamp));
}

constexpr std::int64_t default_max_held = 256LL * 1024 * 1024;

// A block of text shared by the frames of one update, with the allocator's share of it and
// of its shared owner.
std::shared_ptr<const std::string> shared_block(std::string text, std::size_t& bytes) {
  auto block = std::make_shared<const std::string>(std::move(text));
  // The allocator hands out blocks in steps of 16 bytes, with 16 of its own before each.
  constexpr std::size_t step = 16;
  const auto allocated = [](std::size_t size) { return (size + step - 1) / step * step + step; };
  bytes = allocated(block->capacity() + 1) + allocated(sizeof(std::string) + 2 * sizeof(void*));
  return block;
}

// Gives the frames of one update their share of the memory they hold: each its own slot,
// and of the block they share an equal part.
void share(std::vector<SizedFrame>& frames, std::size_t block_bytes) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].bytes = sizeof(KnownUpdate) + 3 * sizeof(std::uint64_t) + block_bytes / frames.size() +
                      (i == 0 ? block_bytes % frames.size() : 0);
  }
}

}  // namespace

std::size_t max_held_bytes() {
  const std::int64_t value = base::setting::integer("live_max_buffer", default_max_held);
  return static_cast<std::size_t>(value > 0 ? value : default_max_held);
}

// Each frame is held as compact text: an ordinary update as its value written out, with the
// reader's padding, a compressed one as served, each of its samples inflated again when it is
// applied. The samples are inflated here once, off the GUI thread, for their times and to
// find what fails.
Decoded decode(KnownUpdate update) {
  Decoded decoded{update.topic, update.timestamp, {}, {}};
  const auto kind = race_state::compressed_kind(update.topic);
  std::size_t block_bytes = 0;
  if (!kind) {
    const std::string written_out =
        update.data.read([](const nlohmann::json& value) { return base::json::write(value); });
    const std::size_t size = written_out.size();
    std::string text;
    text.reserve(size + base::json::padding);
    text.append(written_out).append(base::json::padding, ' ');
    auto block = shared_block(std::move(text), block_bytes);
    const std::string_view written = std::string_view(*block).substr(0, size);
    decoded.frames.push_back(SizedFrame{KnownUpdate{update.topic, race_state::FrameData(std::move(block), written),
                                                    update.timestamp},
                                         0});
    share(decoded.frames, block_bytes);
    return decoded;
  }
  std::optional<std::string> served = update.data.read([](const nlohmann::json& value) {
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
  });
  // A payload that is no string fails as the decoder fails it.
  auto inflated = served ? race_state::inflate_times(std::string_view(*served), *kind)
                         : race_state::inflate_times(nlohmann::json(), *kind);
  if (inflated.kind == race_state::InflateOutcome::Kind::Failed) {
    decoded.outcome = IngestOutcome{IngestOutcome::Kind::Failed, std::move(inflated.message)};
    return decoded;
  }
  auto block = shared_block(std::move(*served), block_bytes);
  decoded.frames.reserve(inflated.entries.size());
  for (std::size_t i = 0; i < inflated.entries.size(); ++i) {
    decoded.frames.push_back(SizedFrame{KnownUpdate{
        update.topic, race_state::FrameData(block, *block, *kind, static_cast<std::uint32_t>(i)),
        inflated.entries[i].time}, 0});
  }
  if (!decoded.frames.empty()) {
    CORVANE_TRACE(target, "ingesting {}[0]: {}", update.topic, multiline_debug(decoded.frames.front().frame));
    share(decoded.frames, block_bytes);
  }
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
// feed's, plus the time the update took to get here, which is never negative: the least of a
// second is the closest to the clocks' own offset, and late updates (a slow network, a queue
// on the way) never move it. A stamp far off, or a few, are outvoted by the seconds around
// them, and are released where the estimate puts them; a real step of the server's clock
// takes over once more than half the seconds show it.
void ClockOffset::add(Duration late, UtcDateTime arrived) {
  const bool first = seconds_.empty();
  if (!first && seconds_.back().start <= arrived && arrived - seconds_.back().start < Duration::seconds(1)) {
    seconds_.back().least = std::min(seconds_.back().least, late);
  } else {
    seconds_.push_back(Second{arrived, late});
    if (seconds_.size() > seconds) seconds_.pop_front();
  }
  if (first) {
    value_ = late;
    return;
  }
  std::array<Duration, seconds> least{};
  const std::size_t n = seconds_.size();
  for (std::size_t i = 0; i < n; ++i) least[i] = seconds_[i].least;
  std::sort(least.begin(), least.begin() + static_cast<std::ptrdiff_t>(n));
  // More than half the seconds lie at or below `low`, and at or above `high`.
  const Duration low = least[n / 2];
  const Duration high = least[(n - 1) / 2];
  if (low < value_) {
    value_ = low;
  } else if (high > value_ + Duration::seconds(step_back_seconds)) {
    value_ = high;
  }
}

void ClockOffset::restart() { seconds_.clear(); }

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
  const UtcDateTime arrived = clock_->now();
  const Duration late = arrived - update.timestamp;
  if (!offset_.measured()) note_skew(late);
  offset_.add(late, arrived);
  for (auto& frame : update.frames) insert(std::move(frame));
  prune(now());
  bound();
  return std::move(update.outcome);
}

void DelayBuffer::push_initial(nlohmann::json state) {
  // A newer state holds everything an older one not yet out does, that one's frames included.
  if (pending_) settle_connections(pending_->connection, pending_->connection);
  ++connection_;
  offset_.restart();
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
    CORVANE_INFO(target,
                 "the live frames held reached the limit of {} bytes (CORVANE_LIVE_MAX_BUFFER); the oldest already "
                 "shown are dropped",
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
  if (bytes_ <= max_bytes_) return;
  // What is left has not gone out. The oldest of the connection shown go out with the next
  // release, before their delay has passed, rather than be lost: the board goes on showing
  // the newest state the bound can hold. Those of a connection not shown yet are dropped.
  std::size_t over = bytes_ - max_bytes_;
  std::size_t at = 0;
  for (; at < frames_.size() && over > 0; ++at) {
    const Held& held = frames_[at];
    if (held.connection != shown_) continue;
    over -= std::min(over, held.bytes);
    hurry_ = std::max(hurry_.value_or(held.frame.timestamp), held.frame.timestamp);
  }
  if (!hurry_noted_ && hurry_) {
    hurry_noted_ = true;
    const Duration held_span = frames_.back().frame.timestamp - frames_.front().frame.timestamp;
    CORVANE_WARN(target,
                 "the live frames held reached the limit of {} bytes (CORVANE_LIVE_MAX_BUFFER), which holds about {} s "
                 "of this feed: frames go out before the delay of {} s has passed",
                 max_bytes_, held_span.whole_seconds(), delay_.whole_seconds());
  }
  while (bytes_ > max_bytes_ && !frames_.empty() && frames_.front().connection != shown_) drop_front();
  // Those sent out early still count until they have gone; should no release come between
  // the updates, twice the bound is the most held, the oldest dropped past it.
  while (bytes_ > 2 * max_bytes_ && !frames_.empty()) drop_front();
}

Released DelayBuffer::release() {
  const UtcDateTime cutoff_at = cutoff();
  Released due;
  // The delay counts from its arrival: on this machine's clock or on the feed's, the same span.
  if (pending_ && pending_->arrived <= clock_->now() - delay_) {
    due.initial = std::move(pending_->state);
    shown_ = pending_->connection;
    pending_.reset();
    hurry_.reset();
    // The frames of earlier connections still held are already in the state that went out.
    settle_connections(0, shown_ - 1);
  }
  // Frames the bound could no longer hold went out up to `hurry_`, ahead of the cut-off;
  // those up to it still held go out now, and the board, showing them, does not wait.
  const UtcDateTime due_at = hurry_ ? std::max(cutoff_at, *hurry_) : cutoff_at;
  for (std::size_t i = cursor_; i < frames_.size() && frames_[i].frame.timestamp <= due_at; ++i) {
    Held& held = frames_[i];
    // A frame waits for the initial state of its connection.
    if (held.released || held.connection != shown_) continue;
    held.released = true;
    released_bytes_ += held.bytes;
    due.frames.push_back(&held.frame);
  }
  while (cursor_ < frames_.size() && frames_[cursor_].released) ++cursor_;
  waiting_ = (shown_ == 0 && pending_) || frames_.empty() || due_at < frames_.front().frame.timestamp;
  return due;
}

void DelayBuffer::set_delay(std::int64_t seconds) {
  delay_ = whole_seconds(seconds);
  prune(now());
}

}  // namespace data::buffer
