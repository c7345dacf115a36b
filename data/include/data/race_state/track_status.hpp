#pragma once
// The track status view: the status code of "TrackStatus" and the sectors under yellow.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/race_state/race_control.hpp"

namespace data::race_state {

enum class TrackStatusKind : std::uint8_t { Clear, Yellow, SafetyCar, RedFlag, Vsc, VscEnding };

// "Clear", "Yellow", "Safety Car", "Red Flag", "VSC", "VSC Ending".
std::string_view display_text(TrackStatusKind kind);

// Codes 1 to 7; others have no kind.
std::optional<TrackStatusKind> track_status_kind(std::uint8_t code);

struct TrackStatusView {
  TrackStatusKind kind = TrackStatusKind::Clear;
  std::unordered_set<std::uint8_t> yellow_sectors;
  bool operator==(const TrackStatusView&) const = default;
};

// The sectors whose latest sector-scoped clear, yellow or double-yellow flag is a yellow one.
std::unordered_set<std::uint8_t> yellow_sectors(const std::vector<RaceControlMessage>& messages);

// The view from the merged topics and the current race-control list (null when absent); none
// when the status code is missing, not text, or outside 1 to 7.
std::optional<TrackStatusView> track_status_view(const nlohmann::json& raw,
                                                 const std::vector<RaceControlMessage>* race_control);

}  // namespace data::race_state
