/*
 * Tests how RaceState folds frames into merged JSON, the views derived from it, and the cars kept
 * beside it. A frame goes in through apply(), which returns the views the batch has changed; a
 * following empty batch returns none. set_initial() replaces the merged JSON as a whole and
 * rebuilds the views from it, but leaves the car data alone. Frames that cannot be read or would
 * damage the stored drivers are logged, and what was stored before stays, though their views are
 * still reported as changed. The helpers at, frame and apply build dated frames and send them one
 * by one.
 */
#include "base/log.hpp"
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "data/race_state/race_state.hpp"
#include "race_state_real_session.hpp"

namespace {

using data::race_state::KnownUpdate;
using data::race_state::RaceState;
using data::race_state::RaceStateChanges;
using data::race_state::Topic;
using data::race_state::View;
using nlohmann::json;

// Offsets count from one fixed moment, so at(42) is 14:00:42 on that day. The date is valid, which
// is why the optional is read without a check.
base::time::UtcDateTime at(int seconds) {
  return *base::time::UtcDateTime::from_civil(2024, 6, 22, 14, 0, 0) +
         base::time::Duration::seconds(seconds);
}

// json::parse throws on malformed text, so data must be valid JSON even where a test wants a frame
// that the state cannot read.
KnownUpdate frame(Topic topic, const char* data, int seconds = 0) {
  return KnownUpdate{topic, json::parse(data), at(seconds)};
}

// One frame as a batch of its own.
RaceStateChanges apply(RaceState& state, const KnownUpdate& update) {
  // A batch is a sequence of pointers to updates, so one frame becomes an array holding its
  // address.
  const KnownUpdate* one[] = {&update};
  return state.apply(one);
}

std::string car_json(int cars) {
  json all = json::object();
  for (int i = 1; i <= cars; ++i) {
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    // Channel "0" holds the car's own number, which keeps the cars apart in comparisons.
    all[std::to_string(i)]["Channels"] = {{"0", i}, {"2", 0}, {"3", 0}, {"4", 0}, {"5", 0}, {"45", 0}};
  }
  return all.dump();
}

TEST(RaceStateApply, FirstFrameAddsTheTopicAndLaterFramesMerge) {
  RaceState state;
  // The second frame carries Position alone: that value is overwritten, while GapToLeader, which
  // it does not mention, must survive the merge.
  apply(state, frame(Topic::TimingData, R"({"Lines":{"1":{"Position":"2","GapToLeader":"+1.2"}}})"));
  apply(state, frame(Topic::TimingData, R"({"Lines":{"1":{"Position":"1"}}})"));
  EXPECT_EQ(state.raw(), json::parse(R"({"TimingData":{"Lines":{"1":{"Position":"1","GapToLeader":"+1.2"}}}})"));
}

// Every topic: a frame marks the views of its row, refresh clears them, and the frame is
// stored in the merged JSON unless its topic keeps its cars beside it.
class RaceStateTopics : public testing::TestWithParam<Topic> {};

TEST_P(RaceStateTopics, FrameSetsTheViewsOfItsTopicAndIsStored) {
  const Topic topic = GetParam();
  RaceState state;
  // The object is empty on purpose of the check: the views are marked by the topic of a frame, not
  // by what it contains.
  const KnownUpdate update{topic, json::object(), at(0)};
  EXPECT_EQ(apply(state, update), topic.changes()) << topic.name();
  EXPECT_EQ(state.apply(std::vector<const KnownUpdate*>{}), RaceStateChanges{}) << "refresh clears the flags";
  // CarData and Position are the two topics whose frames stay out of the merged JSON.
  EXPECT_EQ(state.raw().contains(topic.name()), topic != Topic::CarData && topic != Topic::Position);
}

// Test names may hold letters, digits and underscores only, so a topic name with a dot, such as
// CarData.z, would not do here; debug_name() is used instead.
INSTANTIATE_TEST_SUITE_P(Topics, RaceStateTopics, testing::ValuesIn(data::race_state::all_topics),
                         [](const auto& info) { return std::string(info.param.debug_name()); });

// The views are spelled out here, whereas the test over all topics compares with topic.changes()
// itself and would follow a wrong entry there. The last three topics mark no view at all.
TEST(RaceStateApply, FramesOfSomeTopicsMarkTheseViews) {
  const struct {
    Topic topic;
    RaceStateChanges expected;
  } cases[] = {
      {Topic::SessionInfo, {View::team_radio, View::session}},
      {Topic::DriverList, {View::lines, View::positions}},
      {Topic::RaceControlMessages, {View::race_control, View::track_status}},
      {Topic::CarData, {View::car_data}},
      {Topic::ExtrapolatedClock, {View::clock}},
      {Topic::TimingData, {View::lines}},
      {Topic::Heartbeat, {}},
      {Topic::SessionData, {}},
      {Topic::ContentStreams, {}},
  };
  for (const auto& c : cases) {
    RaceState state;
    EXPECT_EQ(apply(state, KnownUpdate{c.topic, json::object(), at(0)}), c.expected) << c.topic.name();
  }
}

TEST(RaceStateApply, BatchReturnsTheUnionOfItsFrames) {
  RaceState state;
  const KnownUpdate track = frame(Topic::TrackStatus, R"({"Status":"1"})");
  const KnownUpdate messages = frame(Topic::RaceControlMessages, R"({"Messages":[]})");
  // The batch holds addresses, so both frames are named variables that live until apply() has
  // returned.
  const std::vector<const KnownUpdate*> batch{&track, &messages};
  EXPECT_EQ(state.apply(batch), (RaceStateChanges{View::race_control, View::track_status}));
  // The flags were handed out by the call before and must not be reported a second time.
  EXPECT_EQ(state.apply(std::vector<const KnownUpdate*>{}), RaceStateChanges{});
}

TEST(RaceStateApply, CarDataFrameReplacesEveryCar) {
  // Fewer cars, as many other cars, and the same cars with new values.
  const std::string others = R"({"2":{"Channels":{"0":7,"2":0,"3":0,"4":0,"5":0,"45":0}},
                                 "3":{"Channels":{"0":8,"2":0,"3":0,"4":0,"5":0,"45":0}}})";
  const std::string same = R"({"2":{"Channels":{"0":9,"2":1,"3":1,"4":1,"5":1,"45":12}},
                               "3":{"Channels":{"0":9,"2":2,"3":2,"4":2,"5":2,"45":8}}})";
  RaceState state;
  // One state takes all four frames in turn. From 20 cars to 2, eighteen must go. From cars 1 and
  // 2 to cars 2 and 3 the count stays the same, yet car 1 must go. The last frame keeps the cars
  // and changes their values.
  for (const std::string& cars : {car_json(20), car_json(2), others, same}) {
    apply(state, frame(Topic::CarData, cars.c_str()));
    // Comparing with a fresh parse of the same text shows both stale cars and stale channel
    // values.
    EXPECT_EQ(state.car_data(), *data::race_state::parse_car_data(json::parse(cars))) << cars;
  }
  EXPECT_FALSE(state.raw().contains("CarData.z"));
}

TEST(RaceStateApply, UnreadableCarDataIsLoggedAndKeepsTheCars) {
  RaceState state;
  apply(state, frame(Topic::CarData, car_json(3).c_str()));
  base::log::Capture capture;
  // The payload is a JSON string where an object of cars is expected, so parsing fails on its
  // type. The view is marked all the same, and the three cars from the frame before stay.
  const auto changes = apply(state, frame(Topic::CarData, R"("7ZTBCsIwDIbfJeeN")"));
  EXPECT_TRUE(changes.contains(View::car_data));
  EXPECT_EQ(state.car_data().size(), 3u);
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::race_state",
                               "failed to parse cardata from update: invalid type: string"));
}

// A sample replaces the stored one only if its frame is later. The time is compared for each car
// by itself, not for the frame as a whole.
TEST(RaceStateApply, PositionsKeepTheNewestSamplePerCar) {
  RaceState state;
  const char* first = R"({"1":{"Status":"OnTrack","X":1,"Y":1,"Z":1},
                          "4":{"Status":"OnTrack","X":4,"Y":4,"Z":4}})";
  apply(state, frame(Topic::Position, first, 10));
  // Same time for car 1 and an older one for car 4: both ignored; car 16 is new.
  apply(state, frame(Topic::Position, R"({"1":{"Status":"OffTrack","X":9,"Y":9,"Z":9}})", 10));
  // At second 5 this frame is older than what is known of car 4, but it is the first to mention
  // car 16. One frame is therefore ignored for one car and stored for the other.
  apply(state, frame(Topic::Position, R"({"4":{"Status":"OffTrack","X":9,"Y":9,"Z":9},
                                            "16":{"Status":"OnTrack","X":16,"Y":0,"Z":0}})", 5));
  EXPECT_EQ(state.car_positions().at("1").X, 1);
  EXPECT_EQ(state.car_positions().at("4").X, 4);
  EXPECT_EQ(state.car_positions().at("16").X, 16);
  // The time kept for a car is that of the frame that brought its sample, even when other cars
  // already have later ones.
  EXPECT_EQ(state.position_times().at("16"), at(5).naive());
  // Second 11 is later than the stored 10, so car 1 now takes the new sample and its time.
  apply(state, frame(Topic::Position, R"({"1":{"Status":"OffTrack","X":7,"Y":7,"Z":7}})", 11));
  EXPECT_EQ(state.car_positions().at("1").Status, "OffTrack");
  EXPECT_EQ(state.position_times().at("1"), at(11).naive());
}

TEST(RaceStateApply, UnreadablePositionFrameStoresNoCar) {
  RaceState state;
  base::log::Capture capture;
  // X = 1.5 is not a whole number, which makes car 4 unreadable. Car 1 is fine by itself but is
  // not stored either: a position frame is taken whole or not at all.
  const auto changes = apply(state, frame(
      Topic::Position, R"({"1":{"Status":"OnTrack","X":1,"Y":1,"Z":1},"4":{"Status":"OnTrack","X":1.5,"Y":1,"Z":1}})"));
  EXPECT_TRUE(changes.contains(View::positions));
  EXPECT_TRUE(state.car_positions().empty());
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::race_state",
                               "failed to parse position from update: "));
}

TEST(RaceStateApply, ClockFrameSetsTheReferenceAndIsStored) {
  RaceState state;
  // The payload has no time of its own; the reference is the time of the frame, 14:00:42.
  apply(state, frame(Topic::ExtrapolatedClock, R"({"Remaining":"00:10:00","Extrapolating":true})", 42));
  EXPECT_EQ(state.clock_reference(), at(42).naive());
  EXPECT_EQ(state.raw()["ExtrapolatedClock"]["Remaining"], "00:10:00");
}

// The initial state of a real session rebuilds every view from the new object (each as
// the frames that made that object build it; this recording gives no driver lines, so
// those are only compared), keeps the cars, and dates the clock by the
// state's own clock while no clock frame has come.
TEST(RaceStateInitial, ObjectReplacesRawRebuildsEveryViewAndKeepsCars) {
  const auto frames = test::session_frames(test::spanish_qualifying());
  ASSERT_FALSE(frames.empty());
  // Holds pointers into frames and extra, so neither may change or go away before live.apply(all)
  // has returned.
  std::vector<const KnownUpdate*> all;
  for (const auto& f : frames) all.push_back(&f);
  // The recording has no clock, weather or team radio: they come as frames of their own.
  const KnownUpdate extra[] = {
      frame(Topic::ExtrapolatedClock, R"({"Utc":"2024-06-22T14:00:00Z","Remaining":"00:18:00","Extrapolating":true})"),
      frame(Topic::WeatherData, R"({"AirTemp":"16.8","Humidity":"67.0","Pressure":"1003.5","Rainfall":"0",
                                     "TrackTemp":"27.7","WindDirection":"225","WindSpeed":"+2.1"})"),
      frame(Topic::TeamRadio, R"({"Captures":[{"Utc":"2024-06-22T14:01:00Z","RacingNumber":"1",
                                   "Path":"TeamRadio/MAXVER01_1_20240622_160100.mp3"}]})")};
  for (const auto& f : extra) all.push_back(&f);
  RaceState live;
  live.apply(all);
  // Two empty views compare equal, so these checks make sure there is something in live for the
  // comparisons below to test.
  EXPECT_TRUE(live.race_control()) << "race control";
  EXPECT_TRUE(live.team_radio()) << "team radio";
  EXPECT_TRUE(live.session()) << "session";
  EXPECT_TRUE(live.track_status()) << "track status";
  EXPECT_TRUE(live.clock()) << "clock";
  EXPECT_TRUE(live.weather()) << "weather";

  // Seven seconds after the time of the extra clock frame, so the two possible sources of the
  // clock's reference can be told apart.
  base::time::FakeClock clock(at(7));
  RaceState state(clock);
  // These two cars are what must outlast set_initial(); live.raw() holds no car data that could
  // bring them back.
  apply(state, frame(Topic::CarData, car_json(2).c_str()));
  // Puts a topic into the merged JSON and marks its view, so that there is something to replace
  // and a flag that could be left over.
  apply(state, frame(Topic::TimingData, R"({"Lines":{}})"));
  state.set_initial(live.raw());
  EXPECT_EQ(state.raw(), live.raw());
  EXPECT_EQ(state.apply(std::vector<const KnownUpdate*>{}), RaceStateChanges{}) << "set_initial leaves no flag set";
  EXPECT_TRUE(state.lines() == live.lines());
  EXPECT_TRUE(state.race_control() == live.race_control());
  EXPECT_TRUE(state.team_radio() == live.team_radio());
  EXPECT_TRUE(state.session() == live.session());
  EXPECT_TRUE(state.track_status() == live.track_status());
  EXPECT_TRUE(state.weather() == live.weather());
  // Both clocks are dereferenced next, so the test must end here if one is missing.
  ASSERT_TRUE(state.clock() && live.clock());
  EXPECT_EQ(state.clock()->remaining, live.clock()->remaining);
  // The remaining time comes from the object, but the reference is the state's own clock, at(7),
  // and not the at(0) of the frame that live has seen.
  EXPECT_EQ(state.clock()->reference, at(7).naive());
  EXPECT_EQ(state.car_data().size(), 2u);
  ASSERT_TRUE(state.car_telemetry());
  EXPECT_EQ(state.car_telemetry()->size(), 2u);
}

TEST(RaceStateInitial, ValueThatIsNotAnObjectKeepsTheStateWithAWarning) {
  RaceState state;
  apply(state, frame(Topic::TimingData, R"({"Lines":{"1":{}}})"));
  base::log::Capture capture;
  state.set_initial(json(nullptr));
  EXPECT_TRUE(capture.contains(base::log::Level::warn, "data::race_state", "initial"));
  // The refused value must leave a working state: this frame still marks its view and merges with
  // the stored car 1.
  EXPECT_TRUE(apply(state, frame(Topic::TimingData, R"({"Lines":{"2":{}}})")).contains(View::lines));
  EXPECT_EQ(state.raw(), json::parse(R"({"TimingData":{"Lines":{"1":{},"2":{}}}})"));
}

// A live update that would turn the stored drivers into another kind is dropped with a
// warning naming its topic; the lines stay and later updates merge into them.
TEST(RaceStateApply, UpdateThatWouldReplaceTheDriversIsDroppedWithAWarning) {
  RaceState state;
  apply(state, frame(Topic::DriverList, R"({"1":{"RacingNumber":"1","Tla":"VER","Line":1}})"));
  // Gives the stored driver an object with a nested array, the shape that the updates below would
  // overwrite.
  apply(state, frame(Topic::TimingData, R"({"Lines":{"1":{"Position":"1","Sectors":[{},{},{}]}}})"));
  ASSERT_EQ(state.lines()->size(), 1u);
  const json before = state.raw();
  using Case = std::pair<Topic, const char*>;
  // The kinds clash at different depths: an array for the whole driver list, a number for the
  // whole timing topic, and an array in place of the single car "1".
  for (const auto& [topic, data] : {Case{Topic::DriverList, "[]"}, Case{Topic::TimingData, "42"},
                                    Case{Topic::TimingData, R"({"Lines":{"1":[]}})"}}) {
    // A new capture for each case, so a warning of an earlier one cannot satisfy the check.
    base::log::Capture capture;
    // The view is reported as changed although the update is dropped, so a caller may rebuild it
    // for nothing but does not miss a change.
    EXPECT_TRUE(apply(state, frame(topic, data)).contains(View::lines)) << data;
    EXPECT_TRUE(capture.contains(base::log::Level::warn, "data::race_state", std::string(topic.name()))) << data;
    EXPECT_EQ(state.raw(), before) << data;
    // Ends the test if the lines are gone, since the next check reads through the optional.
    ASSERT_TRUE(state.lines().has_value()) << data;
    EXPECT_EQ(state.lines()->size(), 1u) << data;
  }
  // After three dropped updates a well-formed one still reaches the stored line and changes
  // Position from "1" to "2".
  apply(state, frame(Topic::TimingData, R"({"Lines":{"1":{"Position":"2"}}})"));
  EXPECT_EQ(state.raw()["TimingData"]["Lines"]["1"]["Position"], "2");
}

}  // namespace
