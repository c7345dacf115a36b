#pragma once
// The live source of frames: holds every update and each connection's initial state until
// they are `delay` old, then hands them out; the one place where this machine's clock meets
// the feed's times.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// A frame with the memory it holds, estimated once where it was decoded.
struct SizedFrame {
  KnownUpdate frame;
  std::size_t bytes = 0;
};

// A live update made ready where it arrived, off the GUI thread: a compressed topic split into
// one frame per decoded entry (none when it failed), any other topic the update itself.
struct Decoded {
  race_state::Topic topic;
  base::time::UtcDateTime timestamp;  // the update's own time, on the feed's clock
  std::vector<SizedFrame> frames;
  IngestOutcome outcome;
};
Decoded decode(KnownUpdate update);

// What became due since the last release: the initial state to start from, when one did,
// then the frames to apply on top of it, in time order.
struct Released {
  std::optional<nlohmann::json> initial;
  std::vector<const KnownUpdate*> frames;
};

// How far this machine's clock runs ahead of the feed's on one connection, read from the
// updates' arrival less their own time so that no few stamps far off can move it.
class ClockOffset {
 public:
  // The updates are taken in seconds of arrival: a second starts with an update and takes
  // those that arrive less than a second after it. Of each second the least arrival less
  // time counts, that of its least-delayed update; of the latest `seconds` of them, more
  // than half must agree before the estimate moves.
  static constexpr std::size_t seconds = 15;
  // A majority that lies behind by more than this many seconds is a step back of the
  // server's clock, and followed; smaller rises are the network's delays, which never move
  // the estimate.
  static constexpr std::int64_t step_back_seconds = 2;

  // Takes one update. The first of a connection sets the estimate; after it the estimate
  // moves forward to the least value that more than half the seconds lie at or below, or back
  // to the greatest that more than half lie at or above, once that is `step_back_seconds` beyond
  // it.
  void add(base::time::Duration late, base::time::UtcDateTime arrived);
  // A new connection, which may reach another server: the estimate stands until its first
  // update.
  void restart();
  base::time::Duration value() const { return value_; }
  bool measured() const { return !seconds_.empty(); }

 private:
  struct Second {
    base::time::UtcDateTime start;  // on this machine's clock
    base::time::Duration least;
  };
  std::deque<Second> seconds_;
  base::time::Duration value_ = base::time::Duration::zero();
};

// The most memory the held frames may take, in bytes: CORVANE_LIVE_MAX_BUFFER.
std::size_t max_held_bytes();

// Times are read on the feed's clock: this machine's clock corrected by how far the feed's
// stamps lie from it on the current connection (see `push`), so the delay set is the delay
// seen whichever of the two clocks is off.
class DelayBuffer {
 public:
  // Negative seconds count as 0. `clock` must outlive the buffer. The held frames take at
  // most `max_bytes`: past it the oldest frames that went out are dropped, and when that is
  // not enough the oldest not yet out go out with the next release, ahead of their time.
  DelayBuffer(std::int64_t delay_seconds, std::int64_t window_seconds,
              const base::time::Clock& clock = base::time::system_clock(),
              std::size_t max_bytes = max_held_bytes());

  // Stores the frames of a decoded update, then prunes; the outcome is the decoder's. The
  // update's own time against its arrival here corrects the clock for its connection.
  IngestOutcome push(Decoded update);

  // Holds the initial state of a new connection; the updates pushed after it belong to that
  // connection. It is due once `delay` has passed since it arrived, and no frame of its
  // connection goes out before it. When it goes out, the frames of earlier connections that
  // are still held are dropped: it already holds them. It also supersedes a held initial
  // state of an earlier connection, whose frames are dropped at once.
  void push_initial(nlohmann::json state);

  // What became due since the last call; the frames stay valid until the buffer next
  // changes. Also rewrites `waiting`.
  Released release();

  // Replaces the delay (negative counts as 0) and prunes.
  void set_delay(std::int64_t seconds);

  base::time::Duration delay() const { return delay_; }
  // Now on the feed's clock less the delay, read afresh: frames with times at or before it are
  // due. The session clock reads it too, so it runs whether or not frames are being released.
  base::time::UtcDateTime cutoff() const { return now() - delay_; }
  // True while nothing is due yet: no initial state has gone out while one is held, or the
  // buffer is empty, or its oldest frame is newer than the cut-off.
  bool waiting() const { return waiting_; }
  // Frames held, released or not, and the memory they take by the buffer's estimate.
  std::size_t size() const { return frames_.size(); }
  std::size_t held_bytes() const { return bytes_; }

 private:
  struct Held {
    KnownUpdate frame;
    std::size_t bytes = 0;
    std::uint64_t connection = 0;
    bool released = false;
  };
  struct Initial {
    nlohmann::json state;
    base::time::UtcDateTime arrived;  // on this machine's clock
    std::uint64_t connection = 0;
  };

  // This machine's clock moved onto the feed's.
  base::time::UtcDateTime now() const { return clock_->now() - offset_.value(); }
  void insert(SizedFrame frame);
  void prune(base::time::UtcDateTime now);
  // Drops frames gone out, oldest first, until the held ones fit `max_bytes_`; past that
  // sends the oldest of the connection shown out early.
  void bound();
  void drop_front();
  // Marks the held frames of connections `from` to `to` as gone out, unseen.
  void settle_connections(std::uint64_t from, std::uint64_t to);
  // Logs, at the first update of each connection, how far the server's times lie from this
  // machine's clock: `late` is the update's arrival less its time.
  void note_skew(base::time::Duration late);

  const base::time::Clock* clock_;
  // Sorted by time; every frame before `cursor_` has gone out.
  std::deque<Held> frames_;
  // The latest connection's initial state while it is not yet due.
  std::optional<Initial> pending_;
  base::time::Duration delay_;
  base::time::Duration delay_window_;
  std::size_t cursor_ = 0;
  // The number of initial states pushed, which numbers the current connection, and the
  // connection whose initial state went out last.
  std::uint64_t connection_ = 0;
  std::uint64_t shown_ = 0;
  // How far this machine's clock lies ahead of the feed's on the current connection.
  ClockOffset offset_;
  // The estimated memory of the held frames, and of those among them that went out.
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::size_t released_bytes_ = 0;
  bool bound_noted_ = false;
  // The latest time up to which frames go out whatever the cut-off, as the bound could not
  // hold them, on the connection shown; and whether that has been told.
  std::optional<base::time::UtcDateTime> hurry_;
  bool hurry_noted_ = false;
  bool waiting_ = true;
};

}  // namespace data::buffer
