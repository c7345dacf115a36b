#pragma once
// The twenty live-timing topics the program knows, with their wire names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "base/expected.hpp"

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
  static constexpr std::size_t count = 20;

  constexpr Topic(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t number() const { return value_; }

  // The topic whose wire name equals `name` exactly; otherwise the name itself back.
  static base::expected<Topic, std::string> from_name(std::string_view name);

  // The wire name, also the display form ("CarData.z" for CarData).
  constexpr std::string_view name() const;
  // The variant name ("CarData" for CarData).
  constexpr std::string_view debug_name() const;

 private:
  Value value_;
};

namespace detail {
struct Names {
  std::string_view wire;
  std::string_view debug;
};

inline constexpr std::array<Names, Topic::count> NAMES{{
    {"Heartbeat", "Heartbeat"},
    {"CarData.z", "CarData"},
    {"Position.z", "Position"},
    {"ExtrapolatedClock", "ExtrapolatedClock"},
    {"TimingStats", "TimingStats"},
    {"TimingAppData", "TimingAppData"},
    {"WeatherData", "WeatherData"},
    {"TrackStatus", "TrackStatus"},
    {"SessionStatus", "SessionStatus"},
    {"DriverList", "DriverList"},
    {"RaceControlMessages", "RaceControlMessages"},
    {"SessionInfo", "SessionInfo"},
    {"SessionData", "SessionData"},
    {"LapCount", "LapCount"},
    {"TimingData", "TimingData"},
    {"TeamRadio", "TeamRadio"},
    {"PitLaneTimeCollection", "PitLaneTimeCollection"},
    {"ChampionshipPrediction", "ChampionshipPrediction"},
    {"ArchiveStatus", "ArchiveStatus"},
    {"ContentStreams", "ContentStreams"},
}};

template <std::size_t... I>
constexpr std::array<Topic, Topic::count> topics_in_order(std::index_sequence<I...>) {
  return {Topic(static_cast<Topic::Value>(I))...};
}
}  // namespace detail

constexpr std::string_view Topic::name() const { return detail::NAMES[value_].wire; }

constexpr std::string_view Topic::debug_name() const { return detail::NAMES[value_].debug; }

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
