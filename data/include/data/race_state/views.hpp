#pragma once
// The derived views of the race state, and sets of them that say which a step changed.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace data::race_state {

// A derived view; refresh rebuilds the views in this order, so a view may read one above it.
enum class View : std::uint8_t {
  lines,
  race_control,
  team_radio,
  session,
  car_data,
  positions,
  track_status,
  clock,
  weather,
  // Not a view: the number of views above.
  count,
};

inline constexpr std::size_t view_count = static_cast<std::size_t>(View::count);

// Which derived views a call changed (and, inside the state, which still need a rebuild).
class RaceStateChanges {
 public:
  constexpr RaceStateChanges() = default;
  constexpr RaceStateChanges(std::initializer_list<View> views) {
    for (View view : views) bits_ |= bit(view);
  }

  static constexpr RaceStateChanges all() {
    RaceStateChanges every;
    every.bits_ = static_cast<Bits>((1u << view_count) - 1);
    return every;
  }

  constexpr bool contains(View view) const { return (bits_ & bit(view)) != 0; }

  constexpr RaceStateChanges& operator|=(RaceStateChanges other) {
    bits_ |= other.bits_;
    return *this;
  }
  constexpr bool operator==(const RaceStateChanges&) const = default;

 private:
  using Bits = std::uint16_t;
  static_assert(view_count <= 16, "one bit per view");
  static constexpr Bits bit(View view) { return static_cast<Bits>(1u << static_cast<unsigned>(view)); }

  Bits bits_ = 0;
};

}  // namespace data::race_state
