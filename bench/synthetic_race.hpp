/*
 * Builds a whole race in memory as one vector of topic frames, from a seeded random generator and
 * a running order of car numbers. Three full frames open it; the later timing and stint frames
 * name only the fields they change, so they have to be played on top of those. One loop steps the
 * clock by 24 ms and pushes one frame a step, the step's number choosing the topic. Passes rewrite
 * the running order, which later gaps and car picks read. write_synthetic_race turns the frames
 * into stream text in the same order.
 */
#pragma once
// A synthetic race for the benchmarks, two hours long unless told otherwise: 20 cars, about
// 150,000 frames an hour in the shapes of the real recordings (a driver list; timing with
// positions, gaps, sectors and segments; car data, positions, race control, weather, stints)
// on the archive's time line, in time order. Played to any point it gives the tower its 20
// driver lines.

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/replay/json_stream.hpp"
#include "data/race_state/known_update.hpp"

namespace bench {

using base::time::Duration;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

// The driver lines a played synthetic race gives.
constexpr std::size_t synthetic_drivers = 20;

// Gives the three opening frames and one per 24 ms step: for two hours, 299,999 steps and so
// 300,002 frames. With `hours` 0 only the opening three are left. Milliseconds are counted in an
// int, which holds up to 596 hours.
inline std::vector<KnownUpdate> synthetic_race(int hours = 2) {
  // Paired with `tlas` by index: car 1 is VER, car 11 is PER. A short list would still compile,
  // with zeros or null pointers at its end.
  constexpr std::array<int, synthetic_drivers> numbers{1,  11, 16, 55, 4,  81, 44, 63, 14, 18,
                                                       10, 31, 23, 2,  22, 3,  20, 27, 24, 77};
  constexpr std::array<const char*, synthetic_drivers> tlas{"VER", "PER", "LEC", "SAI", "NOR", "PIA", "HAM",
                                                            "RUS", "ALO", "STR", "GAS", "OCO", "ALB", "SAR",
                                                            "TSU", "RIC", "MAG", "HUL", "ZHO", "BOT"};
  constexpr std::array<int, 3> segments_per_sector{7, 10, 8};
  // The fixed seed repeats the draws from run to run. All random values share this generator, so
  // an added or removed draw shifts the ones after it.
  std::mt19937 random(3);
  std::vector<KnownUpdate> frames;
  frames.reserve(static_cast<std::size_t>(hours) * 155'000);
  const auto start = data::json_stream::base_date;
  // The running order: order[p] is the car in position p + 1.
  std::vector<std::string> order;
  for (int n : numbers) order.push_back(std::to_string(n));
  auto car = [&] { return order[random() % order.size()]; };
  auto lap_time = [&] { return fmt::format("1:3{}.{:03}", random() % 10, random() % 1000); };
  auto sector_time = [&] { return fmt::format("{}.{:03}", 28 + random() % 8, random() % 1000); };
  // `position` counts from 0 and each place is worth two seconds: 3 gives +6.000 to +6.999.
  auto gap = [&](std::size_t position) { return fmt::format("+{}.{:03}", position * 2, random() % 1000); };

  json drivers, timing, app;
  for (std::size_t p = 0; p < order.size(); ++p) {
    const std::string& n = order[p];
    const int line = static_cast<int>(p) + 1;
    drivers[n] = {{"RacingNumber", n},          {"BroadcastName", std::string("D ") + tlas[p]},
                  {"Tla", tlas[p]},             {"Line", line},
                  {"TeamName", "Team"},         {"TeamColour", "3671C6"},
                  {"FirstName", "Driver"},      {"LastName", tlas[p]},
                  {"Reference", tlas[p] + n},   {"CountryCode", "GBR"}};
    json sectors = json::array();
    for (int segments : segments_per_sector) {
      json sector = {{"Stopped", false}, {"Value", ""}, {"Status", 0}, {"OverallFastest", false},
                     {"PersonalFastest", false}, {"Segments", json::array()}};
      for (int s = 0; s < segments; ++s) sector["Segments"].push_back({{"Status", 0}});
      sectors.push_back(std::move(sector));
    }
    const json speed = {{"Value", ""}, {"Status", 0}, {"OverallFastest", false}, {"PersonalFastest", false}};
    timing["Lines"][n] = {{"GapToLeader", p == 0 ? "LAP 1" : gap(p)},
                          {"IntervalToPositionAhead", {{"Value", p == 0 ? "LAP 1" : "+0.500"}, {"Catching", false}}},
                          {"Line", line}, {"Position", std::to_string(line)}, {"ShowPosition", true},
                          {"RacingNumber", n}, {"Retired", false}, {"InPit", false}, {"PitOut", false},
                          {"Stopped", false}, {"Status", 64}, {"NumberOfLaps", 0}, {"Sectors", std::move(sectors)},
                          {"Speeds", {{"I1", speed}, {"I2", speed}, {"FL", speed}, {"ST", speed}}},
                          {"BestLapTime", {{"Value", ""}}},
                          {"LastLapTime", {{"Value", ""}, {"Status", 0}, {"OverallFastest", false}, {"PersonalFastest", false}}}};
    // The extra braces make Stints a list of one stint, the one later frames address as "0".
    app["Lines"][n] = {{"RacingNumber", n}, {"Line", line}, {"GridPos", std::to_string(line)},
                       {"Stints", {{{"LapFlags", 0}, {"Compound", "MEDIUM"}, {"New", "true"},
                                    {"TyresNotChanged", "0"}, {"TotalLaps", 0}, {"StartLaps", 0}}}}};
  }
  frames.push_back(KnownUpdate{Topic::DriverList, std::move(drivers), start});
  frames.push_back(KnownUpdate{Topic::TimingData, std::move(timing), start});
  frames.push_back(KnownUpdate{Topic::TimingAppData, std::move(app), start});

  int message = 0;
  for (int ms = 24; ms < hours * 3600 * 1000; ms += 24) {
    const auto time = start + Duration::milliseconds(ms);
    // Ten steps make a 240 ms round: kinds 0 to 6 are timing, 7 car data, 8 positions and 9 the
    // rarer topics. The first step, at 24 ms, is kind 1.
    const int kind = ms / 24 % 10;
    // The cars share one lap count taken from the clock, 90 s a lap: at 180,000 ms it is 3.
    const int lap = 1 + ms / 90000;
    if (kind < 7) {
      json lines;
      if (kind == 0 && random() % 16 == 0) {
        // A pass: two neighbours swap places.
        const std::size_t behind = 1 + random() % (order.size() - 1);
        std::swap(order[behind - 1], order[behind]);
        for (std::size_t p : {behind - 1, behind}) {
          const int line = static_cast<int>(p) + 1;
          lines["Lines"][order[p]] = {{"Line", line}, {"Position", std::to_string(line)}};
        }
      } else {
        const std::string n = car();
        const std::size_t position =
            static_cast<std::size_t>(std::find(order.begin(), order.end(), n) - order.begin());
        auto& line = lines["Lines"][n];
        if (kind == 0) {
          line["LastLapTime"] = {{"Value", lap_time()}, {"PersonalFastest", random() % 2 == 0}};
          line["NumberOfLaps"] = lap;
          // The string key makes an object with the one member "2"; a number would make a list
          // padded with nulls.
          line["Sectors"]["2"] = {{"Value", sector_time()}, {"PersonalFastest", random() % 2 == 0}};
          line["GapToLeader"] = position == 0 ? fmt::format("LAP {}", lap) : gap(position);
          line["IntervalToPositionAhead"] = {{"Value", position == 0 ? fmt::format("LAP {}", lap) : gap(1)}};
        } else if (kind == 1) {
          line["Sectors"][std::to_string(random() % 2)] = {{"Value", sector_time()}};
          line["Speeds"]["I1"] = {{"Value", std::to_string(250 + random() % 80)}};
        } else {
          // The sector is drawn first since it bounds the segment: sector 1 has 10, so its index
          // runs from 0 to 9.
          const std::size_t sector = random() % 3;
          line["Sectors"][std::to_string(sector)]["Segments"]
              [std::to_string(random() % segments_per_sector[sector])]["Status"] = 2048 + static_cast<int>(random() % 3);
        }
      }
      frames.push_back(KnownUpdate{Topic::TimingData, std::move(lines), time});
    } else if (kind == 7) {
      json cars;
      for (const std::string& n : order) {
        cars[n]["Channels"] = {{"0", 10000 + random() % 2000}, {"2", random() % 340},
                               {"3", random() % 8}, {"4", random() % 100},
                               {"5", 0}, {"45", random() % 14}};
      }
      frames.push_back(KnownUpdate{Topic::CarData, std::move(cars), time});
    } else if (kind == 8) {
      json entries;
      for (const std::string& n : order) {
        // The cast comes before the subtraction because the generator's numbers are unsigned: a
        // draw of 0 has to become -10000, not wrap round.
        entries[n] = {{"Status", "OnTrack"}, {"X", static_cast<int>(random() % 20000) - 10000},
                      {"Y", static_cast<int>(random() % 20000) - 10000}, {"Z", 7000}};
      }
      frames.push_back(KnownUpdate{Topic::Position, std::move(entries), time});
    } else if (ms / 240 % 200 == 0) {  // kind 9, once every 48 s: 150 messages in two hours, as a real race has
      const json entry = {{"Utc", "2024-07-07T14:00:00"}, {"Category", "Flag"}, {"Flag", "YELLOW"},
                          {"Scope", "Sector"}, {"Sector", 5}, {"Message", "YELLOW IN TRACK SECTOR 5"}};
      // The first message comes as a list, the later ones keyed by their index.
      json messages;
      if (message == 0) {
        messages["Messages"] = json::array({entry});
      } else {
        // `message` is the index of the next message: the opening list holds index 0, so the
        // second message has key "1".
        messages["Messages"][std::to_string(message)] = entry;
      }
      ++message;
      frames.push_back(KnownUpdate{Topic::RaceControlMessages, std::move(messages), time});
    } else if (ms / 240 % 250 == 1) {  // once a minute
      // Rounds 1, 251, 501 and so on, first at 456 ms. The remainder 1 keeps weather off the
      // message rounds, which are multiples of 200; with 0 the two would meet every 1000 rounds
      // and that weather frame would be lost.
      json weather = {{"AirTemp", fmt::format("{}.{}", 20 + random() % 5, random() % 10)},
                      {"Humidity", "55.0"}, {"Pressure", "1012.3"}, {"Rainfall", "0"},
                      {"TrackTemp", fmt::format("{}.{}", 35 + random() % 8, random() % 10)},
                      {"WindDirection", std::to_string(random() % 360)},
                      {"WindSpeed", fmt::format("{}.{}", random() % 4, random() % 10)}};
      frames.push_back(KnownUpdate{Topic::WeatherData, std::move(weather), time});
    } else {
      // The remaining kind 9 steps land here. The race has no tyre changes, so the laps are always
      // those of stint "0".
      json stint;
      stint["Lines"][car()]["Stints"]["0"] = {{"TotalLaps", lap}};
      frames.push_back(KnownUpdate{Topic::TimingAppData, std::move(stint), time});
    }
  }
  return frames;
}

}  // namespace bench
