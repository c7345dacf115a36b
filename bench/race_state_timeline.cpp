// Building the keyframes of a synthetic two-hour race: 20 cars, about 300,000 frames in the
// shapes of the real feed. Reports the keyframes' heap use.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/json_stream.hpp"
#include "data/race_state/timeline.hpp"

namespace {

using base::time::Duration;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using nlohmann::json;

std::vector<KnownUpdate> race() {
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
    } else if (ms % 30000 < 24) {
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Baseline: one pass of the replay over the same frames, each applied as a batch of its own
// with its views rebuilt, as a replay played from start to end applies them at most.
double play_through(const std::vector<KnownUpdate>& frames) {
  const auto start = std::chrono::steady_clock::now();
  data::race_state::RaceState race;
  for (const KnownUpdate& frame : frames) {
    benchmark::DoNotOptimize(race.apply_one(frame));
  }
  return seconds_since(start);
}

void BM_BuildTimelineTwoHourRace(benchmark::State& state) {
  const auto frames = race();
  double bytes = 0;
  double seconds = 0;
  std::size_t keyframes = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    auto built = data::race_state::timeline::build(frames, Duration::seconds(30));
    seconds = seconds_since(start);
    bytes = static_cast<double>(mallinfo2().uordblks - before);
    keyframes = built.size();
  }
  const double baseline = play_through(frames);
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["keyframes"] = static_cast<double>(keyframes);
  state.counters["keyframe_MB"] = bytes / 1e6;
  state.counters["build_s"] = seconds;
  state.counters["play_through_s"] = baseline;
  state.counters["build_vs_play_through"] = seconds / baseline;
}
BENCHMARK(BM_BuildTimelineTwoHourRace)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
