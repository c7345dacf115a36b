#pragma once
// Builders of page API replies and archive records for the home data tests, and a fixture
// that points the page API and the static archive at one fake server.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/f1/timing_static.hpp"
#include "fakes/http_server.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"

namespace home_pages {

using json = nlohmann::json;

// A season page (or the season archive page) holding `items` in one container.
inline json season_page(std::vector<json> items) {
  return {{"resultObj",
           {{"containers",
             json::array({{{"retrieveItems", {{"resultObj", {{"containers", items}}}}}}})}}}};
}

// One meeting item of a season page; dates are RFC 3339 texts.
inline json meeting_item(std::uint32_t key, std::string start, std::string end,
                         std::string picture = "", std::string uri = "") {
  json item = {{"metadata",
                {{"title", "Meeting " + std::to_string(key)},
                 {"emfAttributes",
                  {{"MeetingKey", std::to_string(key)},
                   {"Meeting_Code", "M" + std::to_string(key)},
                   {"Meeting_Name", "Grand Prix " + std::to_string(key)},
                   {"Meeting_Location", "Place " + std::to_string(key)},
                   {"Meeting_Country_Name", "Country"},
                   {"Meeting_Start_Date", start},
                   {"Meeting_End_Date", end}}}}}};
  if (!picture.empty()) item["metadata"]["pictureUrl"] = picture;
  if (!uri.empty()) item["actions"] = json::array({{{"uri", uri}}});
  return item;
}

// One schedule event of a meeting page; times in milliseconds since the epoch.
inline json event(std::string title, std::uint32_t key, std::int64_t start_ms, std::int64_t end_ms,
                  std::string subtype = "REPLAY") {
  return {{"metadata",
           {{"title", title},
            {"contentSubtype", subtype},
            {"emfAttributes",
             {{"MeetingSessionKey", key},
              {"sessionStartDate", start_ms},
              {"sessionEndDate", end_ms}}}}}};
}

// A meeting page whose schedule container holds the groups (title, events).
inline json meeting_page(std::vector<json> groups) {
  return {{"resultObj",
           {{"containers",
             json::array({{{"layout", "hero"}},
                          {{"layout", "interactive_schedule"},
                           {"retrieveItems", {{"resultObj", {{"containers", groups}}}}}}})}}}};
}

inline json group(std::string title, std::vector<json> events) {
  return {{"title", title}, {"events", events}};
}

// An archive session; local times with the offset.
inline json archive_session(std::int32_t key, std::string type, std::string name, std::string start,
                            std::string end, std::string offset = "00:00:00",
                            std::string path = "") {
  json s = {{"Key", key},         {"Type", type},   {"Name", name},
            {"StartDate", start}, {"EndDate", end}, {"GmtOffset", offset}};
  if (!path.empty()) s["Path"] = path;
  return s;
}

inline json archive_meeting(std::uint16_t key, std::string code, std::vector<json> sessions) {
  return {{"Sessions", sessions},
          {"Key", key},
          {"Code", code},
          {"Number", 1},
          {"Location", "Location " + std::to_string(key)},
          {"OfficialName", "Official " + std::to_string(key)},
          {"Name", "Meeting " + std::to_string(key)},
          {"Country", {{"Key", 1}, {"Code", "CC"}, {"Name", "Country " + std::to_string(key)}}},
          {"Circuit", {{"Key", 1}, {"ShortName", "Circuit"}}}};
}

inline json archive_season(std::int32_t year, std::vector<json> meetings) {
  return {{"Year", year}, {"Meetings", meetings}};
}

inline data::f1::timing_static::Session read_session(const json& session) {
  return *base::record::read<data::f1::timing_static::Session>(session.dump());
}

// One fake server as both the static archive's host and the streaming service's origin.
class Services {
 public:
  Services() { fakes::use_test_ca(); }

  void page(std::uint32_t page_id, const json& body) {
    server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/" + std::to_string(page_id) + "/ANONYMOUS/14",
                 fakes::Reply::json(body.dump()));
  }
  void static_file(const std::string& path, const json& body) {
    server.route("GET", "/static/" + path, fakes::Reply::json(body.dump()));
  }
  void complete(const std::string& session_path) {
    static_file(session_path + "ArchiveStatus.json", {{"Status", "Complete"}});
  }
  // Paths of the requests that arrived, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  fakes::HttpServer server;

 private:
  test_support::ScopedVariable host_{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};
  test_support::ScopedVariable origin_{"CORVANE_TV_ORIGIN",
                                       ("https://" + server.authority()).c_str()};
};

}  // namespace home_pages
