#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "data/home_pages.hpp"
#include "fakes/http_server.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "gui/raster.hpp"
// Last: Xlib's macros would clash with the names above.
#include "e2e/harness.hpp"

namespace {

using namespace e2e;
using json = nlohmann::json;
namespace bt = base::time;

const fs::path ARCHIVE = fs::path(CORVANE_REALDATA_DIR) / "fastf1-test-data" / "static";

// The season is the real 2023 one moved in time so that the program's clock stands on the
// Saturday evening of the Azerbaijan Grand Prix: its sprint is over, its race is to come.
const bt::UtcDateTime SATURDAY_EVENING = *bt::UtcDateTime::from_civil(2023, 4, 29, 18);

// The meetings shown: two before the hero, the hero, and the one after it.
const std::set<std::uint32_t> MEETINGS = {1140, 1141, 1207, 1208};
constexpr std::uint32_t HERO = 1207;
constexpr std::uint32_t HERO_PAGE = 7207;
// Sessions whose recordings the archive holds.
const std::set<std::string> COMPLETE = {
    "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-28_Qualifying/",
    "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint_Shootout/",
    "2023/2023-04-30_Azerbaijan_Grand_Prix/2023-04-29_Sprint/",
    "2023/2023-03-05_Bahrain_Grand_Prix/2023-03-05_Race/",
};
const std::string BAHRAIN_RACE = "2023/2023-03-05_Bahrain_Grand_Prix/2023-03-05_Race/";

bt::Duration offset_of(const std::string& gmt) {
  const bool negative = gmt.starts_with('-');
  const std::string digits = negative ? gmt.substr(1) : gmt;
  const auto seconds = std::stoi(digits.substr(0, 2)) * 3600 + std::stoi(digits.substr(3, 2)) * 60;
  return bt::Duration::seconds(negative ? -seconds : seconds);
}

// The season's data with every time moved by `shift`.
struct Season {
  json index;  // the static archive's season index
  json page;   // the streaming service's season page
  json hero_page;
};

Season moved_season(bt::Duration shift) {
  const json real = read_json(ARCHIVE / "2023" / "Index.json");
  Season season;
  season.index = {{"Year", real["Year"]}, {"Meetings", json::array()}};
  std::vector<json> items;
  std::vector<json> hero_events;
  for (json meeting : real["Meetings"]) {
    const auto key = meeting["Key"].get<std::uint32_t>();
    if (!MEETINGS.contains(key)) continue;
    std::optional<bt::UtcDateTime> first, last;
    for (json& session : meeting["Sessions"]) {
      const auto offset = offset_of(session["GmtOffset"].get<std::string>());
      for (const char* field : {"StartDate", "EndDate"}) {
        const auto local = *bt::parse_naive(session[field].get<std::string>()) + shift;
        session[field] = bt::debug_string(local);
      }
      const auto start = bt::UtcDateTime(*bt::parse_naive(session["StartDate"].get<std::string>()) - offset);
      const auto end = bt::UtcDateTime(*bt::parse_naive(session["EndDate"].get<std::string>()) - offset);
      if (!first || start < *first) first = start;
      if (!last || end > *last) last = end;
      if (key == HERO) {
        const bool over = end < SATURDAY_EVENING + shift;
        hero_events.push_back(home_pages::event(session["Name"].get<std::string>(), session["Key"].get<std::uint32_t>(),
                                                start.unix_seconds() * 1000, end.unix_seconds() * 1000,
                                                over ? "REPLAY" : "UPCOMING"));
      }
    }
    json item = home_pages::meeting_item(key, bt::format_rfc3339(*first), bt::format_rfc3339(*last),
                                         "100000" + std::to_string(key),
                                         "/detail/" + std::to_string(key) + "/PAGE/" + std::to_string(key + 6000) +
                                             "/F1_TV_Pro_Annual/14");
    auto& attributes = item["metadata"]["emfAttributes"];
    attributes["Meeting_Name"] = meeting["Name"];
    attributes["Meeting_Location"] = meeting["Location"];
    attributes["Meeting_Country_Name"] = meeting["Country"]["Name"];
    attributes["Meeting_Code"] = meeting["Code"];
    item["metadata"]["title"] = meeting["OfficialName"];
    items.push_back(std::move(item));
    season.index["Meetings"].push_back(std::move(meeting));
  }
  // The season archive page's entry for every year the program may ask for.
  const int year = (SATURDAY_EVENING + shift).year();
  for (int y : {year - 1, year, year + 1})
    items.push_back({{"metadata", {{"title", std::to_string(y) + " Season"}}},
                     {"actions", json::array({{{"uri", "/PAGE/12343/season-" + std::to_string(y)}}})}});
  season.page = home_pages::season_page(std::move(items));
  season.hero_page = home_pages::meeting_page({home_pages::group("FORMULA 1", hero_events)});
  return season;
}

// A picture of one colour, PNG encoded.
std::string picture(gui::Size size, gui::Color colour) {
  gui::raster::Renderer renderer(size);
  renderer.clear(colour);
  const auto png = renderer.png();
  return {png.begin(), png.end()};
}

bool requested(const fakes::HttpServer& server, const std::function<bool(const std::string&)>& path) {
  const auto requests = server.requests();
  return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return path(r.path); });
}

using HomeScreen = DisplayTest;

TEST_F(HomeScreen, HeroCardsSessionsWindowAndReplay) {
  fakes::use_test_ca();
  fakes::HttpServer server;
  // Whole seconds: the archive writes its times without a fraction.
  const auto shift = bt::Duration::seconds(bt::UtcDateTime::now().unix_seconds() - SATURDAY_EVENING.unix_seconds());
  const Season season = moved_season(shift);

  fakes::serve_static_archive(server, ARCHIVE);
  for (const auto& path : COMPLETE)
    server.route("GET", "/static/" + path + "ArchiveStatus.json", fakes::Reply::json(R"({"Status":"Complete"})"));
  const auto year = (SATURDAY_EVENING + shift).year();
  for (int y : {year - 1, year, year + 1})
    server.route("GET", "/static/" + std::to_string(y) + "/Index.json", fakes::Reply::json(season.index.dump()));
  const std::string pages = "/2.0/A/ENG/WEB_DASH/ALL/PAGE/";
  server.route("GET", pages + std::to_string(HERO_PAGE) + "/ANONYMOUS/14", fakes::Reply::json(season.hero_page.dump()));
  // Every other page is the season page, which also lists the seasons as the archive page does.
  server.fallback([pages, page = season.page.dump()](const fakes::RecordedRequest& r) {
    if (r.path.starts_with(pages)) return fakes::Reply::json(page);
    return fakes::Reply::text(404, "not found");
  });
  const std::string hero_png = picture({1600, 900}, gui::Color::rgb8(0xE0, 0x20, 0x20));
  const std::string card_png = picture({960, 540}, gui::Color::rgb8(0x20, 0x40, 0xE0));
  server.route("GET", "/image-resizer/image/1000001207/landscape_hero_web", fakes::Reply::text(200, hero_png, "image/png"));
  for (std::uint32_t key : MEETINGS)
    server.route("GET", "/image-resizer/image/100000" + std::to_string(key) + "/landscape_web",
                 fakes::Reply::text(200, card_png, "image/png"));

  const fs::path dir = fresh_folder();
  write_onboarded_config(dir);
  // The archive and the page API on the fake server; every other address stays closed.
  auto env = isolated_environment(dir);
  std::erase_if(env, [](const std::string& v) {
    return v.starts_with("CORVANE_LIVETIMING_HOST=") || v.starts_with("CORVANE_TV_ORIGIN=");
  });
  env.push_back("CORVANE_LIVETIMING_HOST=" + server.authority());
  env.push_back("CORVANE_TV_ORIGIN=https://" + server.authority());
  env.push_back("CORVANE_CA_FILE=" + fakes::test_ca().ca_file);
  Program program(dir, env);
  ASSERT_TRUE(program.started());

  std::optional<Window> window;
  ASSERT_TRUE(eventually(20s, [&] { return (window = main_window(display, program.pid())) && drawn(display, *window); }))
      << "no drawn main window; stderr: " << program.stderr_text();

  // The hero picture lies under the top of the hero area, the first card's picture under
  // the "Previous Meetings" heading.
  const fs::path home = fs::current_path() / "home_screen.png";
  ASSERT_TRUE(eventually(20s, [&] {
    return screenshot(*window, home) && channel_at(home, 300, 60, 0) > 90 && channel_at(home, 512, 620, 2) > 140;
  })) << "the hero and card pictures did not show; requests: " << server.requests().size() << "\n"
      << program.stdout_text();
  const std::string out = program.stdout_text();
  EXPECT_EQ(out.find("failed to load home data"), std::string::npos) << out;
  EXPECT_EQ(out.find("failed to load past meetings"), std::string::npos) << out;

  // The first card is Bahrain's (newest first); pressing it opens its sessions window, which
  // asks the archive for the states of its sessions.
  click(display, *window, 512, 600);
  ASSERT_TRUE(eventually(10s, [&] {
    return requested(server, [](const std::string& p) { return p.ends_with("2023-03-03_Practice_1/ArchiveStatus.json"); });
  })) << program.stdout_text();
  const fs::path sessions = fs::current_path() / "home_meeting_sessions.png";
  ASSERT_TRUE(eventually(10s, [&] { return screenshot(*window, sessions) && differing_pixels(home, sessions) > 10000; }));

  // The race is the window's last session button, and the only one that is replayable.
  const std::string race_index = "/static/" + BAHRAIN_RACE + "Index.json";
  bool opened = false;
  for (int y = 420; y <= 470 && !opened; y += 8) {
    click(display, *window, 300, y);
    opened = eventually(1500ms, [&] { return requested(server, [&](const std::string& p) { return p == race_index; }); });
  }
  EXPECT_TRUE(opened) << "the replay of the Bahrain race did not start\n" << program.stdout_text();

  request_close(display, *window);
  const auto status = program.wait(10s);
  ASSERT_TRUE(status) << "the program did not end after the close request";
  EXPECT_EQ(*status, 0) << program.stderr_text();
  fs::remove_all(dir);
}

}  // namespace
