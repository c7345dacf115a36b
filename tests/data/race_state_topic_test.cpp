#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "data/race_state/known_update.hpp"
#include "data/race_state/topic.hpp"

namespace {

using data::race_state::all_topics;
using data::race_state::Topic;

TEST(Topic, EveryWireNameLooksUpItsOwnTopic) {
  for (Topic topic : all_topics) {
    auto found = Topic::from_name(topic.name());
    ASSERT_TRUE(found.has_value()) << topic.name();
    EXPECT_EQ(found->number(), topic.number());
  }
  EXPECT_EQ(Topic::from_name("ArchiveStatus")->number(), 18u);
  EXPECT_EQ(Topic::from_name("ContentStreams")->number(), 19u);
}

TEST(Topic, NamesThatAreNotExactWireNamesFailWithTheName) {
  for (std::string name : {"CarData", "Position", "timingdata", "TimingData ", " TimingData",
                           "TimingDat", "CarData.zz", ""}) {
    auto found = Topic::from_name(name);
    ASSERT_FALSE(found.has_value()) << name;
    EXPECT_EQ(found.error(), name);
  }
}

TEST(Topic, DisplaysByWireNameAndDebugsByVariantName) {
  EXPECT_EQ(fmt::format("{}", Topic(Topic::CarData)), "CarData.z");
  EXPECT_EQ(Topic(Topic::CarData).debug_name(), "CarData");
  EXPECT_EQ(fmt::format("{}", Topic(Topic::Position)), "Position.z");
  EXPECT_EQ(Topic(Topic::Position).debug_name(), "Position");
  EXPECT_EQ(fmt::format("{}", Topic(Topic::TimingData)), "TimingData");
}

}  // namespace

namespace {

using data::race_state::KnownUpdate;

TEST(KnownUpdate, DebugFormNamesTheVariantTheValueAndTheTime) {
  const KnownUpdate frame{Topic::CarData, nlohmann::json{{"a", 1}},
                          *base::time::UtcDateTime::from_civil(2024, 7, 5, 11, 30, 0, 123000000)};
  EXPECT_EQ(data::race_state::debug_string(frame),
            R"(KnownUpdate { topic: CarData, data: {"a":1}, timestamp: 2024-07-05T11:30:00.123Z })");
}

TEST(KnownUpdate, LaterThanPassesEveryFrameAtTheTime) {
  const auto t = *base::time::UtcDateTime::from_civil(2024, 7, 5);
  const auto second = base::time::Duration::seconds(1);
  const std::vector<KnownUpdate> frames{{Topic::TimingData, "C", t - second},
                                        {Topic::TimingData, "A", t},
                                        {Topic::TimingData, "B", t}};
  EXPECT_EQ(data::race_state::later_than(frames, t - second - second), 0u);
  EXPECT_EQ(data::race_state::later_than(frames, t - second), 1u);
  EXPECT_EQ(data::race_state::later_than(frames, t), 3u);
}

}  // namespace
