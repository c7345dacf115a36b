#pragma once
// A synthetic two-hour race for the benchmarks: 20 cars, about 300,000 frames in the shapes
// of the real feed (timing, car data, positions, race control, stints) on the archive's
// time line, in time order.

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/json_stream.hpp"
#include "data/race_state/known_update.hpp"

namespace bench {

using base::time::Duration;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

inline std::vector<KnownUpdate> two_hour_race() {
  std::mt19937 random(3);
  std::vector<KnownUpdate> frames;
  frames.reserve(310'000);
  const auto start = data::json_stream::base_date;
  auto car = [&] { return std::to_string(1 + random() % 20); };
  auto lap_time = [&] { return "1:3" + std::to_string(random() % 10) + "." + std::to_string(100 + random() % 900); };
  json drivers;
  for (int n = 1; n <= 20; ++n) {
    drivers[std::to_string(n)] = {{"RacingNumber", std::to_string(n)}, {"Tla", "D" + std::to_string(n)},
                                  {"TeamName", "Team"}, {"TeamColour", "3671C6"}, {"Line", n}};
  }
  frames.push_back(KnownUpdate{Topic::DriverList, drivers, start});
  int message = 0;
  for (int ms = 0; ms < 7200 * 1000; ms += 24) {
    const auto time = start + Duration::milliseconds(ms);
    const int kind = ms / 24 % 10;
    if (kind < 7) {
      json lines;
      auto& line = lines["Lines"][car()];
      if (kind == 0) {
        line["LastLapTime"] = {{"Value", lap_time()}, {"PersonalFastest", random() % 2 == 0}};
        line["NumberOfLaps"] = static_cast<int>(ms / 90000);
      } else {
        line["Sectors"][std::to_string(random() % 3)]["Segments"][std::to_string(random() % 8)]["Status"] =
            2048 + static_cast<int>(random() % 3);
        line["Speeds"]["I1"] = {{"Value", std::to_string(250 + random() % 80)}};
      }
      frames.push_back(KnownUpdate{Topic::TimingData, std::move(lines), time});
    } else if (kind == 7) {
      json cars;
      for (int n = 1; n <= 20; ++n) {
        cars[std::to_string(n)]["Channels"] = {{"0", 10000 + random() % 2000}, {"2", random() % 340},
                                               {"3", random() % 8}, {"4", random() % 100},
                                               {"5", 0}, {"45", random() % 14}};
      }
      frames.push_back(KnownUpdate{Topic::CarData, std::move(cars), time});
    } else if (kind == 8) {
      json entries;
      for (int n = 1; n <= 20; ++n) {
        entries[std::to_string(n)] = {{"Status", "OnTrack"}, {"X", static_cast<int>(random() % 20000) - 10000},
                                      {"Y", static_cast<int>(random() % 20000) - 10000}, {"Z", 7000}};
      }
      frames.push_back(KnownUpdate{Topic::Position, std::move(entries), time});
    } else if (ms / 240 % 200 == 0) {  // kind 9, once every 48 s: 150 messages, as a real race has
      json messages;
      messages["Messages"][std::to_string(message++)] = {
          {"Utc", "2024-07-07T14:00:00"}, {"Category", "Flag"}, {"Flag", "YELLOW"},
          {"Scope", "Sector"}, {"Sector", 5}, {"Message", "YELLOW IN TRACK SECTOR 5"}};
      frames.push_back(KnownUpdate{Topic::RaceControlMessages, std::move(messages), time});
    } else {
      json app;
      app["Lines"][car()]["Stints"]["0"] = {{"TotalLaps", static_cast<int>(ms / 90000)}};
      frames.push_back(KnownUpdate{Topic::TimingAppData, std::move(app), time});
    }
  }
  return frames;
}

}  // namespace bench
