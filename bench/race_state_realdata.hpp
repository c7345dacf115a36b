/*
 * Finds a recorded session's folder and loads its topic streams whole into memory, each paired
 * with its topic, leaving the parsing to the benchmarks.
 */
#pragma once
// Real recorded sessions for the race-state benchmarks.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/race_state/topic.hpp"
#include "support/realdata.hpp"

namespace bench {

inline std::filesystem::path spanish_qualifying() {
  return test_support::realdata("fastf1-test-data/static/2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying");
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string body = text.str();
  // A leading UTF-8 byte order mark is dropped, as it would otherwise stand before the first
  // line's text.
  if (body.rfind("\xef\xbb\xbf", 0) == 0) {
    body.erase(0, 3);
  }
  return body;
}

// Every known topic's stream text in a session folder.
inline std::vector<std::pair<data::race_state::Topic, std::string>> session_streams(
    const std::filesystem::path& folder) {
  std::vector<std::pair<data::race_state::Topic, std::string>> streams;
  // Directory order is unspecified, so a caller that needs time order must sort the parsed frames.
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".jsonStream") {
      continue;
    }
    // "TimingData.jsonStream" is looked up as "TimingData".
    if (auto topic = data::race_state::Topic::from_name(file.path().stem().string())) {
      streams.emplace_back(*topic, read_file(file.path()));
    }
  }
  return streams;
}

}  // namespace bench
