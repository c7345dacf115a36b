/*
 * Checks the topic table, the name lookup on top of it and the KnownUpdate helpers. Rows are read
 * by indexing TOPIC_TABLE with a topic, which gives the right row only while each one sits at its
 * topic's number. Static assertions therefore run one_row_per_topic over the real table and over
 * damaged copies, so a bad table stops the build before a test can run. The remaining tests look
 * at names, subscription flags and view marks, then at the debug text and time search of updates.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "data/race_state/known_update.hpp"
#include "data/race_state/topic.hpp"

namespace {

using data::race_state::all_topics;
using data::race_state::RaceStateChanges;
using data::race_state::Topic;
using data::race_state::TOPIC_TABLE;
using data::race_state::TopicRow;
using data::race_state::View;

TEST(Topic, EveryWireNameLooksUpItsOwnTopic) {
  for (Topic topic : all_topics) {
    auto found = Topic::from_name(topic.name());
    ASSERT_TRUE(found.has_value()) << topic.name();
    EXPECT_EQ(found->number(), topic.number());
  }
  // The loop compares numbers only with each other; these two lines pin actual values, so a
  // renumbering shows up here.
  EXPECT_EQ(Topic::from_name("ArchiveStatus")->number(), 18u);
  EXPECT_EQ(Topic::from_name("ContentStreams")->number(), 19u);
}

TEST(Topic, NamesThatAreNotExactWireNamesFailWithTheName) {
  // Near misses, one kind each: the ".z" suffix left off, wrong case, a space after or before, a
  // letter short, a suffix too long, and nothing at all. No trimming or case folding is done.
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

TEST(Topic, RowsHoldTheNamesTheSubscriptionAndTheViews) {
  const TopicRow car_data = TOPIC_TABLE[Topic::CarData];
  EXPECT_EQ(car_data.wire, "CarData.z");
  EXPECT_EQ(car_data.debug, "CarData");
  EXPECT_TRUE(car_data.subscribed);
  EXPECT_EQ(car_data.changes, RaceStateChanges{View::car_data});

  const TopicRow race_control = TOPIC_TABLE[Topic::RaceControlMessages];
  EXPECT_EQ(race_control.wire, "RaceControlMessages");
  EXPECT_EQ(race_control.changes, (RaceStateChanges{View::race_control, View::track_status}));

  for (Topic topic : {Topic::ArchiveStatus, Topic::ContentStreams}) {
    EXPECT_FALSE(TOPIC_TABLE[topic].subscribed) << topic.name();
    EXPECT_EQ(TOPIC_TABLE[topic].changes, RaceStateChanges{}) << topic.name();
  }
  EXPECT_EQ(TOPIC_TABLE[Topic::Heartbeat].changes, RaceStateChanges{});
}

// A view that no topic marks would be rebuilt only when a whole state arrives.
TEST(Topic, EveryViewIsMarkedBySomeTopic) {
  RaceStateChanges marked;
  for (const TopicRow& row : TOPIC_TABLE) marked |= row.changes;
  EXPECT_EQ(marked, RaceStateChanges::all());
}

// The check that guards the table at compile time: a row left out anywhere, or rows out of
// number order, fail it.
constexpr auto rows_without(std::size_t left_out) {
  // One element shorter than the table, so the dropped row leaves no blank one behind. left_out
  // must be a valid row number, or the copy would write past the end.
  std::array<TopicRow, Topic::count - 1> rows{};
  for (std::size_t from = 0, to = 0; from < TOPIC_TABLE.size(); ++from) {
    // Rows after the gap move down by one: with row 5 left out, row 6 lands at index 5.
    if (from != left_out) rows[to++] = TOPIC_TABLE[from];
  }
  return rows;
}

constexpr auto swapped_rows() {
  auto rows = TOPIC_TABLE;
  std::swap(rows[3], rows[4]);
  return rows;
}

static_assert(data::race_state::one_row_per_topic(TOPIC_TABLE));
// With the last row gone the others still sit at their own numbers, so only the length gives the
// loss away.
static_assert(!data::race_state::one_row_per_topic(rows_without(Topic::count - 1)));
static_assert(!data::race_state::one_row_per_topic(rows_without(Topic::TimingData)));
// The length is right and no topic is missing here, so this passes only if the check looks at
// order too.
static_assert(!data::race_state::one_row_per_topic(swapped_rows()));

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
  // The result is the index of the first frame later than the given time, with the frames in time
  // order. Two seconds before t nothing has passed (0), one second before t "C" has (1), and at t
  // both equal frames count as passed (3).
  EXPECT_EQ(data::race_state::later_than(frames, t - second - second), 0u);
  EXPECT_EQ(data::race_state::later_than(frames, t - second), 1u);
  EXPECT_EQ(data::race_state::later_than(frames, t), 3u);
}

}  // namespace
