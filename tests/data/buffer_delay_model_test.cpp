#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/buffer/delay_buffer.hpp"

namespace {

using base::time::Duration;
using base::time::FakeClock;
using base::time::UtcDateTime;
using data::buffer::DelayBuffer;
using data::race_state::KnownUpdate;
using data::race_state::Topic;

// The plain reading of the buffer's rules: every frame goes out exactly once, at the first
// release whose cut-off has reached it, in time order with equal times in push order; only
// frames already handed out and older than delay plus window are forgotten.
class Reference {
 public:
  explicit Reference(std::int64_t delay, std::int64_t window)
      : delay_(std::max<std::int64_t>(delay, 0)), window_(std::max<std::int64_t>(window, 0)) {}

  void push(int id, UtcDateTime time, UtcDateTime now) {
    held_.push_back({id, time, next_++, false});
    std::stable_sort(held_.begin(), held_.end(),
                     [](const Held& a, const Held& b) { return a.time < b.time; });
    prune(now);
  }

  std::vector<int> release(UtcDateTime now) {
    const UtcDateTime cutoff = now - Duration::seconds(delay_);
    waiting = held_.empty() || cutoff < held_.front().time;
    std::vector<int> out;
    for (auto& h : held_) {
      if (!h.released && h.time <= cutoff) {
        h.released = true;
        out.push_back(h.id);
      }
    }
    return out;
  }

  void set_delay(std::int64_t seconds, UtcDateTime now) {
    delay_ = std::max<std::int64_t>(seconds, 0);
    prune(now);
  }

  std::size_t size() const { return held_.size(); }
  bool waiting = true;

 private:
  struct Held {
    int id;
    UtcDateTime time;
    int seq;
    bool released;
  };

  void prune(UtcDateTime now) {
    const Duration keep = Duration::seconds(delay_) + Duration::seconds(window_);
    while (!held_.empty() && held_.front().released && now - held_.front().time > keep) {
      held_.erase(held_.begin());
    }
  }

  std::int64_t delay_;
  std::int64_t window_;
  int next_ = 0;
  std::vector<Held> held_;
};

std::vector<int> ids(const data::buffer::Released& released) {
  std::vector<int> out;
  for (const auto* f : released.frames) {
    out.push_back(f->data.value().get<int>());
  }
  return out;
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
    DelayBuffer buffer(delay, window, clock);
    Reference reference(delay, window);
    int next_id = 0;
    for (int step = 0; step < 400; ++step) {
      const int action = pick(0, 9);
      if (action <= 4) {
        // Mostly recent frames, some late and some from the future, many on equal times.
        const UtcDateTime time = clock.now() + Duration::milliseconds(pick(-15, 3) * 500);
        buffer.push(KnownUpdate{Topic::TimingData, next_id, time});
        reference.push(next_id, time, clock.now());
        ++next_id;
      } else if (action <= 6) {
        ASSERT_EQ(ids(buffer.release()), reference.release(clock.now()))
            << "seed " << seed << " step " << step;
        ASSERT_EQ(buffer.waiting(), reference.waiting) << "seed " << seed << " step " << step;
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
