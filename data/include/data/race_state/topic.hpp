#pragma once
// The twenty live-timing topics the program knows: one table with a row for each.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "base/expected.hpp"
#include "data/race_state/views.hpp"

namespace data::race_state {

// A topic; its number (0 to 19) is its identity in frames and dispatch tables.
class Topic {
 public:
  enum Value : std::uint8_t {
    Heartbeat,
    CarData,
    Position,
    ExtrapolatedClock,
    TimingStats,
    TimingAppData,
    WeatherData,
    TrackStatus,
    SessionStatus,
    DriverList,
    RaceControlMessages,
    SessionInfo,
    SessionData,
    LapCount,
    TimingData,
    TeamRadio,
    PitLaneTimeCollection,
    ChampionshipPrediction,
    ArchiveStatus,
    ContentStreams,
  };
  // The last topic above, plus one; the topic table holds as many rows.
  static constexpr std::size_t count = ContentStreams + 1;

  constexpr Topic(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t number() const { return value_; }

  // The topic whose wire name equals `name` exactly; otherwise the name itself back.
  static base::expected<Topic, std::string> from_name(std::string_view name);

  // The wire name, also the display form ("CarData.z" for CarData).
  constexpr std::string_view name() const;
  // The variant name ("CarData" for CarData).
  constexpr std::string_view debug_name() const;
  // The views that a frame of the topic can change.
  constexpr RaceStateChanges changes() const;

 private:
  Value value_;
};

// One topic as the program knows it: one row of `TOPIC_TABLE`.
struct TopicRow {
  Topic::Value topic;
  // The name on the wire, also the topic's key in the merged JSON.
  std::string_view wire;
  // The variant name.
  std::string_view debug;
  // Whether the live subscription asks for it.
  bool subscribed;
  // The views a frame of the topic can change.
  RaceStateChanges changes;
};

// Every topic, in number order.
inline constexpr std::array TOPIC_TABLE{
    TopicRow{Topic::Heartbeat, "Heartbeat", "Heartbeat", true, {}},
    TopicRow{Topic::CarData, "CarData.z", "CarData", true, {View::car_data}},
    TopicRow{Topic::Position, "Position.z", "Position", true, {View::positions}},
    TopicRow{Topic::ExtrapolatedClock, "ExtrapolatedClock", "ExtrapolatedClock", true, {View::clock}},
    TopicRow{Topic::TimingStats, "TimingStats", "TimingStats", true, {View::lines}},
    TopicRow{Topic::TimingAppData, "TimingAppData", "TimingAppData", true, {View::lines}},
    TopicRow{Topic::WeatherData, "WeatherData", "WeatherData", true, {View::weather}},
    TopicRow{Topic::TrackStatus, "TrackStatus", "TrackStatus", true, {View::track_status}},
    TopicRow{Topic::SessionStatus, "SessionStatus", "SessionStatus", true, {}},
    TopicRow{Topic::DriverList, "DriverList", "DriverList", true, {View::lines, View::positions}},
    // The yellow sectors of the track status come from the race-control messages.
    TopicRow{Topic::RaceControlMessages, "RaceControlMessages", "RaceControlMessages", true,
             {View::race_control, View::track_status}},
    // The team radio's capture addresses start with the session's path.
    TopicRow{Topic::SessionInfo, "SessionInfo", "SessionInfo", true, {View::team_radio, View::session}},
    TopicRow{Topic::SessionData, "SessionData", "SessionData", true, {}},
    TopicRow{Topic::LapCount, "LapCount", "LapCount", true, {View::session}},
    TopicRow{Topic::TimingData, "TimingData", "TimingData", true, {View::lines}},
    TopicRow{Topic::TeamRadio, "TeamRadio", "TeamRadio", true, {View::team_radio}},
    TopicRow{Topic::PitLaneTimeCollection, "PitLaneTimeCollection", "PitLaneTimeCollection", true, {}},
    TopicRow{Topic::ChampionshipPrediction, "ChampionshipPrediction", "ChampionshipPrediction", true, {}},
    TopicRow{Topic::ArchiveStatus, "ArchiveStatus", "ArchiveStatus", false, {}},
    TopicRow{Topic::ContentStreams, "ContentStreams", "ContentStreams", false, {}},
};

// Whether `table` has one row per topic, row n for topic n.
template <std::size_t Rows>
constexpr bool one_row_per_topic(const std::array<TopicRow, Rows>& table) {
  if (Rows != Topic::count) return false;
  for (std::size_t number = 0; number < Rows; ++number) {
    if (Topic(table[number].topic).number() != number) return false;
  }
  return true;
}
static_assert(one_row_per_topic(TOPIC_TABLE), "every topic needs its row in TOPIC_TABLE, in number order");

namespace detail {
template <std::size_t... I>
constexpr std::array<Topic, Topic::count> topics_in_order(std::index_sequence<I...>) {
  return {Topic(static_cast<Topic::Value>(I))...};
}
}  // namespace detail

constexpr std::string_view Topic::name() const { return TOPIC_TABLE[value_].wire; }

constexpr std::string_view Topic::debug_name() const { return TOPIC_TABLE[value_].debug; }

constexpr RaceStateChanges Topic::changes() const { return TOPIC_TABLE[value_].changes; }

// All topics in number order.
inline constexpr std::array<Topic, Topic::count> all_topics =
    detail::topics_in_order(std::make_index_sequence<Topic::count>{});

}  // namespace data::race_state

template <>
struct std::hash<data::race_state::Topic> {
  std::size_t operator()(data::race_state::Topic topic) const noexcept { return topic.number(); }
};

// Formats a topic by its wire name.
template <>
struct fmt::formatter<data::race_state::Topic> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(data::race_state::Topic topic, Context& context) const {
    return fmt::formatter<std::string_view>::format(topic.name(), context);
  }
};
