#pragma once
// The synthetic race as the static archive stores it: one stream file per topic, car data
// and positions as compressed documents, under the archive's path of a race session.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "data/race_state/inflate.hpp"
#include "synthetic_race.hpp"

#include "../tests/data/race_state_compressed.hpp"

namespace bench {

// The session's path under the archive root.
inline const std::string synthetic_session = "2024/2024-07-07_Synthetic_Grand_Prix/2024-07-07_Race/";

// "HH:MM:SS.mmm": the archive's elapsed time of a frame.
inline std::string elapsed(const base::time::UtcDateTime& time) {
  const auto ms = (time - data::json_stream::base_date).whole_milliseconds();
  return fmt::format("{:02}:{:02}:{:02}.{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

// One stream line's value: the frame's data, or for car data and positions the compressed
// document with the frame as its one sample.
inline nlohmann::json stream_value(const data::race_state::KnownUpdate& frame) {
  const auto kind = data::race_state::compressed_kind(frame.topic);
  if (!kind) return frame.data.value();
  static const auto race_start = *base::time::UtcDateTime::from_civil(2024, 7, 7, 14, 0, 0);
  const std::string utc = base::time::format_rfc3339(race_start + (frame.timestamp - data::json_stream::base_date), 3);
  const nlohmann::json document =
      *kind == data::race_state::CompressedKind::CarData
          ? nlohmann::json{{"Entries", {{{"Utc", utc}, {"Cars", frame.data.value()}}}}}
          : nlohmann::json{{"Position", {{{"Timestamp", utc}, {"Entries", frame.data.value()}}}}};
  return test::compressed(document.dump());
}

// Writes the race of `hours` under `root` and returns the bytes of stream text written.
inline std::uint64_t write_synthetic_race(const std::filesystem::path& root, int hours = 2) {
  const std::filesystem::path folder = root / synthetic_session;
  std::filesystem::create_directories(folder);
  std::map<std::string, std::ofstream> files;
  std::uint64_t bytes = 0;
  for (const auto& frame : synthetic_race(hours)) {
    const std::string name(frame.topic.name());
    auto [at, fresh] = files.try_emplace(name);
    if (fresh) at->second.open(folder / (name + ".jsonStream"), std::ios::binary);
    const std::string line = elapsed(frame.timestamp) + stream_value(frame).dump() + "\r\n";
    bytes += line.size();
    at->second << line;
  }
  return bytes;
}

}  // namespace bench
