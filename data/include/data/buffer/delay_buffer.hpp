#pragma once
// The live source of frames: holds every update until it is `delay` old, then hands it out.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "data/race_state/inflate.hpp"
#include "data/race_state/known_update.hpp"

namespace data::buffer {

using race_state::KnownUpdate;

// What `DelayBuffer::push` did with an update.
struct IngestOutcome {
  enum class Kind {
    Accepted,  // stored (a compressed payload with every entry decoded)
    Partial,   // some entries of a compressed payload were dropped; `message` says how many
    Failed,    // a compressed payload could not be decoded; nothing was stored
  };
  Kind kind = Kind::Accepted;
  std::string message;
  bool operator==(const IngestOutcome&) const = default;
};

class DelayBuffer {
 public:
  // Negative seconds count as 0. `clock` must outlive the buffer.
  DelayBuffer(std::int64_t delay_seconds, std::int64_t window_seconds,
              const base::time::Clock& clock = base::time::system_clock());

  // Stores an update (compressed topics as one frame per decoded entry), then prunes.
  IngestOutcome push(KnownUpdate update);

  // The frames that became due since the last call, in time order; valid until the buffer
  // next changes. Also rewrites `waiting`.
  std::vector<const KnownUpdate*> release();

  // Replaces the delay (negative counts as 0) and prunes.
  void set_delay(std::int64_t seconds);

  base::time::Duration delay() const { return delay_; }
  base::time::Duration delay_window() const { return delay_window_; }
  // True while the buffer is empty or its oldest frame is newer than now minus the delay.
  bool waiting() const { return waiting_; }
  // Frames held, released or not.
  std::size_t size() const { return frames_.size(); }

 private:
  struct Held {
    KnownUpdate frame;
    bool released = false;
  };

  void insert(KnownUpdate frame);
  IngestOutcome ingest(const nlohmann::json& data, race_state::CompressedKind kind,
                       race_state::Topic topic);
  void prune(base::time::UtcDateTime now);

  const base::time::Clock* clock_;
  // Sorted by time; the first `cursor_` have passed the release cursor, though `late_` of
  // them arrived behind it and still wait to be handed out.
  std::deque<Held> frames_;
  base::time::Duration delay_;
  base::time::Duration delay_window_;
  std::size_t cursor_ = 0;
  std::size_t late_ = 0;
  bool waiting_ = true;
};

}  // namespace data::buffer
