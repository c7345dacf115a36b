#pragma once
// The archived 2023 season as the home screen gets it: the static archive of the recorded
// sessions, the season index and the streaming service's pages and pictures, all on one fake
// server and moved in time so that now is the Saturday evening of the Azerbaijan Grand Prix.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "fakes/http_server.hpp"
#include "support/realdata.hpp"

namespace e2e {

// Inline, so that the constants of a test that includes this are made after these.

// The recorded sessions, below "/static/" on the fake server.
inline std::filesystem::path archive() { return test_support::realdata("fastf1-test-data/static"); }

// Archive paths of sessions whose recordings the archive holds.
inline const std::string AZERBAIJAN_QUALIFYING = "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-28_Qualifying/";
inline const std::string AZERBAIJAN_SPRINT_SHOOTOUT = "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint_Shootout/";
inline const std::string AZERBAIJAN_SPRINT = "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint/";
inline const std::string BAHRAIN_RACE = "2023/2023-03-05_Bahrain_Grand_Prix/2023-03-05_Race/";

// The meeting the hero shows; with two meetings before it and the one after it, the
// meetings shown.
constexpr std::uint32_t HERO_MEETING = 1207;
inline const std::set<std::uint32_t> SHOWN_MEETINGS = {1140, 1141, HERO_MEETING, 1208};

// Serves the season on `server`; of its sessions only those in `complete` are replayable.
// The hero picture is red, every card picture blue. Routes set later take precedence.
void serve_archived_season(fakes::HttpServer& server, const std::set<std::string>& complete);

}  // namespace e2e
