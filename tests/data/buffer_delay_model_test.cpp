#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/buffer/delay_buffer.hpp"

namespace {

using base::time::Duration;
using base::time::FakeClock;
using base::time::UtcDateTime;
using data::buffer::DelayBuffer;
using data::buffer::decode;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

// The plain reading of the buffer's rules. Every frame belongs to the connection of the
// latest initial state pushed before it (0 before any). The feed's clock is this machine's
// less an offset read from the arrival-less-time of the frames pushed on the current
// connection (this machine's own before the first of them, the previous connection's until
// then): the first sets it; the frames are taken in seconds, each begun by a frame and taking
// those that arrive less than a second after its start, and each second counts its least
// arrival-less-time; of the last 15 seconds, the smallest of their values that more than half
// lie at or below becomes the offset when it is below it, else the largest that more than half
// lie at or above when it is more than 2 s above it. The cut-off is the feed's clock less the
// delay. An initial state is due at the first release
// at least the delay after its arrival, whatever its Heartbeat. A newer initial state
// supersedes one not yet out, which then never goes out and nor do its frames. When one goes
// out, the frames of earlier connections still held never go out. The frames of the
// connection shown go out exactly once, at the first release whose cut-off has reached them,
// in time order with equal times in push order; nothing is shown before the first initial
// state while one is held. Frames settled (out, or never to go out) and older than delay plus
// window on the feed's clock are forgotten. Past `room` frames held, the settled go first,
// oldest first; should that not do, the oldest not settled of the connection shown, as many
// as are over, go out early: every frame of it up to the latest of them goes out with the
// next release whatever the cut-off, and the board does not wait, until the next initial
// state goes out. Then the oldest of other connections go while over `room` and any oldest
// while over twice `room`.
class Reference {
 public:
  explicit Reference(std::int64_t delay, std::int64_t window, std::size_t room)
      : delay_(std::max<std::int64_t>(delay, 0)), window_(std::max<std::int64_t>(window, 0)), room_(room) {}

  void push(int id, UtcDateTime time, UtcDateTime now) {
    const Duration late = now - time;
    arrivals_.push_back({now, late});
    if (arrivals_.size() == 1) {
      offset_ = late;
    } else {
      follow();
    }
    held_.push_back({id, time, next_++, connection_, false});
    std::stable_sort(held_.begin(), held_.end(),
                     [](const Held& a, const Held& b) { return a.time < b.time; });
    prune(now);
    for (auto h = held_.begin(); held_.size() > room_ && h != held_.end();)
      h = h->settled ? held_.erase(h) : h + 1;
    std::size_t over = held_.size() > room_ ? held_.size() - room_ : 0;
    for (const Held& h : held_) {
      if (over == 0) break;
      if (h.connection != shown_) continue;
      hurry_ = hurry_ ? std::max(*hurry_, h.time) : h.time;
      --over;
    }
    while (held_.size() > room_ && held_.front().connection != shown_) held_.erase(held_.begin());
    while (held_.size() > 2 * room_) held_.erase(held_.begin());
  }

  void push_initial(int id, UtcDateTime now) {
    if (initial_) settle([&](const Held& h) { return h.connection == initial_->connection; });
    ++connection_;
    arrivals_.clear();
    initial_ = Initial{id, now, connection_};
  }

  // The initial state that went out, or -1, and the frames.
  std::pair<int, std::vector<int>> release(UtcDateTime now) {
    const UtcDateTime cutoff = this->cutoff(now);
    int initial = -1;
    if (initial_ && initial_->arrived <= now - Duration::seconds(delay_)) {
      initial = initial_->id;
      shown_ = initial_->connection;
      initial_.reset();
      hurry_.reset();
      settle([&](const Held& h) { return h.connection < shown_; });
    }
    const UtcDateTime due = hurry_ ? std::max(cutoff, *hurry_) : cutoff;
    waiting = (shown_ == 0 && initial_) || held_.empty() || due < held_.front().time;
    std::vector<int> out;
    for (auto& h : held_) {
      if (!h.settled && h.connection == shown_ && h.time <= due) {
        h.settled = true;
        out.push_back(h.id);
      }
    }
    return {initial, out};
  }

  void set_delay(std::int64_t seconds, UtcDateTime now) {
    delay_ = std::max<std::int64_t>(seconds, 0);
    prune(now);
  }

  std::size_t size() const { return held_.size(); }
  UtcDateTime cutoff(UtcDateTime now) const { return now - offset_ - Duration::seconds(delay_); }
  bool waiting = true;

 private:
  struct Held {
    int id;
    UtcDateTime time;
    int seq;
    int connection;
    bool settled;
  };
  struct Initial {
    int id;
    UtcDateTime arrived;
    int connection;
  };

  template <class Which>
  void settle(Which which) {
    for (auto& h : held_)
      if (which(h)) h.settled = true;
  }

  // Every second of the connection from its first frame, each frame read once in order.
  void follow() {
    std::vector<std::pair<UtcDateTime, Duration>> seconds;
    for (const auto& [arrived, late] : arrivals_) {
      if (!seconds.empty() && seconds.back().first <= arrived && arrived < seconds.back().first + Duration::seconds(1)) {
        seconds.back().second = std::min(seconds.back().second, late);
      } else {
        seconds.emplace_back(arrived, late);
      }
    }
    if (seconds.size() > 15) seconds.erase(seconds.begin(), seconds.end() - 15);
    const auto more_than_half = [&](auto holds) {
      return 2 * std::size_t(std::count_if(seconds.begin(), seconds.end(), holds)) > seconds.size();
    };
    std::optional<Duration> below, above;
    for (const auto& [start, least] : seconds) {
      const Duration v = least;
      if (v < offset_ && more_than_half([&](const auto& s) { return s.second <= v; }) && (!below || v < *below))
        below = v;
      if (v > offset_ + Duration::seconds(2) && more_than_half([&](const auto& s) { return s.second >= v; }) &&
          (!above || v > *above))
        above = v;
    }
    if (below) {
      offset_ = *below;
    } else if (above) {
      offset_ = *above;
    }
  }

  void prune(UtcDateTime now) {
    const Duration keep = Duration::seconds(delay_) + Duration::seconds(window_);
    while (!held_.empty() && held_.front().settled && now - offset_ - held_.front().time > keep) {
      held_.erase(held_.begin());
    }
  }

  std::int64_t delay_;
  std::int64_t window_;
  std::size_t room_;
  Duration offset_ = Duration::zero();
  std::vector<std::pair<UtcDateTime, Duration>> arrivals_;
  std::optional<UtcDateTime> hurry_;
  int next_ = 0;
  int connection_ = 0;
  int shown_ = 0;
  std::optional<Initial> initial_;
  std::vector<Held> held_;
};

std::pair<int, std::vector<int>> ids(const data::buffer::Released& released) {
  std::vector<int> out;
  for (const auto* f : released.frames) {
    out.push_back(f->data.value().get<int>());
  }
  return {released.initial ? released.initial->at("id").get<int>() : -1, out};
}

TEST(DelayBufferModel, AgreesWithThePlainReadingOverRandomRuns) {
  const UtcDateTime start = *UtcDateTime::from_civil(2024, 7, 7, 14, 0, 0);
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    FakeClock clock(start);
    const int delay = pick(-3, 10);
    const int window = pick(-3, 10);
    // Every frame's value is an id of the same size; room for 20 to 200 of them.
    const std::size_t frame_bytes = decode(KnownUpdate{Topic::TimingData, 0, start}).frames.at(0).bytes;
    const std::size_t room = std::size_t(pick(20, 200));
    DelayBuffer buffer(delay, window, clock, room * frame_bytes);
    Reference reference(delay, window, room);
    int next_id = 0;
    int skew = 0;
    for (int step = 0; step < 400; ++step) {
      const int action = pick(0, 10);
      if (action == 10) {
        // A new connection: its Heartbeat missing, behind, equal, ahead, or an hour ahead.
        json initial{{"id", next_id}};
        if (const int kind = pick(0, 4); kind > 0) {
          const auto heartbeat = clock.now() + Duration::seconds(kind == 4 ? 3600 : (kind - 2) * pick(1, 20));
          initial["Heartbeat"] = {{"Utc", base::time::format_rfc3339(heartbeat, 3)}};
        }
        buffer.push_initial(std::move(initial));
        reference.push_initial(next_id, clock.now());
        skew = std::array{0, 0, 0, 600, -600}[std::size_t(pick(0, 4))];
        ++next_id;
      } else if (action <= 4) {
        // Mostly recent frames, some late and some from the future, many on equal times; now
        // and then a connection whose clock runs ten minutes off.
        // One in twenty is stamped an hour off either way.
        const int outlier = pick(0, 19) == 0 ? std::array{-3600, 3600}[std::size_t(pick(0, 1))] : 0;
        const UtcDateTime time = clock.now() + Duration::milliseconds(pick(-15, 3) * 500) +
                                 Duration::seconds(skew + outlier);
        buffer.push(decode(KnownUpdate{Topic::TimingData, next_id, time}));
        reference.push(next_id, time, clock.now());
        ++next_id;
      } else if (action <= 6) {
        ASSERT_EQ(ids(buffer.release()), reference.release(clock.now()))
            << "seed " << seed << " step " << step;
        ASSERT_EQ(buffer.waiting(), reference.waiting) << "seed " << seed << " step " << step;
        ASSERT_EQ(buffer.cutoff(), reference.cutoff(clock.now())) << "seed " << seed << " step " << step;
      } else if (action == 7) {
        const int seconds = pick(-5, 12);
        buffer.set_delay(seconds);
        reference.set_delay(seconds, clock.now());
      } else {
        // The system clock may also step back.
        clock.advance(Duration::milliseconds(pick(-2, 10) * 250));
      }
      ASSERT_EQ(buffer.size(), reference.size()) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
