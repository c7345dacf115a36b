#pragma once
// The session details view: dates, type, meeting and circuit from SessionInfo, laps from LapCount.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/time.hpp"

namespace data::race_state {

struct Laps {
  std::uint16_t current = 0;
  std::uint16_t total = 0;
  bool operator==(const Laps&) const = default;
};

struct SessionDetails {
  base::time::NaiveDateTime start_date;
  base::time::NaiveDateTime end_date;
  std::string session_type;
  std::string meeting_name;
  std::uint16_t circuit_key = 0;
  std::string circuit_short_name;
  std::optional<Laps> laps;
  // "Name" and "Number" of SessionInfo where given: a sprint is typed "Race" and named "Sprint".
  std::string session_name;
  std::optional<std::int8_t> session_number;
  bool operator==(const SessionDetails&) const = default;
};

// "%Y-%m-%dT%H:%M:%S" exactly: no fraction, no zone, nothing after it.
std::optional<base::time::NaiveDateTime> parse_timestamp(std::string_view text);

// The "LapCount" member: "CurrentLap" and "TotalLaps" as integers that fit 16 bits.
std::optional<Laps> lap_count(const nlohmann::json& lap_count);

// The view from the merged topics; none when any SessionInfo field is missing or malformed.
std::optional<SessionDetails> session_details(const nlohmann::json& raw);

}  // namespace data::race_state
