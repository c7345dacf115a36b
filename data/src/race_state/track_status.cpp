/*
 * Derives the track's status from its stored code and the sectors under yellow from the
 * race-control messages. `track_status_view` joins the two: without a known code there is no view,
 * while without a message list the view just has no sectors.
 */
#include "data/race_state/track_status.hpp"

#include <algorithm>
#include <array>

#include "data/race_state/json_read.hpp"

namespace data::race_state {

using namespace json_read;

// The kind's value is the index, so the texts must keep the order of TrackStatusKind.
std::string_view display_text(TrackStatusKind kind) {
  constexpr std::array<std::string_view, 6> texts = {"Clear",    "Yellow", "Safety Car",
                                                     "Red Flag", "VSC",    "VSC Ending"};
  return texts[std::size_t(kind)];
}

std::optional<TrackStatusKind> track_status_kind(std::uint8_t code) {
  switch (code) {
    case 1: return TrackStatusKind::Clear;
    case 2:
    case 3: return TrackStatusKind::Yellow;
    case 4: return TrackStatusKind::SafetyCar;
    case 5: return TrackStatusKind::RedFlag;
    case 6: return TrackStatusKind::Vsc;
    case 7: return TrackStatusKind::VscEnding;
    default: return std::nullopt;
  }
}

// Replays the sector flags oldest first: a yellow or double yellow adds its sector, a clear
// removes it, and what remains is yellow now. Other flags change nothing.
std::unordered_set<std::uint8_t> yellow_sectors(const std::vector<RaceControlMessage>& messages) {
  struct SectorFlag {
    base::time::NaiveDateTime utc;
    std::uint8_t sector;
    bool yellow;
  };
  std::vector<SectorFlag> flags;
  for (const auto& message : messages) {
    const auto* flag = std::get_if<RaceControlMessage::Flag>(&message.details);
    if (!flag || flag->scope != RaceControlScope::Sector || !flag->sector) {
      continue;
    }
    const bool yellow =
        flag->flag == RaceControlFlag::Yellow || flag->flag == RaceControlFlag::DoubleYellow;
    if (yellow || flag->flag == RaceControlFlag::Clear) {
      flags.push_back({message.utc, *flag->sector, yellow});
    }
  }
  // The list may come newest first, so it is put in time order here. Stable, because order decides
  // at equal times: a yellow then a clear for sector 5 in the same second leave it clear.
  std::stable_sort(flags.begin(), flags.end(),
                   [](const SectorFlag& a, const SectorFlag& b) { return a.utc < b.utc; });
  std::unordered_set<std::uint8_t> sectors;
  for (const SectorFlag& flag : flags) {
    if (flag.yellow) {
      sectors.insert(flag.sector);
    } else {
      sectors.erase(flag.sector);
    }
  }
  return sectors;
}

std::optional<TrackStatusView> track_status_view(const nlohmann::json& raw,
                                                 const std::vector<RaceControlMessage>* race_control) {
  auto code = decimal_u8(member(object_member(&raw, "TrackStatus"), "Status"));
  auto kind = code ? track_status_kind(*code) : std::nullopt;
  if (!kind) {
    return std::nullopt;
  }
  TrackStatusView view{*kind, {}};
  if (race_control) {
    view.yellow_sectors = yellow_sectors(*race_control);
  }
  return view;
}

}  // namespace data::race_state
