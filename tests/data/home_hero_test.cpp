/*
 * Runs the home hero loader at fixed UTC moments against one fake server that plays both the page
 * API and the static archive. The loader picks the current meeting from the season page, takes
 * session rows from that meeting's schedule page and pairs them by key with the archive, or uses
 * the archive's sessions when there is no schedule. The fixture's builders are tied together by
 * meeting key 2, session keys 11 and 12 and page 900, and a test registers the ones it needs
 * before calling the loader. Log events are captured to show which fallback was taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "data/home/hero.hpp"
#include "fakes/run.hpp"
#include "home_pages.hpp"

namespace {

namespace home = data::home;
namespace tv = data::f1::tv;
using base::log::Level;
using base::time::UtcDateTime;
using fakes::run;
using home::SessionAvailability;
using home_pages::json;
using Availability = SessionAvailability::Kind;

// The date must exist, as the result is dereferenced unchecked.
UtcDateTime at(unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0) {
  return *UtcDateTime::from_civil(2024, month, day, hour, minute);
}

// The schedule pages hold milliseconds; fractions of a second are lost here.
std::int64_t ms(UtcDateTime t) { return t.unix_seconds() * 1000; }

// A meeting stays current until its last UTC day is over: the first ends on 1 March at 15:00 and
// is still chosen at 23:59. When the last one is over, it stays chosen.
TEST(HomeCurrentMeeting, ChosenByUtcEndDate) {
  std::vector<tv::TvMeeting> meetings(3);
  meetings[0].end = at(3, 1, 15);
  meetings[1].end = at(3, 8, 15);
  meetings[2].end = at(3, 15, 15);
  struct Case {
    UtcDateTime now;
    std::size_t index;
  } cases[] = {
      {at(2, 1), 0},    {at(3, 1, 23, 59), 0}, {at(3, 8, 0), 1}, {at(3, 8, 23, 59), 1},
      {at(3, 9, 0), 2}, {at(3, 16, 0), 2},     {at(12, 31), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home::current_meeting_index(meetings, c.now), c.index) << c.now;
  }
}

class HomeHero : public testing::Test {
 protected:
  // Meetings of 2024: a test event, a "TST" meeting, one that is over, and key 2 running
  // on 8 to 10 March with its page 900.
  void season_page(std::vector<json> extra = {}) {
    // The two test meetings run from 1 to 20 March and so cover the moments used below. Without
    // the filter they would be candidates beside meeting 2. One is known by its flag, the other by
    // the start of its code.
    json test = home_pages::meeting_item(90, "2024-03-01T00:00:00Z", "2024-03-20T00:00:00Z");
    test["metadata"]["emfAttributes"]["IsTestEvent"] = true;
    json tst = home_pages::meeting_item(91, "2024-03-01T00:00:00Z", "2024-03-20T00:00:00Z");
    tst["metadata"]["emfAttributes"]["Meeting_Code"] = "TSTX";
    // The number after PAGE in the address is the page id that schedule() serves.
    json current = home_pages::meeting_item(2, "2024-03-08T00:00:00Z", "2024-03-10T18:00:00Z",
                                            "/pictures/two/landscape_web", "/detail/PAGE/900/x");
    std::vector<json> items = {
        home_pages::meeting_item(1, "2024-02-01T00:00:00Z", "2024-02-03T00:00:00Z"), test, tst,
        current};
    items.insert(items.end(), extra.begin(), extra.end());
    // The page id belongs to the year: 2024 is served at 5551, and the 2025 test uses 6651.
    services.page(5551, home_pages::season_page(items));
  }
  // The archive's meeting 2: two sessions with the key 11 (the later wins) and one of 12.
  void static_season() {
    using home_pages::archive_session;
    // The times are local with an offset of three hours: 10:00 on 8 March is 07:00 UTC, the same
    // moment as the schedule's row for key 11.
    services.static_file(
        "2024/Index.json",
        home_pages::archive_season(
            2024, {home_pages::archive_meeting(
                      2, "BRN",
                      {archive_session(11, "Practice", "Earlier", "2024-03-08T10:00:00",
                                       "2024-03-08T11:00:00", "03:00", "2024/p1/"),
                       archive_session(11, "Qualifying", "Later", "2024-03-08T10:00:00",
                                       "2024-03-08T11:00:00", "03:00", "2024/q/"),
                       archive_session(12, "Race", "Race", "2024-03-10T16:00:00",
                                       "2024-03-10T18:00:00", "03:00", "2024/r/")})}));
    // "2024/p1/" gets no status file, so the session "Earlier" cannot be offered as a replay.
    services.complete("2024/q/");
    services.complete("2024/r/");
  }
  void schedule() {
    // The titles differ from the archive's names, which shows what source a row's name came from.
    // Key 13 has no partner in the archive.
    services.page(
        900, home_pages::meeting_page({home_pages::group(
                 "FORMULA 1",
                 {home_pages::event("Qualifying", 11, ms(at(3, 8, 7)), ms(at(3, 8, 8))),
                  home_pages::event("Sprint Race", 13, ms(at(3, 9, 12)), ms(at(3, 9, 13))),
                  home_pages::event("Grand Prix", 12, ms(at(3, 10, 13)), ms(at(3, 10, 15)))})}));
  }

  // Keeps the order of the rows, so comparing the names checks the order as well.
  std::vector<std::string> names(const home::HomeHero& hero) {
    std::vector<std::string> out;
    for (const auto& s : hero.sessions) out.push_back(s.name);
    return out;
  }

  home_pages::Services services;
  base::log::Capture capture;
};

TEST_F(HomeHero, RowsFromTheSchedulePairedWithTheArchive) {
  season_page();
  static_season();
  schedule();
  // Midnight at the start of 9 March: qualifying ended the day before, and the sprint begins
  // twelve hours later.
  auto hero = run(home::hero(at(3, 9, 0)));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  EXPECT_EQ(hero->key, 2u);
  EXPECT_EQ(hero->code, "M2");
  EXPECT_EQ(hero->name, "Grand Prix 2");
  EXPECT_EQ(hero->location, "Place 2");
  EXPECT_EQ(hero->country_name, "Country");
  EXPECT_EQ(hero->picture_url, "/pictures/two/landscape_web");
  EXPECT_EQ(hero->start, at(3, 8));
  EXPECT_EQ(hero->end, at(3, 10, 18));
  ASSERT_EQ(hero->sessions.size(), 3u);
  // Key 11 pairs with the later archive session: its name, type and path, the schedule's times.
  EXPECT_EQ(
      hero->sessions[0],
      (home::HomeSession{"Later", SessionAvailability::replay("2024/q/"), at(3, 8, 7), at(3, 8, 8),
                         11, home::SessionKind::of(home::SessionKind::Kind::Qualifying)}));
  // Without an archive partner the row keeps the schedule's title, and its kind is worked out
  // without the archive.
  EXPECT_EQ(hero->sessions[1].name, "Sprint Race");
  EXPECT_EQ(hero->sessions[1].kind, home::SessionKind::of(home::SessionKind::Kind::Sprint));
  EXPECT_EQ(hero->sessions[1].availability.kind, Availability::Upcoming);
}

TEST_F(HomeHero, FallsBackToTheArchiveWithoutASchedule) {
  season_page();
  static_season();
  // The page loads but has no schedule container. That counts as a failure of the page, so it is
  // logged and the archive's sessions are used.
  services.page(900, {{"resultObj", {{"containers", json::array({{{"layout", "hero"}}})}}}});
  auto hero = run(home::hero(at(3, 11, 0)));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  // The archive's list is taken as it stands: both sessions with key 11 stay, while pairing would
  // use just the later one.
  EXPECT_EQ(names(*hero), (std::vector<std::string>{"Earlier", "Later", "Race"}));
  EXPECT_EQ(hero->sessions[0].availability.kind, Availability::Unavailable);  // no status file
  EXPECT_EQ(hero->sessions[2].availability, SessionAvailability::replay("2024/r/"));
  EXPECT_TRUE(capture.contains(Level::warn, "data::home", "failed to load F1TV meeting sessions"));
  EXPECT_TRUE(capture.contains("page_id=900"));
  EXPECT_TRUE(capture.contains("NoMeetingSessions { page_id: 900 }"));
}

TEST_F(HomeHero, MeetingWithoutPageIdUsesTheArchive) {
  // A later item of key 2 with a picture but no page id replaces the first whole.
  static_season();
  services.page(5551, [&] {
    json item = home_pages::meeting_item(2, "2024-03-08T00:00:00Z", "2024-03-10T18:00:00Z", "",
                                         "/detail/PAGE/900/x");
    // Built without an address, so it has no page id; the id 900 of the item before it must not be
    // carried over.
    json replacing =
        home_pages::meeting_item(2, "2024-03-08T00:00:00Z", "2024-03-10T18:00:00Z", "/pic");
    return home_pages::season_page({item, replacing});
  }());
  auto hero = run(home::hero(at(3, 9, 0)));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  EXPECT_EQ(hero->picture_url, "/pic");
  EXPECT_EQ(names(*hero), (std::vector<std::string>{"Earlier", "Later", "Race"}));
  EXPECT_TRUE(capture.contains(Level::debug, "data::home",
                               "meeting missing page id, using static fallback sessions"));
  // Shows that the replaced item's page id was not used for a request.
  for (const auto& path : services.paths()) EXPECT_EQ(path.find("/PAGE/900/"), std::string::npos);
}

TEST_F(HomeHero, FailedStaticSeasonOnlyCostsThePairing) {
  season_page();
  schedule();
  services.server.route("GET", "/static/2024/Index.json", fakes::Reply::text(503, ""));
  auto hero = run(home::hero(at(3, 9, 0)));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  // These are the schedule's own titles: without the archive, key 11 stays "Qualifying" and does
  // not become "Later".
  EXPECT_EQ(names(*hero), (std::vector<std::string>{"Qualifying", "Sprint Race", "Grand Prix"}));
  // The session is over, but the path of its recording would come from the archive, so there is no
  // replay to offer.
  EXPECT_EQ(hero->sessions[0].availability.kind, Availability::Unavailable);
  EXPECT_TRUE(
      capture.contains(Level::warn, "data::home", "failed to load static season for home hero"));
  EXPECT_TRUE(capture.contains("year=2024"));
}

TEST_F(HomeHero, KeyBeyondTheArchiveRangeNeverPairs) {
  services.page(5551,
                home_pages::season_page({home_pages::meeting_item(
                    70000, "2024-03-08T00:00:00Z", "2024-03-10T18:00:00Z", "", "/PAGE/900")}));
  // The key 70000 narrowed to 16 bits would be 4464.
  services.static_file(
      "2024/Index.json",
      home_pages::archive_season(2024, {home_pages::archive_meeting(70000 - 65536, "X", {})}));
  // The schedule fails too and no archive meeting has the key 70000, so neither source gives rows.
  // The meeting itself is still returned, with an empty list.
  services.server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/900/ANONYMOUS/14",
                        fakes::Reply::text(500, ""));
  auto hero = run(home::hero(at(3, 9, 0)));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  EXPECT_EQ(hero->key, 70000u);
  EXPECT_TRUE(hero->sessions.empty());
}

TEST_F(HomeHero, FailedArchiveStatusLeavesTheOtherRows) {
  season_page();
  static_season();
  schedule();
  // Must follow static_season(), which routes the same path as complete; the later route is the
  // one that counts.
  services.server.route("GET", "/static/2024/q/ArchiveStatus.json", fakes::Reply::text(500, ""));
  // The race ended at 15:00 UTC, so at 20:00 the three sessions are over and none can be upcoming.
  auto hero = run(home::hero(at(3, 10, 20)));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  ASSERT_EQ(hero->sessions.size(), 3u);
  EXPECT_EQ(hero->sessions[0].availability.kind, Availability::Unavailable);
  EXPECT_EQ(hero->sessions[1].availability.kind, Availability::Unavailable);  // no path
  // The failed status of key 11 does not touch this row, whose own status file says complete.
  EXPECT_EQ(hero->sessions[2].availability, SessionAvailability::replay("2024/r/"));
  EXPECT_TRUE(capture.contains(Level::warn, "data::home",
                               "failed to load archive status, session unavailable"));
  EXPECT_TRUE(capture.contains("key=11"));
}

TEST_F(HomeHero, FailuresOfTheSeasonPage) {
  json test = home_pages::meeting_item(90, "2024-03-01T00:00:00Z", "2024-03-20T00:00:00Z");
  // The flag given as the text "1" counts like the boolean true in season_page().
  test["metadata"]["emfAttributes"]["IsTestEvent"] = "1";
  json tst = home_pages::meeting_item(91, "2024-03-01T00:00:00Z", "2024-03-20T00:00:00Z");
  tst["metadata"]["emfAttributes"]["Meeting_Code"] = "TST1";
  services.page(5551, home_pages::season_page({test, tst}));
  auto only_tests = run(home::hero(at(3, 9)));
  ASSERT_FALSE(only_tests);
  // Meetings were found but the filter left none, which is a different error from the page without
  // meetings below.
  EXPECT_EQ(only_tests.error(), home::Error::not_found());

  services.page(5551, home_pages::season_page({{{"metadata", {{"title", "nothing"}}}}}));
  auto empty = run(home::hero(at(3, 9)));
  ASSERT_FALSE(empty);
  EXPECT_EQ(base::debug::compact(empty.error()), "Tv(NoSeasonMeetings { year: 2024 })");

  // Short or lower-case codes are no test codes.
  json ts = home_pages::meeting_item(92, "2024-03-01T00:00:00Z", "2024-03-20T00:00:00Z");
  // The capital letters matter: "tst" stays an ordinary code, so meeting 92 is chosen while the
  // flagged one is still dropped.
  ts["metadata"]["emfAttributes"]["Meeting_Code"] = "tst";
  services.page(5551, home_pages::season_page({test, ts}));
  auto kept = run(home::hero(at(3, 9)));
  ASSERT_TRUE(kept) << base::debug::compact(kept.error());
  EXPECT_EQ(kept->key, 92u);
}

TEST_F(HomeHero, SeasonFollowsTheUtcYear) {
  // 23:30 on 31 December behind UTC is already 1 January in UTC.
  const UtcDateTime new_year = *UtcDateTime::from_civil(2025, 1, 1, 0, 30);
  // Just the 2025 page is served, so a loader that asked for the 2024 season would get no
  // meetings. The March meeting is current in January because it is the first that has not ended.
  services.page(6651, home_pages::season_page({home_pages::meeting_item(5, "2025-03-01T00:00:00Z",
                                                                        "2025-03-03T00:00:00Z")}));
  auto hero = run(home::hero(new_year));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  EXPECT_EQ(hero->key, 5u);
  const auto paths = services.paths();
  // No archive index is served for this year, so the request itself is checked, and the hero above
  // succeeds without it.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/static/2025/Index.json"), paths.end());
}

}  // namespace
