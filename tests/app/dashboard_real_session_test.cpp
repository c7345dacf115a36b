#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/race_state_real_session.hpp"
#include "draw_log.hpp"
#include "app_fixture.hpp"
#include "src/screen/dashboard/tower.hpp"
#include "src/screen/dashboard/view.hpp"

namespace {

using namespace app_test;
using Message = corvane::screen::dashboard::ViewMessage;

// The tower after the whole recorded session lists its 20 drivers in the merged state's order.
TEST(DashboardRealSession, TowerRowsFollowTheMergedPositions) {
  load_fonts();
  const auto state = test::replay_live_recording(test::silverstone_practice_recording());
  ASSERT_TRUE(state.lines());
  const auto& lines = *state.lines();
  ASSERT_EQ(lines.size(), 20u);
  Drawn<Message> drawn(corvane::screen::dashboard::timing_tower(state.lines()), {1280, 1200});

  const auto& timing = state.raw()["TimingData"]["Lines"];
  const auto& drivers = state.raw()["DriverList"];
  for (const auto& line : lines) ASSERT_EQ(drawn.log().find(line.tla).size(), 1u) << line.tla;
  // Row by row, top to bottom: each driver's name sits below the one ahead of it.
  float previous_y = -1;
  int previous_position = 0;
  for (const auto& line : lines) {
    const std::string key = std::to_string(line.racing_number);
    const int position = std::stoi(timing[key]["Position"].get<std::string>());
    EXPECT_GT(position, previous_position) << key;
    previous_position = position;
    EXPECT_EQ(line.tla, drivers[key]["Tla"]);
    const auto drawn_tla = drawn.log().find(line.tla).at(0);
    EXPECT_GT(drawn_tla.bounds.y, previous_y) << line.tla;
    previous_y = drawn_tla.bounds.y;
    EXPECT_NE(drawn_tla.color, gui::white) << line.tla << " has a readable team colour";
  }
}

// The whole dashboard after the recorded session, kept as a picture beside the test.
TEST(DashboardRealSession, PictureOfTheDashboard) {
  load_fonts();
  namespace dashboard = corvane::screen::dashboard;
  auto d = dashboard::Dashboard::replay(quiet_sources(), "2024/x/y/").first;
  d->status = dashboard::Running{};
  d->race_state = test::replay_live_recording(test::silverstone_practice_recording());
  ASSERT_TRUE(d->race_state.weather());
  ASSERT_TRUE(d->race_state.race_control());
  Drawn<Message> drawn(dashboard::screen(*d, {}), {1280, 800});
  EXPECT_EQ(drawn.log().contents().at(0), "British Grand Prix - Practice 1");
  // The weather card keeps its width beside the full tower: its last reading lies past the window's edge.
  for (const char* label : {"Weather", "Race Control", "Air", "Wind"}) EXPECT_FALSE(drawn.log().find(label).empty()) << label;
  const auto png = drawn.png();
  ASSERT_FALSE(png.empty());
  std::ofstream("dashboard_real_session.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

}  // namespace
