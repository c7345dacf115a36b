/*
 * Checks how a track map turns an outline, yellow sectors and car targets into canvas layers, and
 * how car dots move between targets. Drawing gives three layers, in the order outline, sectors,
 * cars, and the tests read them back as commands rather than pixels. The first two are kept in
 * caches on the map, so changed sector data shows only after a clear. Updates take events with
 * chosen times and keep the dots in a state that outlives each call; drawing reads cars from that
 * state, so tests that expect cars update first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "gui/harness.hpp"
#include "gui/paint.hpp"
#include "src/screen/dashboard/trackmap_canvas.hpp"
#include "tests/app/support.hpp"

namespace {

namespace trackmap = corvane::screen::dashboard::trackmap;
namespace race = data::race_state;
using corvane::theme::CRV;
using gui::Clock;
using std::chrono::milliseconds;
using trackmap::DotVisibility;
using trackmap::Driver;
using trackmap::TrackMap;
using trackmap::TrackMapState;

// Differs from a default time point, and tests add to it instead of reading the clock, so each
// position can be worked out exactly.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours(1);
const gui::Size CANVAS{800, 700};

// A map whose outline spans x 0..1000 and y 0..500: it fits an 800 x 700 canvas with scale
// 0.72 and offsets 40 and 170.
std::vector<data::track::Dot> rectangle_outline() {
  // The fourth point lies in the middle of an edge, so the tests also see that points on a
  // straight line are kept.
  return {{0, 0, 0}, {1000, 0, 0}, {1000, 500, 0}, {500, 500, 0}, {0, 500, 0}};
}

// Goes through set_track rather than filling fields by hand, since that is what provides the
// outline index and the sectors the tests rely on.
TrackMap map_with(std::vector<data::track::Dot> outline, std::vector<data::track::Sector> sectors = {}) {
  auto response = std::make_shared<data::track::Response>();
  response->data.track = std::move(outline);
  response->data.sectors = std::move(sectors);
  TrackMap map;
  map.set_track(response);
  return map;
}

// The version has to rise together with the targets, because a new version is what makes update
// look at them.
void set_targets(TrackMap& map, std::unordered_map<std::string, gui::Point> targets) {
  map.targets = std::move(targets);
  ++map.targets_version;
}

gui::Event frame(Clock::time_point at) { return gui::window::Event{gui::window::RedrawRequested{at}}; }
// Stands for any event that is not a frame. It carries no time, so update has to take the time
// from elsewhere.
const gui::Event OTHER = gui::mouse::Event{gui::mouse::CursorLeft{}};

// Collects the points of moves and lines in order. Any other kind of segment fails the test but
// does not stop it, so a curve in an outline or a sector would be reported.
std::vector<gui::Point> points_of(const gui::Path& path) {
  std::vector<gui::Point> out;
  for (const auto& segment : path.segments()) {
    if (const auto* m = std::get_if<gui::Path::MoveTo>(&segment)) out.push_back(m->p);
    else if (const auto* l = std::get_if<gui::Path::LineTo>(&segment)) out.push_back(l->p);
    else ADD_FAILURE() << "unexpected path segment";
  }
  return out;
}

// Looks at the top level only and needs a geometry that is not null. It suits the car layer, whose
// commands are recorded directly; commands inside a cached layer have to be unfolded with painted.
template <class T>
std::vector<T> commands_of(const gui::canvas::Geometry& layer) {
  std::vector<T> out;
  for (const auto& c : *layer)
    if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
  return out;
}

// The drawing commands `draw` makes, with every layer it draws painted out in their place.
std::vector<gui::paint::Command> painted(const std::function<void(gui::Renderer&)>& draw) {
  // Serves text measuring alone, so one pixel is enough; the commands go to the recorder.
  gui::raster::Renderer measurer({1, 1});
  gui::paint::Recorder recorder(measurer);
  draw(recorder);
  std::vector<gui::paint::Command> out;
  for (auto& entry : std::move(recorder).take()) {
    // Entries that draw nothing are dropped, so an empty result means that nothing would appear.
    if (!entry.draws) continue;
    if (const auto* layer = std::get_if<gui::paint::DrawLayer>(&entry.command)) {
      // Runs the layer's own paint function through a fresh recorder, so layers within layers
      // unfold too. The inner commands take the layer's place in the order, but its origin is not
      // added: their points stay in the layer's own coordinates.
      auto inner = painted(layer->layer->paint);
      out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    } else {
      out.push_back(std::move(entry.command));
    }
  }
  return out;
}

std::vector<gui::paint::Command> painted(const gui::canvas::Geometry& geometry) {
  return painted([&](gui::Renderer& r) { gui::canvas::replay(r, geometry, {}); });
}

std::vector<gui::paint::StrokePath> strokes_of(const gui::canvas::Geometry& geometry) {
  // Unfolds layers first, so it finds strokes in cached and uncached geometry alike.
  std::vector<gui::paint::StrokePath> out;
  for (auto& c : painted(geometry))
    if (auto* stroke = std::get_if<gui::paint::StrokePath>(&c)) out.push_back(std::move(*stroke));
  return out;
}

// The layer a cached drawing is kept in: the geometry's only command.
std::shared_ptr<const gui::Layer> cached_layer(const gui::canvas::Geometry& geometry) {
  // Gives null for a missing geometry, for more than one command and for a command that is not a
  // layer. Tests compare the returned pointers: the same one means the cache was reused, another
  // one means a new drawing.
  if (!geometry || geometry->size() != 1) return nullptr;
  const auto* draw = std::get_if<gui::canvas::DrawLayer>(&geometry->front());
  return draw ? draw->layer : nullptr;
}

TEST(TrackMapFit, TableOfCanvasesAndOutlines) {
  struct Case {
    const char* name;
    std::vector<data::track::Dot> outline;
    gui::Size canvas;
    std::optional<std::array<float, 3>> fit;  // scale, offset x, offset y
  };
  // A margin of 40 on each side leaves 720 by 620. The smaller ratio wins: 720 / 1000 = 0.72
  // against 620 / 500 = 1.24, and the drawing is centred, so y starts at (700 - 360) / 2 = 170. An
  // axis without extent drops out: 620 / 100 = 6.2 with x at the middle, 400. At 80 the margins
  // leave nothing, at 81 they leave one unit. Points that differ only in their third number count
  // as one.
  const Case cases[] = {
      {"wide outline", rectangle_outline(), CANVAS, {{0.72f, 40, 170}}},
      {"one x: the height decides", {{5, 0, 0}, {5, 100, 0}}, CANVAS, {{6.2f, 400, 40}}},
      {"one y: the width decides", {{0, 7, 0}, {100, 7, 0}}, CANVAS, {{7.2f, 40, 350}}},
      {"one distinct point", {{5, 5, 0}, {5, 5, 9}}, CANVAS, std::nullopt},
      {"80 wide", rectangle_outline(), {80, 700}, std::nullopt},
      {"80 high", rectangle_outline(), {800, 80}, std::nullopt},
      {"81 square", {{0, 0, 0}, {1, 1, 0}}, {81, 81}, {{1, 40, 40}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index is dereferenced for every row, so even a single distinct point must build one; it
    // is the fit that turns such an outline down.
    const auto fit = trackmap::Fit::of(*trackmap::OutlineIndex::build(c.outline), c.canvas);
    ASSERT_EQ(fit.has_value(), c.fit.has_value());
    if (!fit) continue;
    EXPECT_FLOAT_EQ(fit->scale, (*c.fit)[0]);
    EXPECT_FLOAT_EQ(fit->offset_x, (*c.fit)[1]);
    EXPECT_FLOAT_EQ(fit->offset_y, (*c.fit)[2]);
  }
  const auto fit = *trackmap::Fit::of(*trackmap::OutlineIndex::build(rectangle_outline()), CANVAS);
  // The y axis is flipped: the largest y lands at the top, at 170, and y 0 at 170 + 500 * 0.72 =
  // 530. Cars go through the same mapping, so they stay on the outline.
  EXPECT_EQ(fit.outline_point(0, 500), (gui::Point{40, 170}));
  EXPECT_EQ(fit.outline_point(1000, 0), (gui::Point{760, 530}));
  EXPECT_EQ(fit.car_point({500, 250}), (gui::Point{400, 350}));
}

TEST(TrackMapDraw, OutlineIsOneClosedStrokeCachedPerSize) {
  const TrackMap map = map_with(rectangle_outline());
  const auto layers = trackmap::draw_track_map(map, {}, CRV, CANVAS, T0);
  ASSERT_EQ(layers.size(), 3u);
  const auto outline = cached_layer(layers[0]);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->size, CANVAS);
  const auto strokes = strokes_of(layers[0]);
  ASSERT_EQ(strokes.size(), 1u);
  // Five outline points give seven here: the move and the first line share the first point, and a
  // last line back to it closes the loop.
  EXPECT_EQ(points_of(strokes[0].path),
            (std::vector<gui::Point>{{40, 530}, {40, 530}, {760, 530}, {760, 170}, {400, 170}, {40, 170}, {40, 530}}));
  EXPECT_EQ(strokes[0].stroke.color, CRV.surface);
  EXPECT_EQ(strokes[0].stroke.width, 10);
  EXPECT_EQ(strokes[0].stroke.cap, gui::LineCap::Round);
  EXPECT_EQ(strokes[0].stroke.join, gui::LineJoin::Miter);
  // A map without yellow sectors still gets a cached layer, one that paints nothing, whereas the
  // car layer is a plain geometry without commands.
  ASSERT_TRUE(cached_layer(layers[1]));
  EXPECT_TRUE(painted(layers[1]).empty());
  EXPECT_TRUE(layers[2]->empty());

  // The same size reuses the layer (and so its pixels); a new size draws a new one, which
  // takes the old one's place.
  EXPECT_EQ(cached_layer(trackmap::draw_track_map(map, {}, CRV, CANVAS, T0)[0]), outline);
  const auto resized = trackmap::draw_track_map(map, {}, CRV, {400, 400}, T0)[0];
  ASSERT_TRUE(cached_layer(resized));
  EXPECT_NE(cached_layer(resized), outline);
  EXPECT_EQ(cached_layer(resized)->size, (gui::Size{400, 400}));
  const auto resized_strokes = strokes_of(resized);
  ASSERT_EQ(resized_strokes.size(), 1u);
  // The margins leave 320 of 400, so the scale is 0.32 and the drawing 160 high. It starts at (400
  // - 160) / 2 = 120, which puts y 0 at 280.
  EXPECT_EQ(points_of(resized_strokes[0].path)[0], (gui::Point{40, 280}));
  // The cache holds one size at a time, so going back to the first size draws again. The pointer
  // kept in the test holds the first layer alive, so a new layer cannot turn up at its address.
  EXPECT_NE(cached_layer(trackmap::draw_track_map(map, {}, CRV, CANVAS, T0)[0]), outline);
}

TEST(TrackMapDraw, YellowSectors) {
  // Ten outline points along x, one unit apart, on y 0 and y 10 (so the fit has a height).
  std::vector<data::track::Dot> outline;
  // Points 0 to 4 lie on y 0 and points 5 to 9 on y 10.
  for (std::int64_t x = 0; x < 10; ++x) outline.push_back({x, x < 5 ? 0 : 10, 0});
  auto dot = [&](std::size_t i) { return outline[i]; };
  // A sector is given by its end points, which have to be found on the outline; (100, 100) matches
  // none of them.
  const std::vector<data::track::Sector> sectors{
      {dot(1), dot(3)},                  // 1: forward
      {dot(7), dot(2)},                  // 2: its end lies before its start
      {{100, 100, 0}, dot(4)},           // 3: starts off the outline
      {dot(4), {100, 100, 0}},           // 4: ends off the outline
      {dot(6), dot(6)},                  // 5: one point
  };
  struct Case {
    const char* name;
    std::uint8_t sector;
    std::vector<std::size_t> walk;  // outline indices after the start
  };
  // Sector numbers count from 1, and 0 is taken as 1. The walk begins with the start point itself
  // and includes the end, so sector 2 goes 7, 8, 9, then on from 0 to 2. With equal ends the path
  // is the same point twice. A number past the five sectors draws nothing.
  const Case cases[] = {
      {"zero is the first sector", 0, {1, 2, 3}},
      {"forward", 1, {1, 2, 3}},
      {"wraps once past the last point", 2, {7, 8, 9, 0, 1, 2}},
      {"start off the outline", 3, {}},
      {"end off the outline", 4, {}},
      {"start equals end", 5, {6}},
      {"beyond the list", 6, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a map of its own, because a shared one would answer from the sector cache
    // filled by the row before.
    TrackMap map = map_with(outline, sectors);
    map.track_status = race::TrackStatusView{race::TrackStatusKind::Yellow, {c.sector}};
    // Has to be in place before the draw call, which is what writes the log line.
    base::log::Capture capture;
    const auto layer = trackmap::draw_track_map(map, {}, CRV, CANVAS, T0)[1];
    const auto fit = *trackmap::Fit::of(*map.outline_index, CANVAS);
    ASSERT_TRUE(cached_layer(layer));
    const auto strokes = strokes_of(layer);
    if (c.walk.empty()) {
      EXPECT_TRUE(painted(layer).empty());
      // Only the rows with an end off the outline are checked for the debug message.
      if (c.sector == 3 || c.sector == 4) {
        EXPECT_TRUE(capture.contains(base::log::Level::debug, "corvane::screen::dashboard", "not drawn"));
      }
      continue;
    }
    ASSERT_EQ(strokes.size(), 1u);
    // Mirrors the numbering under test: 0 and 1 both mean index 0.
    const auto& sector = sectors[c.sector == 0 ? 0 : c.sector - 1];
    std::vector<gui::Point> expected{fit.outline_point(sector.start.x, sector.start.y)};
    for (std::size_t i : c.walk) expected.push_back(fit.outline_point(outline[i].x, outline[i].y));
    EXPECT_EQ(points_of(strokes[0].path), expected);
    EXPECT_EQ(strokes[0].stroke.color, CRV.yellow);
    EXPECT_EQ(strokes[0].stroke.width, 6);
    EXPECT_EQ(strokes[0].stroke.cap, gui::LineCap::Round);
  }

  // Two yellow sectors are two paths; the copy's update shows after the layer is cleared.
  TrackMap map = map_with(outline, sectors);
  map.track_status = race::TrackStatusView{race::TrackStatusKind::Yellow, {1, 2}};
  const auto two = trackmap::draw_track_map(map, {}, CRV, CANVAS, T0)[1];
  EXPECT_EQ(strokes_of(two).size(), 2u);
  // Both strokes are everything the layer paints.
  EXPECT_EQ(painted(two).size(), 2u);
  // The status changes but the size does not, so the cache still answers with the two old strokes.
  map.track_status->yellow_sectors = {};
  const auto kept = trackmap::draw_track_map(map, {}, CRV, CANVAS, T0)[1];
  EXPECT_EQ(cached_layer(kept), cached_layer(two));
  EXPECT_EQ(strokes_of(kept).size(), 2u);
  // Whoever changes the yellow sectors has to clear this cache, or the map goes on showing the old
  // ones.
  map.sectors_cache->clear();
  const auto cleared = trackmap::draw_track_map(map, {}, CRV, CANVAS, T0)[1];
  ASSERT_TRUE(cached_layer(cleared));
  EXPECT_NE(cached_layer(cleared), cached_layer(two));
  EXPECT_TRUE(painted(cleared).empty());
}

TEST(TrackMapDraw, CarsWithLabelsInDrawOrder) {
  app_test::load_fonts();
  TrackMap map = map_with(rectangle_outline());
  // Car 3 gets no target although the draw order names it, and 99 gets one although the order
  // leaves it out; neither may be drawn.
  set_targets(map, {{"1", {500, 250}}, {"44", {0, 500}}, {"16", {1000, 0}}, {"4", {0, 0}}, {"99", {10, 10}},
                    {"7", {20, 20}}});
  const gui::Color red{1, 0, 0, 1};
  map.drivers = {{"1", {"VER", red}}, {"44", {"HAM", gui::Color::rgb8(0x27, 0xF4, 0xD2)}}, {"4", {"NOR", red}}};
  map.visibility = {{"44", DotVisibility::PitLane}, {"4", DotVisibility::Out}};
  // 99 has a dot but no driver line; 7 has no visibility entry; 16 has no driver entry.
  map.draw_order = {"16", "4", "44", "7", "3", "1"};
  TrackMapState state;
  // Cars that are new to the state stand at their targets at once, so drawing at T0 gives exact
  // positions.
  trackmap::update(map, state, frame(T0), T0);

  const auto layer = trackmap::draw_track_map(map, state, CRV, CANVAS, T0)[2];
  const auto circles = commands_of<gui::canvas::FillPath>(layer);
  const auto labels = commands_of<gui::canvas::FillText>(layer);
  ASSERT_EQ(circles.size(), 4u);  // 16, 44, 7 and 1; 4 is retired, 3 has no dot, 99 no line
  // Follows the draw order, not the order of the targets. Car 7 at (20, 20) lands at x 40 + 20 *
  // 0.72 = 54.4 and y 170 + 480 * 0.72 = 515.6. Cars without a driver entry are white.
  const std::vector<std::pair<gui::Point, gui::Color>> dots{
      {{760, 530}, gui::white}, {{40, 170}, map.drivers["44"].color}, {{54.4f, 515.6f}, gui::white}, {{400, 350}, red}};
  for (std::size_t i = 0; i < dots.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& segments = circles[i].path.segments();
    ASSERT_FALSE(segments.empty());
    const auto* arc = std::get_if<gui::Path::Arc>(&segments[0]);
    ASSERT_TRUE(arc);
    EXPECT_FLOAT_EQ(arc->center.x, dots[i].first.x);
    EXPECT_FLOAT_EQ(arc->center.y, dots[i].first.y);
    EXPECT_EQ(arc->radius, i == 1 ? 4.0f : 6.0f);  // the pit car is smaller
    EXPECT_EQ(circles[i].background, gui::Background(dots[i].second));
  }

  ASSERT_EQ(labels.size(), 2u);  // cars without a driver entry have no label
  EXPECT_EQ(labels[0].text.content, "HAM");
  // The label sits to the right of the dot and above it, by 12 more than the dot's radius each
  // way: 4 + 12 = 16 in the pit lane, 6 + 12 = 18 on the track.
  EXPECT_EQ(labels[0].text.position, (gui::Point{40 + 16, 170 - 16}));
  EXPECT_EQ(labels[1].text.content, "VER");
  EXPECT_EQ(labels[1].text.position, (gui::Point{400 + 18, 350 - 18}));
  EXPECT_EQ(labels[1].text.color, red);
  EXPECT_EQ(labels[1].text.size, 16);
  EXPECT_EQ(labels[1].text.font, corvane::font::BOLD.get());
  EXPECT_EQ(labels[1].text.horizontal, gui::Alignment::Start);
  EXPECT_EQ(labels[1].text.vertical, gui::Alignment::Center);
  EXPECT_EQ(labels[1].text.line_height, 1.2f);
}

TEST(TrackMapDraw, NothingWithoutAUsableFit) {
  struct Case {
    const char* name;
    std::vector<data::track::Dot> outline;
    gui::Size canvas;
  };
  const Case cases[] = {
      {"one distinct point", {{5, 5, 0}, {5, 5, 1}}, CANVAS},
      {"narrow canvas", rectangle_outline(), {80, 700}},
      {"low canvas", rectangle_outline(), {800, 40}},
      {"no outline", {}, CANVAS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row also has a yellow sector and a car, so an empty result comes from the missing fit
    // and not from a lack of things to draw.
    TrackMap map = map_with(c.outline, {{{5, 5, 0}, {5, 5, 0}}});
    map.track_status = race::TrackStatusView{race::TrackStatusKind::Yellow, {1}};
    set_targets(map, {{"1", {5, 5}}});
    map.draw_order = {"1"};
    TrackMapState state;
    trackmap::update(map, state, frame(T0), T0);
    // Goes through all three layers, so none of them may draw on its own without a fit.
    for (const auto& layer : trackmap::draw_track_map(map, state, CRV, c.canvas, T0))
      EXPECT_TRUE(painted(layer).empty());
  }
  // Cars without a circuit are not drawn either.
  TrackMap map;
  // This map never had a track set, which differs from the row above, where an empty one was set.
  set_targets(map, {{"1", {5, 5}}});
  map.draw_order = {"1"};
  TrackMapState state;
  trackmap::update(map, state, frame(T0), T0);
  for (const auto& layer : trackmap::draw_track_map(map, state, CRV, CANVAS, T0)) EXPECT_TRUE(painted(layer).empty());
}

TEST(TrackMapAnimation, DotsGlideToTheirTargets) {
  TrackMap map;
  TrackMapState state;
  EXPECT_FALSE(trackmap::update(map, state, frame(T0), T0));  // nothing yet: no frames

  set_targets(map, {{"1", {0, 0}}, {"2", {100, 100}}});
  // Any event picks up a new version; before the first frame the clock stands in.
  EXPECT_TRUE(trackmap::update(map, state, OTHER, T0));
  EXPECT_EQ(state.dots.at("1").from, state.dots.at("1").to);  // a new car stands at its target
  // With no frame seen yet, the clock passed in becomes the time of the last frame.
  EXPECT_EQ(state.last_frame, T0);

  set_targets(map, {{"1", {350, 0}}, {"2", {100 + 420, 100 + 560}}});  // 350 and 700 units away
  EXPECT_TRUE(trackmap::update(map, state, frame(T0 + milliseconds(100)), T0));
  const auto& one = state.dots.at("1");
  // A move lasts 100 ms plus one millisecond per unit: 350 units take 450 ms. The car that is 700
  // units away is moved at once instead.
  EXPECT_EQ(one.duration, milliseconds(450));
  EXPECT_EQ(state.dots.at("2").duration, milliseconds(0));  // jumps
  EXPECT_EQ(state.dots.at("2").at(T0), (gui::Point{520, 660}));
  // The motion began with the frame at 100 ms, so 225 ms later it is halfway in time and, at
  // constant speed, halfway along.
  EXPECT_EQ(one.at(T0 + milliseconds(100 + 225)), (gui::Point{175, 0}));

  // Frames keep coming while a dot moves, and stop once it has arrived.
  EXPECT_TRUE(trackmap::update(map, state, frame(T0 + milliseconds(500)), T0));
  // An event that is neither a frame nor brings a new version asks for nothing, even though the
  // dot is still moving.
  EXPECT_FALSE(trackmap::update(map, state, OTHER, T0));
  // The motion ends at 100 + 450 = 550 ms, and a frame at exactly that time already counts as
  // arrived.
  EXPECT_FALSE(trackmap::update(map, state, frame(T0 + milliseconds(550)), T0));
  EXPECT_EQ(one.at(T0 + milliseconds(550)), (gui::Point{350, 0}));
  EXPECT_FALSE(trackmap::update(map, state, frame(T0 + milliseconds(600)), T0));

  // A car that stays put waits 100 ms at its place; a car that leaves the targets goes.
  set_targets(map, {{"1", {350, 0}}});
  // The new version starts a motion even over no distance, so frames are asked for again; its
  // length is the bare 100 ms.
  EXPECT_TRUE(trackmap::update(map, state, frame(T0 + milliseconds(700)), T0));
  EXPECT_EQ(state.dots.size(), 1u);
  EXPECT_EQ(state.dots.at("1").duration, milliseconds(100));
  EXPECT_EQ(state.dots.at("1").at(T0 + milliseconds(750)), (gui::Point{350, 0}));
}

TEST(TrackMapAnimation, RetargetStartsFromTheMovedPosition) {
  TrackMap map;
  TrackMapState state;
  set_targets(map, {{"1", {0, 0}}});
  trackmap::update(map, state, frame(T0), T0);
  set_targets(map, {{"1", {300, 0}}});  // 400 ms
  trackmap::update(map, state, frame(T0), T0);

  // Halfway through, the new motion starts where the dot stands, 150 units along.
  set_targets(map, {{"1", {300, 400}}});
  // A copy takes the mid-motion path, which leaves the original state at T0 for the second half of
  // the test.
  TrackMapState moved = state;
  trackmap::update(map, moved, frame(T0 + milliseconds(200)), T0);
  const auto& dot = moved.dots.at("1");
  EXPECT_EQ(dot.from, (gui::Point{150, 0}));
  EXPECT_EQ(dot.start, T0 + milliseconds(200));
  // From (150, 0) to (300, 400) is about 427.2 units: 527.2 ms.
  EXPECT_NEAR((std::chrono::duration<double, std::milli>(dot.duration).count()), 527.2, 0.1);

  // Another event takes the new version at the last frame's time, not the clock's.
  trackmap::update(map, state, OTHER, T0 + std::chrono::hours(5));
  EXPECT_EQ(state.dots.at("1").from, (gui::Point{0, 0}));
  // The last frame was at T0, where the dot had not moved yet, so it starts from (0, 0) although
  // the clock is five hours ahead.
  EXPECT_EQ(state.dots.at("1").start, T0);
}

TEST(TrackMapAnimation, EveryCarJumpsAfterASeek) {
  TrackMap map;
  TrackMapState state;
  set_targets(map, {{"1", {0, 0}}, {"2", {10, 10}}});
  trackmap::update(map, state, frame(T0), T0);
  // Without this flag car 2 would glide its 390 units in 490 ms.
  map.snap = true;
  set_targets(map, {{"1", {5, 0}}, {"2", {400, 10}}});
  // A jump still asks for one more frame; the one after it finds every car in place and stops.
  EXPECT_TRUE(trackmap::update(map, state, frame(T0 + milliseconds(100)), T0));
  for (const auto& [number, dot] : state.dots) {
    EXPECT_EQ(dot.duration, milliseconds(0)) << number;
    // With no duration the dot is at its target for any time asked, even one before the jump.
    EXPECT_EQ(dot.at(T0), dot.to);
  }
  EXPECT_FALSE(trackmap::update(map, state, frame(T0 + milliseconds(116)), T0));
}

TEST(TrackMapCanvas, AsksForFramesOnlyWhileCarsMove) {
  app_test::load_fonts();
  TrackMap map = map_with(rectangle_outline());
  map.draw_order = {"1"};
  map.drivers = {{"1", {"VER", gui::white}}};
  gui::Harness<int> h(CANVAS);
  // Builds a new view from the map each time, as an application does after a change. The harness
  // carries the dots over, so the second target below is reached by gliding.
  auto show = [&] { h.show(trackmap::view<int>(map)); };
  show();
  h.frame(T0);
  // With no targets there is nothing to animate, so the first frame asks for no other.
  EXPECT_FALSE(h.take_redraw_request());

  set_targets(map, {{"1", {0, 0}}});
  show();
  h.frame(T0);
  EXPECT_TRUE(h.take_redraw_request());
  set_targets(map, {{"1", {100, 0}}});
  show();
  h.frame(T0 + milliseconds(16));
  EXPECT_TRUE(h.take_redraw_request());
  h.frame(T0 + milliseconds(100));
  EXPECT_TRUE(h.take_redraw_request());
  // The move of 100 units takes 200 ms from the frame at 16 ms, so it is over at 216 and the
  // requests stop.
  h.frame(T0 + milliseconds(216));
  EXPECT_FALSE(h.take_redraw_request());
  const auto png = h.png();
  // A PNG starts with an eight-byte signature, so this asks for more than the bare header.
  EXPECT_GT(png.size(), 8u);
  // The canvas filled the dashboard's own caches: the outline is not drawn again.
  bool drawn = false;
  (void)map.outline_cache->draw(CANVAS, [&](gui::canvas::Frame&) { drawn = true; });
  // The cache runs the callback only when it holds no drawing of that size, so an untouched flag
  // shows that the view filled the map's cache and not one of its own.
  EXPECT_FALSE(drawn);
}

}  // namespace
