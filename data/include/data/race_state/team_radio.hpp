#pragma once
// The team-radio view: the captures of "TeamRadio" with the driver and the clip's address.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/time.hpp"

namespace data::race_state {

struct TeamRadioCapture {
  std::string tla;
  std::string team_colour;
  std::string audio_url;
  base::time::UtcDateTime utc;
  bool operator==(const TeamRadioCapture&) const = default;
};

// The clip's address: the base, "/", then the session path and the clip path joined, each
// percent-encoded. None unless both are relative paths free of "..", "?", "#", "\" and control
// characters, since they come from the feed.
std::optional<std::string> audio_url(std::string_view static_base, std::string_view session_path,
                                     std::string_view clip_path);

// The qualifying captures in array order; others are left out.
std::vector<TeamRadioCapture> team_radio(const nlohmann::json& captures,
                                         std::string_view session_path,
                                         const nlohmann::json& driver_list,
                                         std::string_view static_base);

// The view from the merged topics, newest first (equal times keep their order); none when
// "TeamRadio" "Captures", "SessionInfo" "Path" or "DriverList" is missing or of another kind.
std::optional<std::vector<TeamRadioCapture>> team_radio_view(const nlohmann::json& raw,
                                                             std::string_view static_base);

}  // namespace data::race_state
