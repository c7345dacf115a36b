#pragma once
// Recorded live sessions (lines {"Type":topic,"Json":data,"DateTime":utc}) and the hub steps
// that play them back.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/signalr_hub.hpp"

namespace fakes {

// One feed message of a recorded live session and when it was received.
struct Recorded {
  std::string topic;
  nlohmann::json data;
  std::int64_t ms = 0;  // since the epoch
  std::string time;     // as recorded, RFC 3339
};
// The records of a recording file, in file order; lines that are no record are skipped.
std::vector<Recorded> read_live_recording(const std::filesystem::path& file);
// The hub steps that send the records `speed` times as fast as they were recorded, each
// stamped with the time it is sent at (so that it waits out the program's delay afresh).
std::vector<HubStep> play(std::span<const Recorded> records, double speed);
// The hub steps that send the records at once, one after the other, each stamped with the
// time it was recorded at.
std::vector<HubStep> as_recorded(std::span<const Recorded> records);
// A JSON file, without its byte order mark.
nlohmann::json read_json(const std::filesystem::path& file);

}  // namespace fakes
