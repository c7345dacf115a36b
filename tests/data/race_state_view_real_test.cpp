/*
 * Replays recorded sessions through RaceState and checks the resulting views, partly against fixed
 * values from those sessions and partly against the merged JSON that the same state holds. The
 * archive tests start from an empty state and apply frames alone, while the live recording sets
 * its initial document first and then applies the updates on top. Comparing with raw() shows a
 * view that has fallen behind the merge or misread it; the fixed numbers tie the outcome to these
 * particular recordings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "data/race_state/race_state.hpp"
#include "race_state_real_session.hpp"
#include "support/realdata.hpp"

namespace {

using data::race_state::KnownUpdate;
using data::race_state::RaceState;
using data::race_state::Topic;
using nlohmann::json;

std::filesystem::path archive() { return test_support::realdata("fastf1-test-data/static"); }

using test::apply_all;

TEST(ViewsRealSession, BritishPracticeArchiveEndsWithItsWeatherAndStatus) {
  const auto folder = archive() / "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1";
  const auto frames = test::session_frames(folder);
  // Stops the test early if the archive was read only in part, since the final values below depend
  // on the last frames.
  ASSERT_GT(frames.size(), 14'000u);
  RaceState state;
  apply_all(state, frames);

  // Asserted rather than expected, because the next lines dereference the view.
  ASSERT_TRUE(state.weather());
  EXPECT_FLOAT_EQ(state.weather()->air_temp, 16.8f);
  EXPECT_FLOAT_EQ(state.weather()->track_temp, 27.7f);
  EXPECT_EQ(state.weather()->wind_direction, 241);

  // The last TrackStatus line is {"Status":"1","Message":"AllClear"}.
  ASSERT_TRUE(state.track_status());
  EXPECT_EQ(state.track_status()->kind, data::race_state::TrackStatusKind::Clear);

  ASSERT_TRUE(state.session());
  EXPECT_EQ(state.session()->meeting_name, "British Grand Prix");
  EXPECT_EQ(state.session()->session_type, "Practice");
  // The archive has no TimingStats: the tower goes without best times.
  ASSERT_TRUE(state.lines());
  ASSERT_FALSE(state.lines()->empty());
  for (const auto& line : *state.lines()) EXPECT_EQ(line.personal_best, data::race_state::TimingValue::missing());
  ASSERT_TRUE(state.race_control());
  EXPECT_FALSE(state.race_control()->empty());
}

TEST(ViewsRealSession, LiveRecordingGivesLinesThatMatchTheMergedData) {
  const auto frames = test::live_recording_frames(test::silverstone_practice_recording());
  ASSERT_TRUE(frames);
  EXPECT_GT(frames->updates.size(), 11'000u);
  RaceState state;
  // The initial document has to go in before the updates, which carry changes to it.
  state.set_initial(frames->initial);
  apply_all(state, frames->updates);
  // A reference into the state, read after the last update. As raw is const, operator[] cannot add
  // a missing member, so the keys used below must exist in the recording.
  const json& raw = state.raw();
  ASSERT_TRUE(state.lines());
  const auto& lines = *state.lines();
  ASSERT_EQ(lines.size(), 20u);

  // Starting at 0 and demanding a strict rise means the first position is at least 1 and no two
  // lines share one.
  int previous = 0;
  for (const auto& line : lines) {
    // The view holds the racing number as an integer, while the JSON objects use it as a text key.
    const std::string key = std::to_string(line.racing_number);
    SCOPED_TRACE(key);
    const json& timing = raw["TimingData"]["Lines"][key];
    EXPECT_EQ(std::to_string(line.position), timing["Position"].get<std::string>());
    EXPECT_GT(line.position, previous) << "ordered by position";
    previous = line.position;
    EXPECT_EQ(line.tla, raw["DriverList"][key]["Tla"]);
    const std::string best = raw["TimingStats"]["Lines"][key]["PersonalBestLapTime"]["Value"];
    // An empty text means the driver has no best lap in the merged data, so there is nothing to
    // compare.
    if (!best.empty()) {
      EXPECT_EQ(line.personal_best.text(), best);
    }
    const json& stints = raw["TimingAppData"]["Lines"][key]["Stints"];
    // Equal sizes are asserted first so that back() on the view's stints is valid whenever the raw
    // list has an entry.
    ASSERT_EQ(line.stints.size(), stints.size());
    if (!stints.empty()) {
      EXPECT_EQ(line.stints.back().compound, stints.back()["Compound"]);
      EXPECT_EQ(line.stints.back().total_laps, stints.back()["TotalLaps"]);
    }
  }
  // The fastest lap of the session is the only overall-fastest personal best.
  const auto fastest = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
    return line.personal_best.kind == data::race_state::TimingValue::Kind::OverallFastest;
  });
  EXPECT_EQ(fastest, 1);

  ASSERT_TRUE(state.team_radio());
  EXPECT_FALSE(state.team_radio()->empty());
  // The comparison is strict, so messages with the same time may stand next to each other in
  // either order.
  EXPECT_TRUE(std::is_sorted(state.team_radio()->begin(), state.team_radio()->end(),
                             [](const auto& a, const auto& b) { return a.utc > b.utc; }));
  ASSERT_TRUE(state.clock());
  ASSERT_TRUE(state.weather());
}

TEST(ViewsRealSession, RaceControlListIsNewestFirst) {
  const auto folder = archive() / "2025/2025-07-06_British_Grand_Prix/2025-07-06_Race";
  RaceState state;
  apply_all(state, test::session_frames(folder));
  ASSERT_TRUE(state.race_control());
  const auto& messages = *state.race_control();
  // 158 messages; the 8 of category "SafetyCar" are kept as Other like every unknown category.
  EXPECT_EQ(state.raw()["RaceControlMessages"]["Messages"].size(), 158u);
  // The view has as many messages as the raw list, so an unknown category does not cost a message
  // its place.
  EXPECT_EQ(messages.size(), 158u);
  // Both conditions must hold for the same message: the text shows that it is about the safety
  // car, the variant that it was kept as Other.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) {
    return m.message.starts_with("SAFETY CAR") && std::holds_alternative<data::race_state::RaceControlMessage::Other>(m.details);
  }));
  EXPECT_TRUE(std::is_sorted(messages.begin(), messages.end(),
                             [](const auto& a, const auto& b) { return a.utc > b.utc; }));
  // The raw list grows at its end, so its last message is the first one in the view.
  EXPECT_EQ(messages.front().message, state.raw()["RaceControlMessages"]["Messages"].back()["Message"]);
  ASSERT_TRUE(state.session());
  ASSERT_TRUE(state.session()->laps);
  EXPECT_EQ(state.session()->laps->total, state.raw()["LapCount"]["TotalLaps"]);
}

}  // namespace
