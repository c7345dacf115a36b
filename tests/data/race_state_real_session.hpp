#pragma once
// Loads a recorded session of the archive from the real-data folder as frames.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "data/replay/json_stream.hpp"
#include "data/race_state/race_state.hpp"
#include "support/realdata.hpp"

namespace test {

inline std::filesystem::path spanish_qualifying() {
  return test_support::realdata("fastf1-test-data/static/2024/2024-06-23_Spanish_Grand_Prix/2024-06-22_Qualifying");
}

// 47 minutes of 2024 Silverstone FP1 recorded from the live stream: 20 drivers with all three
// timing topics, weather and race control.
inline std::filesystem::path silverstone_practice_recording() {
  return test_support::realdata("undercut-f1/Sample Data/2024_Silverstone_Practice_1");
}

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

// Applies the frames in batches, as the replay's ticks do.
inline void apply_all(data::race_state::RaceState& state, const std::vector<data::race_state::KnownUpdate>& frames) {
  std::vector<const data::race_state::KnownUpdate*> batch;
  for (const auto& frame : frames) {
    batch.push_back(&frame);
    if (batch.size() == 32) {
      state.apply(batch);
      batch.clear();
    }
  }
  state.apply(batch);
}

// A live recording: the initial state ("subscribe.txt") and one {"Type","Json","DateTime"}
// record per line of "live.txt".
struct LiveRecording {
  nlohmann::json initial;
  std::vector<data::race_state::KnownUpdate> updates;
};

inline std::optional<LiveRecording> live_recording_frames(const std::filesystem::path& folder) {
  auto initial = base::json::parse(read_file(folder / "subscribe.txt"));
  if (!initial) {
    return std::nullopt;
  }
  LiveRecording recording{std::move(*initial), {}};
  std::istringstream lines(read_file(folder / "live.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    auto record = base::json::parse(line);
    if (!record) {
      continue;
    }
    auto topic = data::race_state::Topic::from_name((*record)["Type"].get<std::string>());
    auto time = base::time::parse_rfc3339((*record)["DateTime"].get<std::string>());
    if (topic && time) {
      recording.updates.push_back({*topic, std::move((*record)["Json"]), *time});
    }
  }
  return recording;
}

// The race state after the whole recording.
inline data::race_state::RaceState replay_live_recording(const std::filesystem::path& folder) {
  data::race_state::RaceState state;
  if (auto recording = live_recording_frames(folder)) {
    state.set_initial(std::move(recording->initial));
    apply_all(state, recording->updates);
  }
  return state;
}

}  // namespace test
