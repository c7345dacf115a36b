/*
 * Animates and paints the track map. `update` compares the map's target version with the one a
 * canvas last saw; on a difference it starts a new motion for each car from where its dot is at
 * that moment, and otherwise it asks for frames only while a dot still moves. `draw_track_map`
 * derives one `Fit` from the outline's bounds and the canvas size and uses it for all three
 * layers, so they line up. The outline and sectors go through caches shared by the map's copies,
 * while the cars are drawn on each call from the canvas's own state.
 */
#include "src/screen/dashboard/trackmap_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/log.hpp"
#include "src/font.hpp"

namespace corvane::screen::dashboard::trackmap {

namespace {

constexpr std::string_view TARGET = "corvane::screen::dashboard";

// The space kept free on every side of the circuit.
constexpr float MARGIN = 40;
// A car this far or farther from its new target jumps there.
constexpr float JUMP_DISTANCE = 700;

using Clock = gui::Clock;

// b - a for b >= a, exact whatever the two values.
float span(std::int64_t a, std::int64_t b) {
  // The unsigned subtraction wraps where a signed one could overflow: from -5 to 3 it gives 8.
  // With b below a it would give a huge number, so callers must keep the order.
  return static_cast<float>(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a));
}

float seconds(std::chrono::nanoseconds d) { return std::chrono::duration<float>(d).count(); }

// A start later than `now` counts as no time elapsed, so a dot never runs backwards past its
// origin.
std::chrono::nanoseconds elapsed(const DotAnimation& dot, Clock::time_point now) {
  return std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(now - dot.start));
}

// The motion's length: its distance plus 100 ms; zero (a jump) from the jump distance on.
std::chrono::nanoseconds motion_time(gui::Point from, gui::Point to, bool snap) {
  if (snap) return std::chrono::nanoseconds(0);
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Written as a negation so that a distance that is not a number also jumps. A distance of 350
  // gives 0.5 * 700 + 100 = 450 ms.
  if (!(d < JUMP_DISTANCE)) return std::chrono::nanoseconds(0);
  const float ms = std::min(1.0f, d / JUMP_DISTANCE) * JUMP_DISTANCE + 100;
  return std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<float, std::milli>(ms));
}

gui::Stroke line_stroke(gui::Color color, float width) {
  return gui::Stroke{color, width, gui::LineCap::Round, gui::LineJoin::Miter};
}

// Needs at least one outline point; a `Fit` exists only with an index, and an index is only built
// from a filled outline. The last line back to `first` closes the loop.
void draw_outline(gui::canvas::Frame& frame, const data::track::Data& circuit, const Fit& fit, gui::Color color) {
  const auto& outline = circuit.track;
  const gui::Point first = fit.outline_point(outline.front().x, outline.front().y);
  gui::Path path;
  path.move_to(first);
  for (const auto& dot : outline) path.line_to(fit.outline_point(dot.x, dot.y));
  path.line_to(first);
  frame.stroke(std::move(path), line_stroke(color, 10));
}

// One yellow sector along the outline from its start to its end, wrapping past the last point
// at most once round.
void draw_sector(gui::canvas::Frame& frame, std::uint8_t number, const data::track::Data& circuit,
                 const OutlineIndex& index, const Fit& fit, gui::Color color) {
  // Sector numbers count from 1, so 3 reads entry 2. Zero is mapped to entry 0, as subtracting
  // would wrap to a huge index.
  const std::size_t entry = number == 0 ? 0 : number - 1u;
  if (entry >= circuit.sectors.size()) return;
  const auto& sector = circuit.sectors[entry];
  const auto start = index.points.find({sector.start.x, sector.start.y});
  if (start == index.points.end()) {
    CORVANE_DEBUG(TARGET, "yellow sector {} starts off the circuit outline, not drawn", number);
    return;
  }
  // Checked before any drawing: with the end known to be on the outline, the loop below is sure to
  // meet it and stop there.
  if (!index.points.contains({sector.end.x, sector.end.y})) {
    CORVANE_DEBUG(TARGET, "yellow sector {} ends off the circuit outline, not drawn", number);
    return;
  }
  const auto& outline = circuit.track;
  gui::Path path;
  path.move_to(fit.outline_point(sector.start.x, sector.start.y));
  // The remainder carries the walk past the last point: with 10 points, a start at 8 and an end at
  // 1, it visits 8, 9, 0 and 1.
  for (std::size_t k = 0; k < outline.size(); ++k) {
    const auto& dot = outline[(start->second + k) % outline.size()];
    path.line_to(fit.outline_point(dot.x, dot.y));
    if (dot.x == sector.end.x && dot.y == sector.end.y) break;
  }
  frame.stroke(std::move(path), line_stroke(color, 6));
}

void draw_cars(gui::canvas::Frame& frame, const TrackMap& map, const TrackMapState& state, const Fit& fit,
               Clock::time_point now) {
  for (const std::string& number : map.draw_order) {
    const auto seen = map.visibility.find(number);
    // A car without a visibility entry is drawn as on track; one without a dot has no known place
    // and is skipped.
    const DotVisibility visibility = seen == map.visibility.end() ? DotVisibility::OnTrack : seen->second;
    if (visibility == DotVisibility::Out) continue;
    const auto dot = state.dots.find(number);
    if (dot == state.dots.end()) continue;
    const gui::Point centre = fit.car_point(dot->second.at(now));
    const float radius = visibility == DotVisibility::PitLane ? 4 : 6;
    const auto driver = map.drivers.find(number);
    // A car unknown to the driver table gets a white dot without a label.
    const Driver shown = driver == map.drivers.end() ? Driver{} : driver->second;
    frame.fill(gui::Path::circle(centre, radius), shown.color);
    if (shown.label.empty()) continue;
    // The label stands up and to the right of the dot and moves with its size: 18 units each way
    // for a radius of 6, 16 for a radius of 4.
    frame.fill_text(gui::canvas::Text{
        .content = shown.label,
        .position = {centre.x + radius + 12, centre.y - radius - 12},
        .color = shown.color,
        .size = 16,
        .font = font::BOLD.get(),
        .horizontal = gui::Alignment::Start,
        .vertical = gui::Alignment::Center,
        .line_height = 1.2f,
    });
  }
}

}  // namespace

gui::Point DotAnimation::at(Clock::time_point now) const {
  // Also keeps the division below from dividing by zero.
  if (duration == std::chrono::nanoseconds(0)) return to;
  // The cap holds the dot at `to` once the time is over; halfway through a 450 ms motion, at 225
  // ms, t is 0.5.
  const float t = std::min(1.0f, seconds(elapsed(*this, now)) / seconds(duration));
  return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
}

bool DotAnimation::moving(Clock::time_point now) const {
  return duration != std::chrono::nanoseconds(0) && elapsed(*this, now) < duration;
}

std::optional<Fit> Fit::of(const OutlineIndex& index, gui::Size canvas) {
  const float w = canvas.width - 2 * MARGIN, h = canvas.height - 2 * MARGIN;
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const float dx = span(index.min_x, index.max_x), dy = span(index.min_y, index.max_y);
  if (dx == 0 && dy == 0) return std::nullopt;
  // A zero extent gives an unbounded ratio; the other one decides.
  const float scale = std::min(w / dx, h / dy);
  Fit fit;
  fit.scale = scale;
  fit.offset_x = (w - dx * scale) * 0.5f + MARGIN;
  fit.offset_y = (h - dy * scale) * 0.5f + MARGIN;
  fit.min_x = index.min_x;
  fit.max_y = index.max_y;
  return fit;
}

// Valid only for points within the bounds, as `span` needs; y is measured down from the top bound,
// which flips it.
gui::Point Fit::outline_point(std::int64_t x, std::int64_t y) const {
  return {offset_x + span(min_x, x) * scale, offset_y + span(y, max_y) * scale};
}

// Works in signed floats instead of `span`, since a car may be outside the outline's bounds, where
// the difference is negative.
gui::Point Fit::car_point(gui::Point position) const {
  return {offset_x + (position.x - static_cast<float>(min_x)) * scale,
          offset_y + (static_cast<float>(max_y) - position.y) * scale};
}

bool update(const TrackMap& map, TrackMapState& state, const gui::Event& event, Clock::time_point clock) {
  Clock::time_point now;
  if (const auto* frame = gui::event_as<gui::window::RedrawRequested>(event)) {
    state.last_frame = frame->now;
    now = frame->now;
    // With no new targets a redraw asks for another frame only while a dot is under way, so the
    // canvas comes to rest by itself.
    if (state.seen_version == map.targets_version)
      return std::any_of(state.dots.begin(), state.dots.end(), [&](const auto& d) { return d.second.moving(now); });
  } else {
    // Uses the last frame's time so that a new motion starts from the place where the dot was last
    // drawn, not from where it would be by now.
    now = state.last_frame.value_or(clock);
    if (state.seen_version == map.targets_version) return false;
  }

  std::erase_if(state.dots, [&](const auto& d) { return !map.targets.contains(d.first); });
  for (const auto& [number, target] : map.targets) {
    const auto old = state.dots.find(number);
    // A car seen for the first time starts at its target instead of gliding in from elsewhere; a
    // known car goes on from its place in mid-motion.
    const gui::Point current = old == state.dots.end() ? target : old->second.at(now);
    state.dots.insert_or_assign(number, DotAnimation{current, target, now, motion_time(current, target, map.snap)});
  }
  // Recorded after the rebuild, so the same targets do not restart the motions on the next event.
  state.seen_version = map.targets_version;
  state.last_frame = now;
  return true;
}

std::vector<gui::canvas::Geometry> draw_track_map(const TrackMap& map, const TrackMapState& state,
                                                  const theme::Theme& theme, gui::Size size, Clock::time_point now) {
  const data::track::Data* circuit = map.circuit.get();
  const OutlineIndex* index = map.outline_index.get();
  // Without a circuit, an index or enough room there is no fit, and all three layers come out
  // empty.
  const std::optional<Fit> fit = circuit && index ? Fit::of(*index, size) : std::nullopt;

  auto outline = map.outline_cache->draw(size, [&](gui::canvas::Frame& frame) {
    if (fit) draw_outline(frame, *circuit, *fit, theme.surface);
  });

  auto sectors = map.sectors_cache->draw(size, [&](gui::canvas::Frame& frame) {
    if (!fit || !map.track_status || circuit->sectors.empty()) return;
    // Copied and sorted so that sectors are painted in ascending order; where two meet, the higher
    // number lies on top.
    std::vector<std::uint8_t> yellow(map.track_status->yellow_sectors.begin(), map.track_status->yellow_sectors.end());
    std::sort(yellow.begin(), yellow.end());
    for (std::uint8_t number : yellow) draw_sector(frame, number, *circuit, *index, *fit, theme.yellow);
  });

  gui::canvas::Frame cars;
  if (fit && !state.dots.empty()) draw_cars(cars, map, state, *fit, now);

  return {std::move(outline), std::move(sectors), std::move(cars).into_geometry()};
}

}  // namespace corvane::screen::dashboard::trackmap
