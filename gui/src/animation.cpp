/*
 * Computes an animated value on demand from a start time, with no ticking: progress() turns time
 * into a fraction, ease() clamps and bends it, and value() blends between the two ends. Until go()
 * is called, progress is 0 and the value stays at its starting point.
 */
#include "gui/animation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gui {

float ease(Easing easing, float t) {
  constexpr float pi = std::numbers::pi_v<float>;
  t = std::clamp(t, 0.0f, 1.0f);
  switch (easing) {
    case Easing::Linear: return t;
    case Easing::EaseInSine: return 1 - std::cos(t * pi / 2);
    case Easing::EaseOutSine: return std::sin(t * pi / 2);
    case Easing::EaseInOutSine: return -(std::cos(pi * t) - 1) / 2;
    case Easing::EaseOutCubic: return 1 - std::pow(1 - t, 3.0f);
    case Easing::EaseInOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
  }
  return t;
}

float Animation::progress(Clock::time_point now) const {
  if (!start_) return 0;
  const auto elapsed = now - (*start_ + delay_);
  if (elapsed <= Clock::duration::zero()) return 0;
  if (duration_.count() <= 0) return 1;
  return std::chrono::duration<float>(elapsed) / std::chrono::duration<float>(duration_);
}

void Animation::go(float target, Clock::time_point now) {
  // Must come before the other assignments, because value() reads them. Retargeting a linear run
  // from 0 to 10 at its midpoint therefore starts from 5, without a jump.
  from_ = value(now);
  to_ = target;
  start_ = now;
}

float Animation::value(Clock::time_point now) const {
  return from_ + (to_ - from_) * ease(easing_, progress(now));
}

bool Animation::is_animating(Clock::time_point now) const { return start_ && from_ != to_ && progress(now) < 1; }

}  // namespace gui
