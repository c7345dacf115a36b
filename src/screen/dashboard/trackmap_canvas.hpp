#pragma once
// The track map canvas: fits the circuit into the canvas, paints the outline, the yellow
// sectors and the cars, and glides every car to its new target. Embed it with
// `trackmap::view<Message>(map)`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/event.hpp"
#include "gui/shell.hpp"
#include "gui/widget.hpp"
#include "gui/widget/canvas.hpp"
#include "src/screen/dashboard/trackmap.hpp"
#include "src/theme.hpp"

namespace corvane::screen::dashboard::trackmap {

// One dot's motion from `from` to `to`, starting at `start`.
struct DotAnimation {
  gui::Point from;
  gui::Point to;
  gui::Clock::time_point start;
  std::chrono::nanoseconds duration{0};  // zero: the dot stands at `to`

  gui::Point at(gui::Clock::time_point now) const;
  bool moving(gui::Clock::time_point now) const;
};

// The animation state of one canvas.
struct TrackMapState {
  std::unordered_map<std::string, DotAnimation> dots;
  // The `targets_version` that `dots` was built from.
  std::uint64_t seen_version = 0;
  // The time of the last redraw request.
  std::optional<gui::Clock::time_point> last_frame;
};

// How circuit coordinates land on a canvas: scaled to keep 40 units from every edge, centred,
// y flipped.
struct Fit {
  float scale = 1;
  float offset_x = 0;
  float offset_y = 0;
  std::int64_t min_x = 0;
  std::int64_t max_y = 0;

  // None for a canvas of 80 units or less in either direction, or an outline of one point.
  static std::optional<Fit> of(const OutlineIndex& index, gui::Size canvas);
  gui::Point outline_point(std::int64_t x, std::int64_t y) const;
  gui::Point car_point(gui::Point position) const;
};

// Rebuilds the dots when the map has new targets; whether another frame is wanted. `clock`
// stands in for the time of an event other than a redraw request before the first frame.
bool update(const TrackMap& map, TrackMapState& state, const gui::Event& event, gui::Clock::time_point clock);

// The outline, yellow-sector and car layers, in painting order, with the dots at `now`.
std::vector<gui::canvas::Geometry> draw_track_map(const TrackMap& map, const TrackMapState& state,
                                                  const theme::Theme& theme, gui::Size size,
                                                  gui::Clock::time_point now);

// The canvas program: a copy of the map (its caches shared with the original) on the clock.
template <class Message>
struct Program {
  using State = TrackMapState;
  TrackMap map;

  gui::canvas::Action<Message> update(State& state, const gui::Event& event, const gui::Rectangle&,
                                      gui::Cursor) const {
    gui::canvas::Action<Message> action;
    action.redraw = trackmap::update(map, state, event, gui::Clock::now());
    return action;
  }
  std::vector<gui::canvas::Geometry> draw(const State& state, gui::Renderer&, const gui::Theme&,
                                          const gui::Rectangle& bounds, gui::Cursor) const {
    return draw_track_map(map, state, theme::CRV, bounds.size(), state.last_frame.value_or(gui::Clock::now()));
  }
};

// The canvas of the "Trackmap" window, filling its space.
template <class Message>
gui::Element<Message> view(const TrackMap& map) {
  return gui::Canvas<Message, Program<Message>>(Program<Message>{map});
}

}  // namespace corvane::screen::dashboard::trackmap
