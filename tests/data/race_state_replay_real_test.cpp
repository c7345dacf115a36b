#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/buffer/replay_buffer.hpp"
#include "data/race_state/race_state.hpp"
#include "race_state_real_session.hpp"

namespace {

using data::buffer::ReplayBuffer;
using data::race_state::RaceState;

// The three-letter code of the driver classified at `position` in the merged timing data.
std::string driver_at(const nlohmann::json& raw, int position) {
  for (const auto& [number, line] : raw["TimingData"]["Lines"].items()) {
    if (line.value("Position", "") == std::to_string(position)) {
      return raw["DriverList"][number].value("Tla", "?");
    }
  }
  return "none";
}

TEST(ReplayRealSession, SpanishQualifyingEndsWithTheRecordedOrder) {
  auto frames = std::make_shared<std::vector<data::race_state::KnownUpdate>>(
      test::session_frames(test::spanish_qualifying()));
  ASSERT_GT(frames->size(), 7000u);
  ReplayBuffer buffer;
  ASSERT_TRUE(buffer.load(std::move(frames)).has_value());
  // The clock starts at the session start, so the first batch holds everything before it.
  RaceState state;
  std::size_t ticks = 0;
  state.apply(buffer.due());
  while (!buffer.finished()) {
    buffer.tick();
    state.apply(buffer.due());
    ASSERT_LT(++ticks, 10'000'000u);
  }
  const auto& raw = state.raw();
  EXPECT_EQ(driver_at(raw, 1), "NOR");
  EXPECT_EQ(driver_at(raw, 2), "VER");
  EXPECT_EQ(driver_at(raw, 3), "HAM");
  EXPECT_EQ(raw["TimingData"]["Lines"]["4"]["RacingNumber"], "4");
  EXPECT_EQ(raw["SessionInfo"]["Meeting"]["Name"], "Spanish Grand Prix");
  EXPECT_EQ(raw["SessionStatus"]["Status"], "Ends");
  EXPECT_TRUE(raw["TimingData"]["Lines"]["4"]["BestLapTime"].contains("Value"));
}

}  // namespace
