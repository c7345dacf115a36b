#include "data/race_state/topic.hpp"

namespace data::race_state {

namespace {

struct Names {
  std::string_view wire;
  std::string_view debug;
};

constexpr std::array<Names, Topic::count> names{{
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

}  // namespace

base::expected<Topic, std::string> Topic::from_name(std::string_view name) {
  for (Topic topic : all_topics) {
    if (topic.name() == name) {
      return topic;
    }
  }
  return base::unexpected(std::string(name));
}

std::string_view Topic::name() const { return names[value_].wire; }

std::string_view Topic::debug_name() const { return names[value_].debug; }

}  // namespace data::race_state
