/*
 * Reads the session's details and lap counts from the raw topics into typed values. The dates,
 * type, meeting name and circuit are required, and one of them missing or unreadable gives no
 * details at all. Session name, number and laps are filled in afterwards, each on its own, so a
 * bad one leaves the rest standing.
 */
#include "data/race_state/session.hpp"

#include "data/race_state/json_read.hpp"

namespace data::race_state {

using namespace json_read;

// Drops the parser's error: callers learn only that the text is not a time.
std::optional<base::time::NaiveDateTime> parse_timestamp(std::string_view text) {
  auto parsed = base::time::parse_naive(text);
  return parsed ? std::optional(*parsed) : std::nullopt;
}

// Needs both numbers: 12 of 57 gives {12, 57}, while a current lap without a total gives nothing.
std::optional<Laps> lap_count(const nlohmann::json& lap_count) {
  auto current = unsigned_integer<std::uint16_t>(member(lap_count, "CurrentLap"));
  auto total = unsigned_integer<std::uint16_t>(member(lap_count, "TotalLaps"));
  if (!current || !total) {
    return std::nullopt;
  }
  return Laps{*current, *total};
}

std::optional<SessionDetails> session_details(const nlohmann::json& raw) {
  const nlohmann::json* info = member(raw, "SessionInfo");
  const nlohmann::json* meeting = member(info, "Meeting");
  const nlohmann::json* circuit = member(meeting, "Circuit");
  const std::string* start = string_member(info, "StartDate");
  const std::string* end = string_member(info, "EndDate");
  const std::string* type = string_member(info, "Type");
  const std::string* name = string_member(meeting, "Name");
  const std::string* short_name = string_member(circuit, "ShortName");
  // The key is range-checked: a key past 16 bits must not name another circuit.
  auto key = unsigned_integer<std::uint16_t>(member(circuit, "Key"));
  if (!start || !end || !type || !name || !short_name || !key) {
    return std::nullopt;
  }
  auto start_date = parse_timestamp(*start);
  auto end_date = parse_timestamp(*end);
  if (!start_date || !end_date) {
    return std::nullopt;
  }
  SessionDetails details{*start_date, *end_date, *type, *name, *key, *short_name, std::nullopt, {}, std::nullopt};
  // This is the session's own "Name"; `name` above was read from the meeting.
  if (const std::string* session_name = string_member(info, "Name")) details.session_name = *session_name;
  // The range is checked before the narrowing cast: 127 is kept, while 128 is passed over instead
  // of wrapping to -128.
  if (const nlohmann::json* number = member(info, "Number");
      number && number->is_number_integer() && number->get<std::int64_t>() >= INT8_MIN &&
      number->get<std::int64_t>() <= INT8_MAX)
    details.session_number = static_cast<std::int8_t>(number->get<std::int64_t>());
  if (const nlohmann::json* laps = member(raw, "LapCount")) {
    details.laps = lap_count(*laps);
  }
  return details;
}

}  // namespace data::race_state
