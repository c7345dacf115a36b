/*
 * Builds the list of radio clips, newest first, from three raw topics. `team_radio_view` finds the
 * captures, the session's path and the driver list, and gives nothing if one is absent.
 * `team_radio` joins each capture to its driver by racing number, and `audio_url` checks and joins
 * the paths. An incomplete capture is dropped alone.
 */
#include "data/race_state/team_radio.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "data/race_state/json_read.hpp"

namespace data::race_state {

using namespace json_read;

namespace {

// Percent-encoding keeps "/" and dots as they are, so a leading slash or a ".." has to be refused
// here. The test for ".." is on the text, so a name such as "a..b" is refused too.
bool is_safe_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find("..") != std::string_view::npos) {
    return false;
  }
  return std::none_of(path.begin(), path.end(), [](char c) {
    // A plain char may be signed, and a byte from 0x80 up would then compare below 0x20 and be
    // refused as a control character.
    const auto byte = static_cast<unsigned char>(c);
    return c == '?' || c == '#' || c == '\\' || byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

// Puts no "/" between the two paths, so the session path has to end in one: "2024/Race/" and
// "Radio/a.mp3" give the base, then "/2024/Race/Radio/a.mp3". The base is copied unencoded.
std::optional<std::string> audio_url(std::string_view static_base, std::string_view session_path,
                                     std::string_view clip_path) {
  if (!is_safe_relative(session_path) || !is_safe_relative(clip_path)) {
    return std::nullopt;
  }
  std::string url;
  url.reserve(static_base.size() + 1 + session_path.size() + clip_path.size());
  url += static_base;
  url += '/';
  // The folders' "/" stay; every other byte outside the unreserved ones becomes %XX.
  base::text::append_percent_encoded(url, session_path, "/");
  base::text::append_percent_encoded(url, clip_path, "/");
  return url;
}

std::vector<TeamRadioCapture> team_radio(const nlohmann::json& captures,
                                         std::string_view session_path,
                                         const nlohmann::json& driver_list,
                                         std::string_view static_base) {
  std::vector<TeamRadioCapture> out;
  if (!captures.is_array()) {
    return out;
  }
  out.reserve(captures.size());
  for (const auto& capture : captures) {
    const std::string* utc_text = string_member(&capture, "Utc");
    const std::string* number = string_member(&capture, "RacingNumber");
    const std::string* path = string_member(&capture, "Path");
    if (!utc_text || !number || !path) {
      continue;
    }
    auto utc = base::time::parse_rfc3339(*utc_text);
    const nlohmann::json* driver = member(driver_list, *number);
    const std::string* tla = string_member(driver, "Tla");
    const std::string* colour = string_member(driver, "TeamColour");
    if (!utc || !tla || !colour) {
      continue;
    }
    if (auto url = audio_url(static_base, session_path, *path)) {
      out.push_back({*tla, *colour, std::move(*url), *utc});
    }
  }
  return out;
}

std::optional<std::vector<TeamRadioCapture>> team_radio_view(const nlohmann::json& raw,
                                                             std::string_view static_base) {
  const nlohmann::json* captures = array_member(member(raw, "TeamRadio"), "Captures");
  const std::string* session_path = string_member(member(raw, "SessionInfo"), "Path");
  const nlohmann::json* drivers = object_member(&raw, "DriverList");
  if (!captures || !session_path || !drivers) {
    return std::nullopt;
  }
  auto list = team_radio(*captures, *session_path, *drivers, static_base);
  // Stable, so clips of equal time keep the order of the captures.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.utc > b.utc; });
  return list;
}

}  // namespace data::race_state
