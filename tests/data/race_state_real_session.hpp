#pragma once
// Loads a recorded session of the archive from the real-data folder as frames.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/json_stream.hpp"

namespace test {

inline const std::filesystem::path spanish_qualifying =
    std::filesystem::path(CORVANE_REALDATA_DIR) /
    "fastf1-test-data/static/2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying";

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The frames of every known topic's stream file in `folder`, sorted by time.
inline std::vector<data::race_state::KnownUpdate> session_frames(const std::filesystem::path& folder) {
  std::vector<data::race_state::KnownUpdate> frames;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".jsonStream") {
      continue;
    }
    auto topic = data::race_state::Topic::from_name(file.path().stem().string());
    if (!topic) {
      continue;
    }
    std::string text = read_file(file.path());
    if (text.rfind("\xef\xbb\xbf", 0) == 0) {
      text.erase(0, 3);
    }
    for (auto& frame : data::json_stream::parse(text, *topic)) {
      frames.push_back(std::move(frame));
    }
  }
  data::race_state::sort_in_order(frames);
  return frames;
}

}  // namespace test
