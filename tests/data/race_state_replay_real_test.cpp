#include "base/log.hpp"
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/replay/replay_buffer.hpp"
#include "data/replay/json_stream.hpp"
#include "data/race_state/race_state.hpp"
#include "data/replay/timeline.hpp"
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
  data::replay::Recording recording(test::session_frames(test::spanish_qualifying()));
  ASSERT_GT(recording.frames().size(), 7000u);
  ReplayBuffer buffer;
  buffer.load(std::move(recording));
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

// One wrong-shaped line ten minutes into an otherwise good archive is dropped with a warning
// that names its topic, and the tower keeps its twenty drivers to the end, in the replay and
// in a seek to the end alike.
TEST(ReplayRealSession, AWrongShapedLineLeavesTheTowerWhole) {
  const auto good = test::session_frames(test::spanish_qualifying());
  const std::pair<data::race_state::Topic, std::string> bad_lines[] = {
      {data::race_state::Topic::DriverList, "[]"},
      {data::race_state::Topic::DriverList, R"("text")"},
      {data::race_state::Topic::TimingData, R"({"Lines":[]})"},
      {data::race_state::Topic::TimingData, "42"},
  };
  for (const auto& [topic, data] : bad_lines) {
    SCOPED_TRACE(std::string(topic.name()) + " " + data);
    auto frames = good;
    auto line = data::json_stream::parse("00:10:00.000" + data + "\r\n", topic);
    ASSERT_EQ(line.size(), 1u);
    frames.push_back(std::move(line.front()));
    data::race_state::sort_in_order(frames);

    base::log::Capture log;
    ReplayBuffer buffer;
    buffer.load(data::replay::Recording(frames));
    RaceState state;
    state.apply(buffer.due());
    while (!buffer.finished()) {
      buffer.tick();
      state.apply(buffer.due());
    }
    ASSERT_TRUE(state.lines().has_value());
    EXPECT_EQ(state.lines()->size(), 20u);
    EXPECT_EQ(driver_at(state.raw(), 1), "NOR");
    int warnings = 0;
    for (const auto& e : log.events())
      if (e.level == base::log::Level::warn && e.target == "data::race_state" &&
          e.message.find(topic.name()) != std::string::npos)
        ++warnings;
    EXPECT_EQ(warnings, 1);

    const auto keyframes = *data::race_state::timeline::build(frames, base::time::Duration::seconds(30), {});
    const RaceState sought = *data::race_state::timeline::seek(keyframes, frames, frames.size());
    EXPECT_EQ(sought.snapshot(), state.snapshot());
  }
}

}  // namespace
