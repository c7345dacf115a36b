/*
 * Feeds small hand-written JSON documents to the functions that build the views, then drives
 * RaceState itself to see when those views are rebuilt. The builders return an optional, and the
 * tests fix what makes it empty: for session, clock and weather one bad required member is enough,
 * while a bad lap count costs only the laps. Car telemetry and driver positions instead drop the
 * single entry they cannot use. The refresh tests depend on state kept between calls, since later
 * frames are merged into earlier data and the yellow sectors are worked out from the race-control
 * view.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "data/race_state/car_telemetry.hpp"
#include "data/race_state/clock.hpp"
#include "data/race_state/driver_positions.hpp"
#include "data/race_state/race_state.hpp"
#include "data/race_state/session.hpp"
#include "data/race_state/track_status.hpp"
#include "data/race_state/weather.hpp"

namespace {

using namespace data::race_state;
using base::time::Duration;
using base::time::NaiveDateTime;
using nlohmann::json;

// Returned by value, so a test can damage its document without affecting the next case.
json session_info() {
  return json::parse(R"({"SessionInfo":{"StartDate":"2024-03-02T15:00:00",
    "EndDate":"2024-03-02T17:00:00","Type":"Race","Path":"2024/x/",
    "Meeting":{"Name":"Bahrain Grand Prix","Circuit":{"Key":63,"ShortName":"Sakhir"}}}})");
}

TEST(SessionView, ReadsEveryFieldWithOptionalLaps) {
  json raw = session_info();
  auto session = session_details(raw);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->start_date, *NaiveDateTime::from_civil(2024, 3, 2, 15));
  EXPECT_EQ(session->end_date, *NaiveDateTime::from_civil(2024, 3, 2, 17));
  EXPECT_EQ(session->session_type, "Race");
  EXPECT_EQ(session->meeting_name, "Bahrain Grand Prix");
  EXPECT_EQ(session->circuit_key, 63);
  EXPECT_EQ(session->circuit_short_name, "Sakhir");
  EXPECT_FALSE(session->laps) << "no LapCount member";

  raw["LapCount"] = {{"CurrentLap", 12}, {"TotalLaps", 57}};
  EXPECT_EQ(session_details(raw)->laps, (Laps{12, 57}));
  raw["LapCount"] = {{"CurrentLap", 12}};
  // Half a lap count gives no laps, yet the session is still there, as reading through the arrow
  // requires.
  EXPECT_FALSE(session_details(raw)->laps);
  // 16 bits end at 65535; cut down, 70000 would turn into a believable 4464.
  raw["LapCount"] = {{"CurrentLap", 12}, {"TotalLaps", 70000}};
  EXPECT_FALSE(session_details(raw)->laps) << "a lap count past 16 bits is not cut down";
}

TEST(SessionView, MalformedFieldsMakeItAbsent) {
  // Each case spoils one required field. The circuit key must be a JSON integer that fits 16
  // unsigned bits, so 63.0 and "63" fail although they stand for the right number. Times take
  // neither a zone, a fraction nor a space in place of the "T".
  const std::vector<std::pair<std::string, json>> cases = {
      {"/SessionInfo/StartDate", "2024-03-02T15:00:00Z"},
      {"/SessionInfo/StartDate", "2024-03-02T15:00:00.000"},
      {"/SessionInfo/EndDate", "2024-03-02 17:00:00"},
      {"/SessionInfo/Type", 3},
      {"/SessionInfo/Meeting/Name", nullptr},
      {"/SessionInfo/Meeting/Circuit/Key", 70000},
      {"/SessionInfo/Meeting/Circuit/Key", -1},
      {"/SessionInfo/Meeting/Circuit/Key", 63.0},
      {"/SessionInfo/Meeting/Circuit/Key", "63"},
      {"/SessionInfo/Meeting/Circuit/ShortName", json::array()},
  };
  for (const auto& [pointer, value] : cases) {
    json raw = session_info();
    // Written into a fresh copy on each pass, so a failure comes from this one value and not from
    // an earlier case.
    raw[json::json_pointer(pointer)] = value;
    EXPECT_FALSE(session_details(raw)) << pointer << " = " << value;
  }
  json raw = session_info();
  raw["SessionInfo"]["Meeting"].erase("Circuit");
  EXPECT_FALSE(session_details(raw));
}

TEST(SessionView, TimestampIsStrict) {
  EXPECT_EQ(parse_timestamp("2024-07-05T11:30:00"), NaiveDateTime::from_civil(2024, 7, 5, 11, 30));
  // The last text has the right shape but names a day that does not exist, so the calendar is
  // checked as well as the format.
  for (const char* text : {"2024-07-05T11:30:00Z", "2024-07-05T11:30:00.5", "2024-07-05T11:30:00+01:00",
                           "2024-07-05T11:30", "2024-07-05T11:30:00 ", "", "2024-02-30T11:30:00"}) {
    EXPECT_FALSE(parse_timestamp(text)) << text;
  }
}

TEST(ClockView, RemainingTexts) {
  // The sign covers the whole time: "-1:30:00" is -(3600 + 1800) = -5400, and "-0:00:10" stays
  // negative although its hours are zero. Minutes may pass 59, so "0:75:00" is 75 * 60 = 4500. The
  // two huge values are refused instead of wrapping: as hours, the largest signed 64-bit number
  // would overflow when multiplied by 3600.
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"1:02:03", 3723},  {"0:75:00", 4500},   {"-0:00:10", -10}, {"-1:30:00", -5400},
      {"+1:00:00", 3600}, {"--1:00:00", {}},
      {"00:00:00", 0},    {"01:02", {}},       {"1:02:03.5", {}}, {"1:02:x", {}},
      {"1::03", {}},      {"1:-:03", {}},      {"1:2:3:4", {}},   {"", {}},
      {"9223372036854775807:00:00", {}},       {"0:0:9223372036854775807", {}},
  };
  for (const auto& [text, seconds] : cases) {
    auto remaining = parse_remaining(text);
    // Asserted, because the value is dereferenced below whenever one is expected.
    ASSERT_EQ(remaining.has_value(), seconds.has_value()) << text;
    if (seconds) {
      EXPECT_EQ(remaining->whole_seconds(), *seconds) << text;
    }
  }
}

TEST(ClockView, NeedsAllThreeFields) {
  json raw = json::parse(R"({"ExtrapolatedClock":{"Utc":"2024-07-05T11:50:44.3526448+01:00",
    "Remaining":"00:39:15","Extrapolating":true}})");
  const NaiveDateTime reference = *NaiveDateTime::from_civil(2024, 7, 5, 11, 50, 45);
  auto clock = session_clock(raw, reference);
  ASSERT_TRUE(clock);
  // The offset is taken off, so 11:50:44+01:00 becomes 10:50:44 UTC, and all seven fraction digits
  // survive: .3526448 is 352644800 nanoseconds.
  EXPECT_EQ(clock->utc, *base::time::UtcDateTime::from_civil(2024, 7, 5, 10, 50, 44, 352644800));
  // 39 * 60 + 15 = 2355.
  EXPECT_EQ(clock->remaining, Duration::seconds(2355));
  EXPECT_TRUE(clock->extrapolating);
  EXPECT_EQ(clock->reference, reference);

  for (const char* broken : {R"({"Extrapolating":"true"})", R"({"Utc":"2024-07-05T11:50:44"})",
                             R"({"Remaining":39})"}) {
    json bad = raw;
    // update replaces just the member named in the fragment, so the other two stay valid. The
    // three faults are text in place of a boolean, a time without an offset and a number in place
    // of text.
    bad["ExtrapolatedClock"].update(json::parse(broken));
    EXPECT_FALSE(session_clock(bad, reference)) << broken;
  }
  raw["ExtrapolatedClock"].erase("Extrapolating");
  EXPECT_FALSE(session_clock(raw, reference));
}

json weather_data() {
  return json::parse(R"({"WeatherData":{"AirTemp":"16.8","Humidity":"67.0","Pressure":"1003.5",
    "Rainfall":"0","TrackTemp":"27.7","WindDirection":"225","WindSpeed":"+2.1"}})");
}

TEST(WeatherView, ReadsTextNumbers) {
  auto weather = weather_view(weather_data());
  ASSERT_TRUE(weather);
  EXPECT_EQ(*weather, (Weather{16.8f, 67.0f, 1003.5f, 0.0f, 27.7f, 225, 2.1f}));
}

TEST(WeatherView, AnyUnreadableMemberMakesItAbsent) {
  // Readings must be JSON text, so the number 25.4 fails where "25.4" would do. Wind direction is
  // a whole number of 16 unsigned bits, which makes 65536 the first value too large. The other
  // texts break on a space, a missing exponent, a doubled sign or a decimal comma.
  const std::vector<std::pair<const char*, json>> cases = {
      {"WindDirection", "225.5"}, {"WindDirection", "65536"}, {"WindDirection", "-1"},
      {"AirTemp", 25.4},          {"AirTemp", " 25.4"},       {"Humidity", ""},
      {"Pressure", "1e"},         {"TrackTemp", "+-1"},       {"WindSpeed", "2,1"},
  };
  for (const auto& [key, value] : cases) {
    json raw = weather_data();
    raw["WeatherData"][key] = value;
    EXPECT_FALSE(weather_view(raw)) << key << " = " << value;
  }
  json raw = weather_data();
  raw["WeatherData"].erase("Rainfall");
  EXPECT_FALSE(weather_view(raw));
  EXPECT_FALSE(weather_view(json::parse(R"({"WeatherData":[]})")));
}

TEST(WeatherView, FloatTextRules) {
  EXPECT_EQ(parse_float("-3.5e1"), -35.0f);
  EXPECT_EQ(parse_float("+7"), 7.0f);
  // Only presence is checked for these two; a comparison would not work for nan, which is unequal
  // even to itself.
  EXPECT_TRUE(parse_float("inf"));
  EXPECT_TRUE(parse_float("nan"));
  for (const char* text : {"", "+", "-", "1.0 ", "0x10", "++1"}) {
    EXPECT_FALSE(parse_float(text)) << text;
  }
}

RaceControlMessage sector_flag(int second, RaceControlFlag flag, std::optional<RaceControlScope> scope,
                               std::optional<std::uint8_t> sector) {
  return {*NaiveDateTime::from_civil(2024, 7, 5, 12, 0, second), "", RaceControlMessage::Flag{flag, scope, sector}};
}

TEST(TrackStatusView, StatusCodes) {
  // The code is text read as a number, so "+4" and "07" count as 4 and 7, while the JSON number 4
  // is refused. Codes 2 and 3 both give Yellow, and numbers outside 1 to 7 give no status at all.
  const std::vector<std::pair<json, std::optional<TrackStatusKind>>> cases = {
      {"1", TrackStatusKind::Clear},   {"2", TrackStatusKind::Yellow},   {"3", TrackStatusKind::Yellow},
      {"+4", TrackStatusKind::SafetyCar}, {"5", TrackStatusKind::RedFlag}, {"6", TrackStatusKind::Vsc},
      {"07", TrackStatusKind::VscEnding}, {"0", {}}, {"8", {}}, {"-1", {}}, {"", {}}, {4, {}},
      {"256", {}},
  };
  for (const auto& [status, kind] : cases) {
    json raw = {{"TrackStatus", {{"Status", status}, {"Message", "x"}}}};
    // A null list stands for having no race-control messages, which leaves the yellow sectors
    // empty even for a yellow status.
    auto view = track_status_view(raw, nullptr);
    ASSERT_EQ(view.has_value(), kind.has_value()) << status;
    if (kind) {
      EXPECT_EQ(view->kind, *kind) << status;
      EXPECT_TRUE(view->yellow_sectors.empty());
    }
  }
  EXPECT_EQ(display_text(TrackStatusKind::SafetyCar), "Safety Car");
  EXPECT_EQ(display_text(TrackStatusKind::VscEnding), "VSC Ending");
}

TEST(TrackStatusView, YellowSectorsFollowTheLatestSectorFlag) {
  using F = RaceControlFlag;
  const auto sector = RaceControlScope::Sector;
  // The list is newest first, as the race-control view holds it.
  std::vector<RaceControlMessage> messages = {
      sector_flag(9, F::Yellow, RaceControlScope::Track, 3),  // not sector-scoped
      sector_flag(8, F::Yellow, sector, std::nullopt),         // no sector number
      sector_flag(7, F::Green, sector, 6),                     // plays no part
      sector_flag(6, F::Yellow, sector, 6),
      sector_flag(5, F::Clear, sector, 4),
      sector_flag(4, F::Yellow, sector, 4),
      sector_flag(3, F::DoubleYellow, sector, 5),
      sector_flag(2, F::Clear, sector, 5),
      sector_flag(1, F::Yellow, sector, 5),
  };
  messages.push_back({*NaiveDateTime::from_civil(2024, 7, 5, 12), "DRS ENABLED", RaceControlMessage::Drs{}});
  EXPECT_EQ(yellow_sectors(messages), (std::unordered_set<std::uint8_t>{5, 6}));

  // Equal times keep list order: of two at the same second the later in the list wins.
  std::vector<RaceControlMessage> same_time = {sector_flag(1, F::Yellow, sector, 2),
                                               sector_flag(1, F::Clear, sector, 2)};
  // Walking the newest-first list backwards would take Yellow last and leave sector 2 marked;
  // ordering by time while keeping ties in place takes Clear last.
  EXPECT_TRUE(yellow_sectors(same_time).empty());
}

TEST(CarTelemetryView, KeysAndDrs) {
  CarDataMap cars;
  // Keys are car numbers as text and must fit 8 unsigned bits. "1" and "+44" are kept, the latter
  // as 44; "abc", "256" and "-3" are dropped without spoiling the rest.
  for (const char* key : {"1", "+44", "abc", "256", "-3"}) {
    cars[key] = F1Car{300, 11000, 8, 100, 0, 10};
  }
  cars["1"].channel_45 = 8;
  auto telemetry = car_telemetry(cars);
  ASSERT_EQ(telemetry.size(), 2u);
  EXPECT_EQ(telemetry.at(1), (CarTelemetry{300, 11000, 8, 100, 0, DrsState::Available}));
  EXPECT_EQ(telemetry.at(44).drs, DrsState::Open);

  // Values with no meaning of their own, such as -1, fall back to Off.
  const std::vector<std::pair<int, DrsState>> drs = {{0, DrsState::Off},  {8, DrsState::Available},
                                                     {10, DrsState::Open}, {12, DrsState::Open},
                                                     {14, DrsState::Open}, {-1, DrsState::Off}};
  for (const auto& [channel, state] : drs) {
    EXPECT_EQ(drs_state(channel), state) << channel;
  }
}

TEST(DriverPositionsView, NamesCarsFromTheDriverList) {
  // Five cars go in and two come out. Car 1 has a name and a colour in the list. 241 is not listed
  // and gets a built-in name and colour, while 244 is not listed either and is dropped. 44 lacks a
  // colour and 16 is not an object, so both are left out.
  PositionMap cars = {{"1", {"OnTrack", 1, 2, 3}},
                      {"241", {"OnTrack", 4, 5, 6}},
                      {"244", {"OnTrack", 7, 8, 9}},
                      {"44", {"OnTrack", 0, 0, 0}},
                      {"16", {"OnTrack", 0, 0, 0}}};
  json raw = json::parse(R"({"DriverList":{"1":{"Tla":"VER","TeamColour":"3671C6"},
    "44":{"Tla":"HAM"},"16":"LEC"}})");
  auto positions = driver_positions(raw, cars);
  ASSERT_TRUE(positions);
  // Sorted here so that the comparison does not depend on the order in which the cars come out;
  // descending by name puts "VER" before "Safety Car".
  std::sort(positions->begin(), positions->end(),
            [](const auto& a, const auto& b) { return a.tla > b.tla; });
  EXPECT_EQ(*positions, (std::vector<DriverPosition>{{"VER", "3671C6", 1, 2, 3},
                                                     {"Safety Car", "B90F09", 4, 5, 6}}));

  // The built-in entry applies only while the list has no 241. Once listed, the car needs a name
  // and a colour like the others, so just car 1 remains.
  raw["DriverList"]["241"] = {{"Tla", "SC"}};
  positions = driver_positions(raw, cars);
  EXPECT_EQ(positions->size(), 1u) << "a listed 241 without a colour is left out";
  EXPECT_FALSE(driver_positions(json::parse(R"({"DriverList":[]})"), cars));
  // An empty object is still a usable list, unlike the array above; with nobody named, only 241
  // comes out.
  EXPECT_EQ(driver_positions(json::parse(R"({"DriverList":{}})"), cars)->size(), 1u);
}

KnownUpdate frame(Topic topic, const char* data, int second = 0) {
  return {topic, json::parse(data), *base::time::UtcDateTime::from_civil(2024, 7, 5, 12, 0, second)};
}

// One frame as a batch of its own.
RaceStateChanges apply(RaceState& state, const KnownUpdate& update) {
  // The batch holds a pointer to the caller's frame, not a copy. A temporary passed to this helper
  // lives until the calling statement ends, so it outlasts the call.
  const KnownUpdate* one[] = {&update};
  return state.apply(one);
}

TEST(RaceStateRefresh, RebuildsOnlyFlaggedViews) {
  RaceState state;
  // Absent before any car data arrives, which differs from the present but empty map that an empty
  // frame gives at the end.
  EXPECT_FALSE(state.car_telemetry());
  apply(state, frame(Topic::TrackStatus, R"({"Status":"2"})"));
  ASSERT_TRUE(state.track_status());
  EXPECT_TRUE(state.track_status()->yellow_sectors.empty()) << "no race-control view yet";
  EXPECT_FALSE(state.weather());

  // One batch: the race-control list rebuilt first reaches the yellow sectors.
  const KnownUpdate messages = frame(Topic::RaceControlMessages, R"({"Messages":[
    {"Utc":"2024-07-05T12:00:01","Category":"Flag","Flag":"YELLOW","Scope":"Sector","Sector":7,"Message":"YELLOW IN TRACK SECTOR 7"}]})");
  const KnownUpdate weather = frame(Topic::WeatherData, R"({"AirTemp":"20"})");
  const std::vector<const KnownUpdate*> batch = {&messages, &weather};
  state.apply(batch);
  ASSERT_TRUE(state.race_control());
  EXPECT_EQ(state.race_control()->size(), 1u);
  // No new TrackStatus frame came in this batch: race-control messages mark the track status for
  // rebuilding too. The list must be rebuilt before it, or sector 7 would be missed until a later
  // refresh.
  EXPECT_EQ(state.track_status()->yellow_sectors, (std::unordered_set<std::uint8_t>{7}));
  EXPECT_FALSE(state.weather()) << "six readings are missing";

  apply(state, frame(Topic::CarData, "{}"));
  ASSERT_TRUE(state.car_telemetry());
  EXPECT_TRUE(state.car_telemetry()->empty());
}

TEST(RaceStateRefresh, ClockReference) {
  RaceState state;
  // Taken before the state is set, so the reference cannot come earlier; the check allows equality
  // because both readings may fall on the same clock tick.
  const auto before = base::time::UtcDateTime::now().naive();
  state.set_initial(json::parse(R"({"ExtrapolatedClock":{"Utc":"2024-07-05T11:50:44Z","Remaining":"00:39:15","Extrapolating":false}})"));
  ASSERT_TRUE(state.clock());
  EXPECT_GE(state.clock()->reference, before) << "without a frame the reference is now";

  // The frame carries only Remaining, so Utc and Extrapolating must survive from the initial
  // document for the clock to be present. The reference now comes from the frame's own time,
  // 12:00:30, and 39 minutes are 2340 seconds.
  apply(state, frame(Topic::ExtrapolatedClock, R"({"Remaining":"00:39:00"})", 30));
  ASSERT_TRUE(state.clock());
  EXPECT_EQ(state.clock()->reference, *NaiveDateTime::from_civil(2024, 7, 5, 12, 0, 30));
  EXPECT_EQ(state.clock()->remaining, Duration::seconds(2340));
}

TEST(RaceStateRefresh, RestoredStateRebuildsEveryView) {
  RaceState state;
  json initial = session_info();
  // The two documents have different top-level members, so the update adds the weather and leaves
  // the session as it was.
  initial.update(weather_data());
  state.set_initial(initial);
  ASSERT_TRUE(state.session());
  ASSERT_TRUE(state.weather());
  const RaceState restored = RaceState::restore(state.snapshot());
  EXPECT_EQ(restored.session(), state.session());
  EXPECT_EQ(restored.weather(), state.weather());
  // No car frame was ever applied, yet the view is present: restoring builds it from empty data,
  // whereas a new state leaves it absent.
  EXPECT_TRUE(restored.car_telemetry());
}

}  // namespace
