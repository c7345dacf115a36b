/*
 * Feeds small race states built from JSON to a TrackMap and checks which of its members each
 * refresh rewrites. The helpers shape the input: timing topics and car positions become a restored
 * RaceState, and a list of outline points becomes a shared response. What a refresh may touch
 * depends on the set of changed views passed with the state, so several tests hand over a state
 * that holds more news than its flags admit. The circuit tests cover the outline's index and the
 * kept drawings that a new circuit has to drop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "src/screen/dashboard/trackmap.hpp"

namespace {

namespace race = data::race_state;
using corvane::screen::dashboard::trackmap::DotVisibility;
using corvane::screen::dashboard::trackmap::Driver;
using corvane::screen::dashboard::trackmap::OutlineIndex;
using corvane::screen::dashboard::trackmap::TrackMap;
using nlohmann::json;

// Goes through a snapshot and restore, so a test sets the raw topics and positions outright
// instead of replaying updates. Positions left out mean an empty map.
race::RaceState race_with(json raw, race::PositionMap positions = {}) {
  race::RaceStateSnapshot snapshot;
  snapshot.raw = std::move(raw);
  snapshot.car_positions = std::move(positions);
  return race::RaceState::restore(snapshot);
}

// Timing topics that give every driver of `drivers` a line at the given position.
struct LineSpec {
  std::string number;
  // Text in the topic, but ranked as a number: the draw order test expects "20" ahead of "4",
  // which a text comparison would reverse.
  std::string position;
  json timing = json::object();  // extra TimingData members ("InPit", "Retired", ...)
};
// Each number becomes a key in four topics, so "44" gets a timing line and the label "T44". The
// JSON objects sort their keys as text, which puts "10" before "4" whatever the order of the list;
// the tie in the draw order test relies on this.
json timing_raw(const std::vector<LineSpec>& lines) {
  json raw;
  for (const auto& l : lines) {
    raw["DriverList"][l.number] = {{"Tla", "T" + l.number}, {"TeamColour", "3671C6"}};
    raw["TimingAppData"]["Lines"][l.number] = json::object();
    // The extra members go in first, so the position and sectors set below win over members of the
    // same name.
    json timing = l.timing;
    timing["Position"] = l.position;
    timing["Sectors"] = json::array({json::object(), json::object(), json::object()});
    raw["TimingData"]["Lines"][l.number] = timing;
    raw["TimingStats"]["Lines"][l.number] = {{"BestSectors", json::array({json::object(), json::object(), json::object()})}};
  }
  return raw;
}

race::F1CarPosition at(std::int64_t x, std::int64_t y) { return {"OnTrack", x, y, 0}; }

// Fills only the outline. An empty list still makes a response with a circuit, which differs from
// passing a null response.
data::track::SharedResponse circuit(std::vector<data::track::Dot> outline) {
  auto response = std::make_shared<data::track::Response>();
  response->data.track = std::move(outline);
  return response;
}

TEST(TrackMapRefresh, PositionsOnlyRebuildsTargetsAndLeavesTheRest) {
  TrackMap map;
  map.refresh(race_with(timing_raw({{"1", "1"}, {"44", "2"}}), {{"1", at(1, 2)}, {"44", at(3, 4)}}),
              race::RaceStateChanges::all());
  // Copies rather than references, so they keep the values from before the second refresh.
  const auto drivers = map.drivers;
  const auto visibility = map.visibility;
  const auto order = map.draw_order;
  const auto version = map.targets_version;

  // The driver list changed too, but only the positions flag is set.
  json raw = timing_raw({{"1", "2"}, {"44", "1"}, {"16", "3"}});
  map.refresh(race_with(raw, {{"44", at(-1234, 16777217)}, {"16", at(0, 0)}}), {race::View::positions});

  EXPECT_EQ(map.targets_version, version + 1);
  ASSERT_EQ(map.targets.size(), 2u);  // car 1 left the positions
  // The coordinates are narrowed to float without scaling. 16777217 is 2^24 + 1, the first whole
  // number a float cannot hold, and it rounds to 16777216.
  EXPECT_EQ(map.targets.at("44"), (gui::Point{-1234.0f, 16777216.0f}));
  EXPECT_EQ(map.drivers, drivers);
  EXPECT_EQ(map.visibility, visibility);
  EXPECT_EQ(map.draw_order, order);

  // This state has no positions at all, yet without the positions flag the targets count as
  // unchanged and the version stays.
  map.refresh(race_with(raw), {race::View::lines});
  EXPECT_EQ(map.targets_version, version + 1);
}

// snap_next is the request and snap the result. The first rebuild of the targets turns one into
// the other, and the next rebuild finds no request left and switches snap off.
TEST(TrackMapRefresh, SnapHoldsForTheFirstRebuildAfterASeek) {
  TrackMap map;
  const auto state = race_with(json::object(), {{"1", at(0, 0)}});
  map.snap_next = true;
  map.refresh(state, {race::View::lines});  // not a rebuild of the targets
  EXPECT_FALSE(map.snap);
  EXPECT_TRUE(map.snap_next);
  map.refresh(state, {race::View::positions});
  EXPECT_TRUE(map.snap);
  EXPECT_FALSE(map.snap_next);
  map.refresh(state, {race::View::positions});
  EXPECT_FALSE(map.snap);
}

TEST(TrackMapRefresh, TrackStatusCopyClearsOnlyTheSectorLayer) {
  TrackMap map;
  // Has to come before the layers are first drawn, because setting a circuit clears both of them.
  map.set_track(circuit({{0, 0, 0}, {10, 10, 0}}));
  // Every draw uses this one size, so a change of size cannot be the reason for a new drawing.
  const gui::Size size{800, 700};
  // A kept layer comes back from the next draw as it was; a cleared one is drawn anew.
  const auto nothing = [](gui::canvas::Frame&) {};
  const gui::canvas::Geometry outline = map.outline_cache->draw(size, nothing);
  const gui::canvas::Geometry sectors = map.sectors_cache->draw(size, nothing);

  // No status code: the view is absent, and nothing changes.
  map.refresh(race_with({{"TrackStatus", {{"Message", "AllClear"}}}}), {race::View::track_status});
  EXPECT_FALSE(map.track_status);
  EXPECT_EQ(map.sectors_cache->draw(size, nothing), sectors);

  const auto yellow = race_with({{"TrackStatus", {{"Status", "2"}}}});
  // The state now carries a status, but the flags name only the lines, so it is not taken over.
  map.refresh(yellow, {race::View::lines});
  EXPECT_FALSE(map.track_status);

  map.refresh(yellow, {race::View::track_status});
  ASSERT_TRUE(map.track_status);
  EXPECT_EQ(map.track_status->kind, race::TrackStatusKind::Yellow);
  EXPECT_NE(map.sectors_cache->draw(size, nothing), sectors);
  EXPECT_EQ(map.outline_cache->draw(size, nothing), outline);
}

TEST(TrackMapRefresh, DriverTable) {
  // A colour is read as pairs of hex digits, each divided by 255: 2A is 42, which gives about
  // 0.165. A fourth pair is the alpha, so the 80 of car 9 gives 128 / 255, about 0.5.
  const gui::Color blue{0x2A / 255.0f, 0x7F / 255.0f, 0xC4 / 255.0f, 1};
  const Driver safety_car{"SC", gui::Color::rgb8(185, 15, 9)};
  TrackMap map;
  // Malformed entries still produce a driver. Car 5 is not an object and car 6 has a number for
  // its Tla, so both get an empty label; car 8 keeps its label, but a colour given as a number is
  // not read.
  map.refresh(race_with({{"DriverList",
                          {{"1", {{"Tla", "ABC"}, {"TeamColour", "2A7FC4"}}},
                           {"241", {{"Tla", "MAY"}, {"TeamColour", "FFFFFF"}}},
                           {"5", 7},
                           {"6", {{"Tla", 6}, {"TeamColour", "#2A7FC4"}}},
                           {"7", {{"Tla", "ZZZ"}, {"TeamColour", "not a colour"}}},
                           {"8", {{"Tla", "NOC"}, {"TeamColour", 0x2A7FC4}}},
                           {"9", {{"Tla", "HLF"}, {"TeamColour", "2A7FC480"}}}}}}),
              {race::View::lines});
  // The three safety car numbers are fixed entries. They override the list, so 241 does not show
  // as "MAY" in white, and 242 and 243 appear although the list lacks them.
  const std::unordered_map<std::string, Driver> expected{
      {"1", {"ABC", blue}},
      {"5", {"", gui::white}},
      // Unreadable colours, "#" ones included, give white rather than an invisible car.
      {"6", {"", gui::white}},
      {"7", {"ZZZ", gui::white}},
      {"8", {"NOC", gui::white}},
      {"9", {"HLF", blue.with_alpha(0x80 / 255.0f)}},
      {"241", safety_car},
      {"242", safety_car},
      {"243", safety_car},
  };
  EXPECT_EQ(map.drivers, expected);

  // A list that is null or an array counts as empty: the drivers of the refresh before are dropped
  // and the fixed entries remain.
  for (const json& list : {json(nullptr), json::array({1, 2})}) {
    map.refresh(race_with({{"DriverList", list}}), {race::View::lines});
    EXPECT_EQ(map.drivers, (std::unordered_map<std::string, Driver>{
                               {"241", safety_car}, {"242", safety_car}, {"243", safety_car}}));
  }
}

TEST(TrackMapRefresh, VisibilityAndDrawOrder) {
  TrackMap map;
  map.refresh(race_with(timing_raw({{"1", "1"},
                                    {"2", "2", {{"InPit", true}}},
                                    {"20", "20", {{"PitOut", true}}},
                                    {"4", "3", {{"Retired", true}}},
                                    {"10", "3"}})),
              {race::View::lines});
  // Highest position first; the two in third place keep the lines' order ("10" before "4").
  EXPECT_EQ(map.draw_order, (std::vector<std::string>{"20", "10", "4", "2", "1"}));
  // InPit and PitOut both lead to PitLane. A retired car is marked Out but keeps its place in the
  // draw order.
  EXPECT_EQ(map.visibility, (std::unordered_map<std::string, DotVisibility>{{"1", DotVisibility::OnTrack},
                                                                            {"2", DotVisibility::PitLane},
                                                                            {"20", DotVisibility::PitLane},
                                                                            {"4", DotVisibility::Out},
                                                                            {"10", DotVisibility::OnTrack}}));

  // Without driver lines the drawing order and visibility stay; the table follows the list.
  map.refresh(race_with({{"DriverList", {{"1", {{"Tla", "NEW"}}}}}}), {race::View::lines});
  EXPECT_EQ(map.draw_order.size(), 5u);
  EXPECT_EQ(map.visibility.size(), 5u);
  EXPECT_EQ(map.drivers.at("1").label, "NEW");
}

TEST(TrackMapCircuit, OutlineIndexKeepsTheFirstOccurrenceAndTheBounds) {
  // The first and third points differ only in their last member, so the key is x and y alone and
  // index 0 stands. Indices refer to the original outline: the last point is 3 although the map
  // holds three points.
  const auto index = OutlineIndex::build({{5, -3, 1}, {-7, 9, 2}, {5, -3, 3}, {12, 0, 4}});
  ASSERT_TRUE(index);
  EXPECT_EQ(index->points.size(), 3u);
  EXPECT_EQ(index->points.at({5, -3}), 0u);
  EXPECT_EQ(index->points.at({12, 0}), 3u);
  EXPECT_EQ((std::vector<std::int64_t>{index->min_x, index->max_x, index->min_y, index->max_y}),
            (std::vector<std::int64_t>{-7, 12, -3, 9}));
  // No points means no bounds, so there is no index to return.
  EXPECT_FALSE(OutlineIndex::build({}));
}

TEST(TrackMapCircuit, SetTrackStoresEveryResponseAndClearsBothLayers) {
  TrackMap map;
  const gui::Size size{400, 400};
  const auto nothing = [](gui::canvas::Frame&) {};
  const gui::canvas::Geometry outline = map.outline_cache->draw(size, nothing);
  const gui::canvas::Geometry sectors = map.sectors_cache->draw(size, nothing);

  // The message that carried it still holds the response: it is stored all the same.
  const auto response = circuit({{0, 0, 0}, {100, 50, 0}});
  map.set_track(response);
  ASSERT_TRUE(map.circuit);
  // The same address shows that the circuit is the response's own data, not a copy of it.
  EXPECT_EQ(map.circuit.get(), &response->data);
  ASSERT_TRUE(map.outline_index);
  EXPECT_EQ(map.outline_index->max_x, 100);
  EXPECT_NE(map.outline_cache->draw(size, nothing), outline);
  EXPECT_NE(map.sectors_cache->draw(size, nothing), sectors);

  // An outline without points replaces the circuit but leaves no index, so having a circuit does
  // not imply having an index.
  map.set_track(circuit({}));
  EXPECT_TRUE(map.circuit);
  EXPECT_FALSE(map.outline_index);

  // The capture must exist before the call that logs. A null response only warns, and the circuit
  // set before it stays.
  base::log::Capture capture;
  map.set_track(nullptr);
  EXPECT_TRUE(map.circuit);
  EXPECT_TRUE(capture.contains(base::log::Level::warn, "corvane::screen::dashboard", "track response without a circuit"));
}

}  // namespace
