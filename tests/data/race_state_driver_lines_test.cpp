/*
 * Checks how driver_lines_view joins the driver list with the timing, tyre and best-time topics
 * into one line per driver, sorted by position. Most tests start from the complete state built by
 * one_driver, change one part of it, directly or through edited, and look at what the view makes
 * of it. They separate three outcomes: no view at all, a view without the driver, and a line with
 * some fields left empty. Single time values are also tested directly through current_time and
 * best_time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "data/race_state/driver_lines.hpp"

namespace {

using namespace data::race_state;
using nlohmann::json;
using Kind = TimingValue::Kind;

// A merged state with one complete driver, keyed `key`.
json one_driver(const std::string& key = "1") {
  // The same key is used in all four topics, because a driver's parts are matched by it.
  json raw = json::parse(R"({
    "DriverList":{},
    "TimingAppData":{"Lines":{}},
    "TimingData":{"Lines":{}},
    "TimingStats":{"Lines":{}}})");
  raw["DriverList"][key] = {{"Tla", "VER"}, {"TeamColour", "3671C6"}};
  // Numbers and flags arrive in mixed types on purpose: GridPos is text, TotalLaps a number, and
  // New is text in three stints and a boolean in one.
  raw["TimingAppData"]["Lines"][key] = json::parse(R"({"GridPos":"2","Stints":[
    {"Compound":"SOFT","TotalLaps":5,"New":"true"},
    {"Compound":"MEDIUM","TotalLaps":3,"New":false},
    {"Compound":"HARD","TotalLaps":300,"New":"true"},
    {"Compound":"HARD","TotalLaps":12,"New":"false"}]})");
  // The segments mix known codes, an unlisted code, an element without a status and a negative
  // one. The second sector has an empty value, and a fourth sector follows the three that the test
  // compares.
  raw["TimingData"]["Lines"][key] = json::parse(R"({"Position":"1",
    "IntervalToPositionAhead":{"Value":""},"GapToLeader":"",
    "LastLapTime":{"Value":"1:31.456","OverallFastest":false,"PersonalFastest":true},
    "Sectors":[
      {"Value":"30.1","OverallFastest":true,"Segments":[{"Status":2049},{"Status":0},{},{"Status":2064},{"Status":-1}]},
      {"Value":"","PersonalFastest":false,"Segments":[]},
      {"Value":"31.0"},
      {"Value":"99.9"}],
    "InPit":false,"PitOut":"true","Retired":true})");
  // Position 1 marks a best time as the fastest overall. The second and third sectors are both
  // empty and differ only in that position.
  raw["TimingStats"]["Lines"][key] = json::parse(R"({
    "PersonalBestLapTime":{"Value":"1:30.999","Position":1},
    "BestSectors":[{"Value":"29.9","Position":3},{"Value":"","Position":1},{"Value":""}]})");
  return raw;
}

// `one_driver` with the member at `pointer` set to `value`, or removed for null.
json edited(const char* at, const json& value) {
  // Tokens of the path select object keys or array places as needed: in
  // /TimingData/Lines/1/Sectors/0 the 1 is a driver's key and the 0 an index.
  json raw = one_driver();
  json::json_pointer pointer(at);
  if (value.is_null()) {
    // Removal is by key, so a null value works only for members of objects; erasing by key from an
    // array throws. It also means that this helper cannot set a member to null.
    raw[pointer.parent_pointer()].erase(pointer.back());
  } else {
    raw[pointer] = value;
  }
  return raw;
}

// Pins every kind of field once, so a change in how any topic is read tends to show here first.
TEST(DriverLines, ReadsACompleteLine) {
  auto lines = driver_lines_view(one_driver());
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const DriverLine& line = lines->front();
  EXPECT_EQ(line.racing_number, 1);
  EXPECT_EQ(line.position, 1);
  EXPECT_EQ(line.tla, "VER");
  EXPECT_EQ(line.team_colour, "3671C6");
  EXPECT_EQ(line.grid_position, 2);
  EXPECT_EQ(line.interval, "") << "an empty interval text is kept";
  EXPECT_EQ(line.gap, "");
  // The flags sent with the time decide the kind: OverallFastest is false and PersonalFastest
  // true.
  EXPECT_EQ(line.last_lap, (TimingValue{Kind::PersonalFastest, "1:31.456"}));
  // Best times use the position instead of the flags: 1 gives OverallFastest here, while the first
  // sector's best, at position 3, gives PersonalFastest.
  EXPECT_EQ(line.personal_best, (TimingValue{Kind::OverallFastest, "1:30.999"}));
  EXPECT_EQ(line.sectors[0].value, (TimingValue{Kind::OverallFastest, "30.1"}));
  EXPECT_EQ(line.sectors[0].best, (TimingValue{Kind::PersonalFastest, "29.9"}));
  // Five segments give three: the one without a status and the one with -1 are dropped, while 0 is
  // kept as Other.
  EXPECT_EQ(line.sectors[0].segments,
            (std::vector<SegmentStatus>{SegmentStatus::Code2049, SegmentStatus::Other, SegmentStatus::Code2064}));
  EXPECT_EQ(line.sectors[1].value, TimingValue::missing());
  // An empty text counts as missing unless the time is marked fastest overall; then it is kept
  // with its empty text.
  EXPECT_EQ(line.sectors[1].best, (TimingValue{Kind::OverallFastest, ""}));
  EXPECT_TRUE(line.sectors[1].segments.empty());
  EXPECT_EQ(line.sectors[2].value, (TimingValue{Kind::Plain, "31.0"}));
  EXPECT_EQ(line.sectors[2].best, TimingValue::missing());
  // A JSON boolean "New" and a lap count past 8 bits drop their stints.
  EXPECT_EQ(line.stints, (std::vector<Stint>{{"SOFT", 5, false}, {"HARD", 12, true}}));
  EXPECT_EQ(line.pit, PitState::OnTrack) << "a PitOut sent as text counts as false";
  EXPECT_TRUE(line.retired);
}

// A list far longer than any track's mini-sectors is read only so far: the lines are rebuilt
// after every timing update, and reading a server's million elements each time stalls a replay.
TEST(DriverLines, ReadsTheFirstSixtyFourSegmentsOfASector) {
  // Element 63, the last one to be read, has a status of its own, and element 1 has none. If the
  // limit counted kept segments instead of elements read, there would be 64 and the last would be
  // 2049.
  json list = json::array();
  for (int i = 0; i < 100'000; ++i) list.push_back({{"Status", i == 63 ? 2064 : 2049}});
  list[1] = json::object();
  auto lines = driver_lines_view(edited("/TimingData/Lines/1/Sectors/0/Segments", list));
  ASSERT_TRUE(lines);
  const auto& segments = lines->front().sectors[0].segments;
  ASSERT_EQ(segments.size(), 63u) << "64 elements read, one of them without a status";
  EXPECT_EQ(segments.back(), SegmentStatus::Code2064);
}

// The same JSON is read both as a current and as a best time, since the two take their kind from
// different members.
TEST(DriverLines, TimingValueReading) {
  struct Case {
    const char* json;
    TimingValue current;
    TimingValue best;
  };
  // A best time is at least a personal best, so it is never Plain. Only a JSON true and a whole
  // number count as flag and position: "true" and 1.0 are ignored. A Value that is not text makes
  // the time missing.
  const std::vector<Case> cases = {
      {R"({"Value":"1:31.0"})", {Kind::Plain, "1:31.0"}, {Kind::PersonalFastest, "1:31.0"}},
      {R"({"Value":""})", TimingValue::missing(), TimingValue::missing()},
      {R"({"Value":"","OverallFastest":true,"Position":1})", {Kind::OverallFastest, ""}, {Kind::OverallFastest, ""}},
      {R"({"Value":"1:31.0","OverallFastest":true,"PersonalFastest":true})", {Kind::OverallFastest, "1:31.0"}, {Kind::PersonalFastest, "1:31.0"}},
      {R"({"Value":"1:31.0","OverallFastest":"true","Position":1.0})", {Kind::Plain, "1:31.0"}, {Kind::PersonalFastest, "1:31.0"}},
      {R"({"Value":"1:31.0","Position":3})", {Kind::Plain, "1:31.0"}, {Kind::PersonalFastest, "1:31.0"}},
      {R"({"Value":91.0})", TimingValue::missing(), TimingValue::missing()},
      {R"("1:31.0")", TimingValue::missing(), TimingValue::missing()},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.json);
    EXPECT_EQ(current_time(&value), c.current) << c.json;
    EXPECT_EQ(best_time(&value), c.best) << c.json;
  }
  // A missing time shows a placeholder, while an overall fastest time with empty text shows
  // nothing, so the two can be told apart on screen.
  EXPECT_EQ(TimingValue::missing().text(), "-- ---");
  EXPECT_EQ((TimingValue{Kind::OverallFastest, ""}).text(), "");
}

// The view still exists in each case but leaves the driver out. Position must be text that is not
// empty, and two sectors are too few.
TEST(DriverLines, DropsDriversWithoutRequiredInputs) {
  struct Case {
    const char* what;
    const char* pointer;
    json value;
  };
  // A null value tells edited to remove the member.
  const std::vector<Case> cases = {
      {"no Tla", "/DriverList/1/Tla", nullptr},
      {"no timing line", "/TimingData/Lines/1", nullptr},
      {"empty position", "/TimingData/Lines/1/Position", ""},
      {"position as a number", "/TimingData/Lines/1/Position", 1},
      {"two sectors", "/TimingData/Lines/1/Sectors", json::array({json::object(), json::object()})},
  };
  for (const auto& c : cases) {
    auto lines = driver_lines_view(edited(c.pointer, c.value));
    ASSERT_TRUE(lines) << c.what;
    EXPECT_TRUE(lines->empty()) << c.what;
  }
}

// A session whose archive lacks tyres or best times still has its tower.
TEST(DriverLines, GoWithoutTyresOrBestTimes) {
  struct Case {
    const char* what;
    const char* pointer;
    json value;
    bool tyres;
    bool best;
  };
  // The two flags say which part must survive. Stints and grid position both come from
  // TimingAppData and so disappear together; sector bests come from TimingStats.
  const std::vector<Case> cases = {
      {"no TimingAppData", "/TimingAppData", nullptr, false, true},
      {"no app line", "/TimingAppData/Lines/1", nullptr, false, true},
      {"no TimingStats", "/TimingStats", nullptr, true, false},
      {"TimingStats without Lines", "/TimingStats/Lines", nullptr, true, false},
      {"no stats line", "/TimingStats/Lines/1", nullptr, true, false},
      {"best sectors not an array", "/TimingStats/Lines/1/BestSectors", json::object(), true, false},
  };
  for (const auto& c : cases) {
    auto lines = driver_lines_view(edited(c.pointer, c.value));
    ASSERT_TRUE(lines) << c.what;
    ASSERT_EQ(lines->size(), 1u) << c.what;
    const DriverLine& line = lines->front();
    EXPECT_EQ(line.tla, "VER") << c.what;
    EXPECT_EQ(line.sectors[0].value, (TimingValue{Kind::OverallFastest, "30.1"})) << c.what;
    EXPECT_EQ(!line.stints.empty(), c.tyres) << c.what;
    EXPECT_EQ(line.grid_position.has_value(), c.tyres) << c.what;
    EXPECT_EQ(line.sectors[0].best != TimingValue::missing(), c.best) << c.what;
  }
}

// A missing driver list or missing timing lines gives no view, whereas an empty driver list gives
// a view with no lines. Callers can tell "not received yet" from "nobody listed".
TEST(DriverLines, AbsentWithoutItsTopics) {
  for (const char* topic : {"DriverList", "TimingData"}) {
    json raw = one_driver();
    raw.erase(topic);
    EXPECT_FALSE(driver_lines_view(raw)) << topic;
  }
  json raw = one_driver();
  raw["TimingData"] = json::object();
  EXPECT_FALSE(driver_lines_view(raw)) << "TimingData without Lines";
  raw = one_driver();
  raw["DriverList"] = json::array();
  EXPECT_FALSE(driver_lines_view(raw));
  raw["DriverList"] = json::object();
  ASSERT_TRUE(driver_lines_view(raw));
  EXPECT_TRUE(driver_lines_view(raw)->empty());
}

TEST(DriverLines, KeysAndOrder) {
  // Keys are matched as sent: "+7" has its own lines and reads as number 7; "_kf" is skipped.
  json raw = one_driver("+7");
  // Each extra driver is built complete, "_kf" included, so that key is left out because of its
  // name and not for lack of data. update adds the new keys beside those already in the object.
  for (const char* key : {"44", "10", "_kf"}) {
    json other = one_driver(key);
    for (const char* topic : {"TimingAppData", "TimingData", "TimingStats"}) {
      raw[topic]["Lines"].update(other[topic]["Lines"]);
    }
    raw["DriverList"].update(other["DriverList"]);
  }
  // "01" and "1" both read as position 1. Compared as text, "01" would come first and put 44 ahead
  // of 10.
  raw["TimingData"]["Lines"]["+7"]["Position"] = "3";
  raw["TimingData"]["Lines"]["44"]["Position"] = "01";
  raw["TimingData"]["Lines"]["10"]["Position"] = "1";
  auto lines = driver_lines_view(raw);
  ASSERT_TRUE(lines);
  std::vector<int> numbers;
  for (const auto& line : *lines) {
    numbers.push_back(line.racing_number);
  }
  // 10 before 44 in the driver list's byte order, both at position 1, then 7.
  EXPECT_EQ(numbers, (std::vector<int>{10, 44, 7}));
}

TEST(DriverLines, GapFallsBackToTheSessionPartStats) {
  json raw = one_driver();
  // A reference into raw, so the edits below change the state that is passed to the view.
  auto& line = raw["TimingData"]["Lines"]["1"];
  // Both direct members are erased so that interval and gap can come only from Stats.
  line.erase("IntervalToPositionAhead");
  line.erase("GapToLeader");
  line["Stats"] = json::parse(R"([{"TimeDiffToFastest":"+1.0","TimeDifftoPositionAhead":"+0.5"},
                                  {"TimeDiffToFastest":"+2.0","TimeDifftoPositionAhead":""}])");
  struct Case {
    json part;
    std::optional<std::string> interval;
    std::optional<std::string> gap;
  };
  // SessionPart counts from 1: part 1 takes the first Stats element and part 2 the second. 0 and 3
  // fall outside the list, and 257 would become 1 if only its low 8 bits were kept. A part sent as
  // 1.0 or null selects nothing.
  const std::vector<Case> cases = {
      {1, "+0.5", "+1.0"},
      {2, std::nullopt, "+2.0"},  // an empty Stats text is absent
      {3, std::nullopt, std::nullopt},
      {0, std::nullopt, std::nullopt},
      {257, std::nullopt, std::nullopt},  // not cut to 8 bits, so not part 1
      {1.0, std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    raw["TimingData"]["SessionPart"] = c.part;
    auto lines = driver_lines_view(raw);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front().interval, c.interval) << c.part;
    EXPECT_EQ(lines->front().gap, c.gap) << c.part;
  }
}

// InPit wins when both flags are true, and flags sent as text do not count.
TEST(DriverLines, PitStates) {
  const std::vector<std::pair<const char*, PitState>> cases = {
      {R"({"InPit":true,"PitOut":true})", PitState::InPit},
      {R"({"InPit":false,"PitOut":true})", PitState::PitOut},
      {R"({"InPit":"true","PitOut":"true"})", PitState::OnTrack},
      {R"({})", PitState::OnTrack},
  };
  for (const auto& [flags, pit] : cases) {
    json raw = one_driver();
    auto& line = raw["TimingData"]["Lines"]["1"];
    // one_driver sets both flags, so they are erased first; otherwise the `{}` case would still
    // carry the old ones.
    line.erase("InPit");
    line.erase("PitOut");
    line.update(json::parse(flags));
    EXPECT_EQ(driver_lines_view(raw)->front().pit, pit) << flags;
  }
}

}  // namespace
