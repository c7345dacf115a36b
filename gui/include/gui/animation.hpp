#pragma once
// A value that moves to a target over a duration along an easing curve.

#include <chrono>
#include <optional>

#include "gui/shell.hpp"

namespace gui {

enum class Easing { Linear, EaseInSine, EaseOutSine, EaseInOutSine, EaseOutCubic, EaseInOutCubic };

// The eased progress for a linear progress t in 0..1.
float ease(Easing easing, float t);

class Animation {
 public:
  explicit Animation(float initial = 0) : from_(initial), to_(initial) {}

  Animation& duration(std::chrono::milliseconds d) { duration_ = d; return *this; }
  Animation& easing(Easing e) { easing_ = e; return *this; }
  Animation& delay(std::chrono::milliseconds d) { delay_ = d; return *this; }

  // Moves towards `target`, starting from the value shown at `now`.
  void go(float target, Clock::time_point now);
  float value(Clock::time_point now) const;
  bool is_animating(Clock::time_point now) const;

 private:
  float progress(Clock::time_point now) const;

  float from_, to_;
  std::optional<Clock::time_point> start_;
  std::chrono::milliseconds duration_{400};
  std::chrono::milliseconds delay_{0};
  Easing easing_ = Easing::Linear;
};

}  // namespace gui
