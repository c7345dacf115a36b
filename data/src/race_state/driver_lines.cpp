/*
 * Builds the timing lines of a session by joining four sections of the raw state on the driver's
 * key. driver_lines_view finds the sections and hands them to driver_lines, which tries to build a
 * line for each listed driver; the view then sorts the lines by position. The driver list and the
 * timing lines are required, while the app and stats sections may be null and then only leave
 * their own fields unfilled. A driver without the essential members is left out without failing
 * the rest.
 */
#include "data/race_state/driver_lines.hpp"

#include <algorithm>
#include <span>

#include "base/text.hpp"
#include "data/race_state/json_read.hpp"
#include "replay/memory.hpp"

namespace data::race_state {

using namespace json_read;

namespace {

// A gap text: the line's own member when it is text (even empty), else the non-empty text at
// the session part's entry of "Stats".
std::optional<std::string> gap_text(const nlohmann::json& line, const nlohmann::json* own,
                                    std::optional<std::uint8_t> session_part,
                                    std::string_view stats_key) {
  if (own && own->is_string()) {
    return own->get<std::string>();
  }
  const nlohmann::json* stats = array_member(&line, "Stats");
  // Session part 0 wraps to entry 255 in 8-bit arithmetic.
  const std::uint8_t entry = static_cast<std::uint8_t>(session_part.value_or(0) - 1);
  // Session part 2 reads entry 1. The size check has to come before the indexing, because nlohmann
  // does not check the index of a const array.
  if (!session_part || !stats || entry >= stats->size()) {
    return std::nullopt;
  }
  const std::string* text = string_member(&(*stats)[entry], stats_key);
  if (!text || text->empty()) {
    return std::nullopt;
  }
  return *text;
}

// A sector has about ten mini-sectors; a longer list is read no further.
using replay::memory::max_segments;

std::vector<SegmentStatus> segments(const nlohmann::json& sector) {
  std::vector<SegmentStatus> out;
  const nlohmann::json* list = array_member(&sector, "Segments");
  if (!list) {
    return out;
  }
  const auto& items = list->get_ref<const nlohmann::json::array_t&>();
  // The span looks into the JSON array without copying it and ends at whichever is smaller, the
  // list or the cap.
  const std::span read(items.data(), std::min(items.size(), max_segments));
  out.reserve(read.size());
  for (const auto& segment : read) {
    // A segment without a non-negative integer status is skipped, so later ones move up and an
    // index here need not match the index in the source list.
    if (auto code = non_negative(member(segment, "Status"), UINT64_MAX)) {
      out.push_back(segment_status(*code));
    }
  }
  return out;
}

std::vector<Stint> stints(const nlohmann::json& app_line) {
  std::vector<Stint> out;
  const nlohmann::json* list = array_member(&app_line, "Stints");
  if (!list) {
    return out;
  }
  for (const auto& stint : *list) {
    const std::string* compound = string_member(&stint, "Compound");
    const std::string* fresh = string_member(&stint, "New");
    auto laps = unsigned_integer<std::uint8_t>(member(stint, "TotalLaps"));
    // A stint missing one of the three members is dropped whole. The last field compares text, not
    // a boolean: "false" sets it, and other text leaves it unset.
    if (compound && fresh && laps) {
      out.push_back({*compound, *laps, *fresh == "false"});
    }
  }
  return out;
}

// The lookups pass null along, so an absent section or driver entry needs no check of its own
// until the test that follows them.
std::optional<DriverLine> driver_line(std::string_view key, const nlohmann::json& driver,
                                      const nlohmann::json* app_lines,
                                      const nlohmann::json& timing_lines,
                                      const nlohmann::json* stats_lines,
                                      std::optional<std::uint8_t> session_part) {
  auto number = base::text::parse_u8(key);
  const nlohmann::json* app = member(app_lines, key);
  const nlohmann::json* timing = member(timing_lines, key);
  const nlohmann::json* stats = member(stats_lines, key);
  const std::string* tla = string_member(&driver, "Tla");
  auto position = decimal_u8(member(timing, "Position"));
  const nlohmann::json* sectors = array_member(timing, "Sectors");
  const nlohmann::json* best_sectors = array_member(stats, "BestSectors");
  // A found "Sectors" array also proves that timing is not null, which the dereferences further
  // down rely on.
  if (!number || !tla || !position || !sectors || sectors->size() < 3) {
    return std::nullopt;
  }
  // A short list of best sectors costs the line only its best sector times. It is treated as
  // absent because the sector loop indexes it without checking its size again.
  if (best_sectors && best_sectors->size() < 3) {
    best_sectors = nullptr;
  }
  DriverLine line;
  line.racing_number = *number;
  line.position = *position;
  line.tla = *tla;
  if (const std::string* colour = string_member(&driver, "TeamColour")) {
    line.team_colour = *colour;
  }
  line.grid_position = decimal_u8(member(app, "GridPos"));
  // The interval's text sits one level deeper, under "Value", while the gap to the leader is read
  // directly. Both fall back to the same "Stats" entry under different keys.
  line.interval = gap_text(*timing, member(member(timing, "IntervalToPositionAhead"), "Value"),
                           session_part, "TimeDifftoPositionAhead");
  line.gap = gap_text(*timing, member(timing, "GapToLeader"), session_part, "TimeDiffToFastest");
  line.last_lap = current_time(member(timing, "LastLapTime"));
  line.personal_best = best_time(member(stats, "PersonalBestLapTime"));
  for (std::size_t i = 0; i < line.sectors.size(); ++i) {
    line.sectors[i] = {current_time(&(*sectors)[i]),
                       best_time(best_sectors ? &(*best_sectors)[i] : nullptr),
                       segments((*sectors)[i])};
  }
  if (app) {
    line.stints = stints(*app);
  }
  // "InPit" is tested first, so it wins when both flags are true.
  line.pit = is_true(timing, "InPit")    ? PitState::InPit
             : is_true(timing, "PitOut") ? PitState::PitOut
                                         : PitState::OnTrack;
  line.retired = is_true(timing, "Retired");
  return line;
}

}  // namespace

// The placeholder stands for the Missing kind alone; a fastest time whose text is empty still
// shows as empty.
std::string_view TimingValue::text() const {
  return kind == Kind::Missing ? std::string_view("-- ---") : std::string_view(value);
}

// An unlisted code such as 2050 becomes Other instead of being dropped, so its segment still
// appears in the list.
SegmentStatus segment_status(std::uint64_t code) {
  switch (code) {
    case 2048: return SegmentStatus::Code2048;
    case 2049: return SegmentStatus::Code2049;
    case 2051: return SegmentStatus::Code2051;
    case 2064: return SegmentStatus::Code2064;
    default: return SegmentStatus::Other;
  }
}

// The overall flag is tested before the personal one, so a time with both counts as
// OverallFastest. Both come before the test for empty text: a flagged empty time keeps its kind,
// and only an unflagged one becomes missing.
TimingValue current_time(const nlohmann::json* value) {
  const std::string* text = string_member(value, "Value");
  if (!text) {
    return TimingValue::missing();
  }
  if (is_true(value, "OverallFastest")) {
    return {TimingValue::Kind::OverallFastest, *text};
  }
  if (is_true(value, "PersonalFastest")) {
    return {TimingValue::Kind::PersonalFastest, *text};
  }
  return text->empty() ? TimingValue::missing() : TimingValue{TimingValue::Kind::Plain, *text};
}

// Position 1 must be a JSON integer to mark the overall best; the text "1" does not count. Other
// non-empty times are personal bests, whatever their position.
TimingValue best_time(const nlohmann::json* value) {
  const std::string* text = string_member(value, "Value");
  if (!text) {
    return TimingValue::missing();
  }
  const nlohmann::json* position = member(value, "Position");
  if (position && position->is_number_integer() && position->get<std::int64_t>() == 1) {
    return {TimingValue::Kind::OverallFastest, *text};
  }
  return text->empty() ? TimingValue::missing()
                       : TimingValue{TimingValue::Kind::PersonalFastest, *text};
}

// Lines come out in the list's key order, which is text order, so "10" precedes "4". Ordering by
// position is left to the caller.
std::vector<DriverLine> driver_lines(const nlohmann::json& driver_list,
                                     const nlohmann::json* app_lines,
                                     const nlohmann::json& timing_lines,
                                     const nlohmann::json* stats_lines,
                                     std::optional<std::uint8_t> session_part) {
  std::vector<DriverLine> out;
  if (!driver_list.is_object()) {
    return out;
  }
  out.reserve(driver_list.size());
  for (const auto& [key, driver] : driver_list.items()) {
    if (auto line = driver_line(key, driver, app_lines, timing_lines, stats_lines, session_part)) {
      out.push_back(std::move(*line));
    }
  }
  return out;
}

std::optional<std::vector<DriverLine>> driver_lines_view(const nlohmann::json& raw) {
  const nlohmann::json* app = member(object_member(&raw, "TimingAppData"), "Lines");
  const nlohmann::json* timing_data = object_member(&raw, "TimingData");
  const nlohmann::json* timing = member(timing_data, "Lines");
  const nlohmann::json* stats = member(object_member(&raw, "TimingStats"), "Lines");
  const nlohmann::json* drivers = object_member(&raw, "DriverList");
  // An empty driver list still passes and gives an empty vector, which differs from none.
  if (!timing || !drivers) {
    return std::nullopt;
  }
  // The session part is range-checked rather than cut to 8 bits.
  auto session_part = unsigned_integer<std::uint8_t>(member(timing_data, "SessionPart"));
  auto lines = driver_lines(*drivers, app, *timing, stats, session_part);
  // A stable sort keeps drivers with equal positions in key order, so the same input gives the
  // same order each time.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const DriverLine& a, const DriverLine& b) { return a.position < b.position; });
  return lines;
}

}  // namespace data::race_state
