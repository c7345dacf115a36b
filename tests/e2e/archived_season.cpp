// Before Xlib (in the harness), whose macros would clash with their names.
#include "base/time.hpp"
#include "data/home_pages.hpp"
#include "fakes/static_archive.hpp"
#include "gui/raster.hpp"
#include "e2e/archived_season.hpp"
#include "e2e/harness.hpp"

#include <optional>
#include <vector>

namespace e2e {

namespace {

using json = nlohmann::json;
namespace bt = base::time;

// The program's clock stands on the Saturday evening of the Azerbaijan Grand Prix: its
// sprint is over, its race is to come.
const bt::UtcDateTime SATURDAY_EVENING = *bt::UtcDateTime::from_civil(2023, 4, 29, 18);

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
  const json real = read_json(archive() / "2023" / "Index.json");
  Season season;
  season.index = {{"Year", real["Year"]}, {"Meetings", json::array()}};
  std::vector<json> items;
  std::vector<json> hero_events;
  for (json meeting : real["Meetings"]) {
    const auto key = meeting["Key"].get<std::uint32_t>();
    if (!SHOWN_MEETINGS.contains(key)) continue;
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
      if (key == HERO_MEETING) {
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

}  // namespace

void serve_archived_season(fakes::HttpServer& server, const std::set<std::string>& complete) {
  // Whole seconds: the archive writes its times without a fraction.
  const auto shift = bt::Duration::seconds(bt::UtcDateTime::now().unix_seconds() - SATURDAY_EVENING.unix_seconds());
  const Season season = moved_season(shift);

  for (const auto& path : complete)
    server.route("GET", "/static/" + path + "ArchiveStatus.json", fakes::Reply::json(R"({"Status":"Complete"})"));
  const auto year = (SATURDAY_EVENING + shift).year();
  for (int y : {year - 1, year, year + 1})
    server.route("GET", "/static/" + std::to_string(y) + "/Index.json", fakes::Reply::json(season.index.dump()));
  const std::string pages = "/2.0/A/ENG/WEB_DASH/ALL/PAGE/";
  server.route("GET", pages + std::to_string(HERO_MEETING + 6000) + "/ANONYMOUS/14",
               fakes::Reply::json(season.hero_page.dump()));
  // Every other page is the season page, which also lists the seasons as the archive page
  // does; every other path is the archive's.
  server.fallback([pages, page = season.page.dump(), archive = fakes::static_archive(archive())](
                      const fakes::RecordedRequest& r) {
    if (r.path.starts_with(pages)) return fakes::Reply::json(page);
    return archive(r);
  });
  const std::string hero_png = picture({1600, 900}, gui::Color::rgb8(0xE0, 0x20, 0x20));
  const std::string card_png = picture({960, 540}, gui::Color::rgb8(0x20, 0x40, 0xE0));
  server.route("GET", "/image-resizer/image/100000" + std::to_string(HERO_MEETING) + "/landscape_hero_web",
               fakes::Reply::text(200, hero_png, "image/png"));
  for (std::uint32_t key : SHOWN_MEETINGS)
    server.route("GET", "/image-resizer/image/100000" + std::to_string(key) + "/landscape_web",
                 fakes::Reply::text(200, card_png, "image/png"));
}

}  // namespace e2e
