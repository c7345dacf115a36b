/*
 * Checks how meeting and session times are read from the season index and how the list of past
 * meetings is built from it. The plain tests call the time functions directly; the fixture tests
 * put a season index on a fake server, run past_meetings or meeting_sessions with an explicit
 * current time, and compare keys, cards or rows. The index must be registered before the call that
 * reads it. The last two tests read a stored 2023 season, so their expected keys and times depend
 * on that data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "data/home/past_meetings.hpp"
#include "data/home/session.hpp"
#include "data/home/static_sessions.hpp"
#include "fakes/run.hpp"
#include "fakes/static_archive.hpp"
#include "home_pages.hpp"
#include "support/realdata.hpp"

namespace {

namespace home = data::home;
using base::log::Level;
using base::time::UtcDateTime;
using fakes::run;
using home_pages::archive_meeting;
using home_pages::archive_session;
using home_pages::json;

// The result of from_civil is dereferenced unchecked, so pass only dates and times that exist.
UtcDateTime utc(std::int32_t year, unsigned month, unsigned day, unsigned hour = 0,
                unsigned minute = 0) {
  return *UtcDateTime::from_civil(year, month, day, hour, minute);
}

// The expected time is the local time minus the offset, and an offset without a sign counts as
// positive: 10:00 at -04:00 gives 14:00, and 10:00 at 23:59:59 gives 10:01 on the day before. An
// offset needs hours and minutes, with the hours below 24.
TEST(HomeSessionTime, OffsetsAndDates) {
  const std::string local = "2024-03-08T10:00:00";
  struct Case {
    std::string date;
    std::string offset;
    std::optional<UtcDateTime> utc;
  } cases[] = {
      {local, "03:00:00", utc(2024, 3, 8, 7)},
      {local, "-04:00:00", utc(2024, 3, 8, 14)},
      {local, "+05:30", utc(2024, 3, 8, 4, 30)},
      {local, "05:30", utc(2024, 3, 8, 4, 30)},
      {local, "-03:00", utc(2024, 3, 8, 13)},
      {local, "23:59:59", utc(2024, 3, 7, 10, 1)},  // the seconds are ignored
      {local, "00:00:xx", utc(2024, 3, 8, 10)},
      {local, "03", std::nullopt},
      {local, "24:00:00", std::nullopt},
      {local, "3h:00", std::nullopt},
      {local, "", std::nullopt},
      {local + ".5", "00:00", std::nullopt},
      {local + "Z", "00:00", std::nullopt},
      {local + " ", "00:00", std::nullopt},
      {"", "00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(home::parse_session_time(c.date, c.offset), c.utc) << c.date << " " << c.offset;
  }
}

// The span runs from the earliest readable start to the latest readable end, each taken
// independently. Session 1 still gives its start of 8 March 10:00 though its end is bad, and
// session 2 gives the end of 9 March 12:00 though its start is bad.
TEST(HomeSessionTime, MeetingSpan) {
  const UtcDateTime fallback = utc(2030, 1, 1);
  std::vector<data::f1::timing_static::Session> sessions = {
      home_pages::read_session(archive_session(1, "Race", "a", "2024-03-08T10:00:00", "bad")),
      home_pages::read_session(archive_session(2, "Race", "b", "bad", "2024-03-09T12:00:00")),
      home_pages::read_session(
          archive_session(3, "Race", "c", "2024-03-09T10:00:00", "2024-03-08T11:00:00")),
  };
  EXPECT_EQ(home::meeting_span(sessions, fallback),
            std::make_pair(utc(2024, 3, 8, 10), utc(2024, 3, 9, 12)));
  // Only session 3 is left, and with both of its dates unreadable the fallback serves as start and
  // as end.
  sessions.erase(sessions.begin(), sessions.begin() + 2);
  sessions[0].StartDate = "bad";
  sessions[0].EndDate = "bad";
  EXPECT_EQ(home::meeting_span(sessions, fallback), std::make_pair(fallback, fallback));
}

// Reduces the list of past meetings to its keys, so a test can state the expected cut and order as
// plain numbers.
class HomePast : public testing::Test {
 protected:
  // A meeting of 2024 with one session on `day` of March, 10:00 to 12:00 UTC.
  static json meeting(std::uint16_t key, unsigned day, std::string code = "GP") {
    // The day is padded to two digits, so day 8 gives 2024-03-08. The key doubles as session key
    // and archive path: meeting 2 lies under 2024/2/, which a test uses to mark it complete.
    const std::string date = "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    return archive_meeting(
        key, code,
        {archive_session(key, "Race", "Race", date + "T10:00:00", date + "T12:00:00", "00:00:00",
                         "2024/" + std::to_string(key) + "/")});
  }
  // A second call within a test replaces the index, as TheCut does with an empty season.
  void season(std::vector<json> meetings) {
    services.static_file("2024/Index.json", home_pages::archive_season(2024, meetings));
  }
  // A failed call also yields an empty list, but the expectation on got has already failed the
  // test by then, so an expected empty list cannot hide an error.
  std::vector<std::uint32_t> past_keys(UtcDateTime now) {
    auto got = run(home::past_meetings(now));
    EXPECT_TRUE(got) << base::debug::compact(got.error());
    std::vector<std::uint32_t> keys;
    if (got) {
      for (const auto& m : *got) keys.push_back(m.key);
    }
    return keys;
  }

  home_pages::Services services;
  base::log::Capture capture;
};

TEST_F(HomePast, TheCut) {
  // The codes probe the test filter: TST and TSTX are both dropped, while TS and the lower-case
  // tst stay, so it matches the prefix with its case. That leaves meetings 1, 4, 5 and 6.
  season({meeting(1, 1), meeting(2, 8, "TST"), meeting(3, 9, "TSTX"), meeting(4, 10, "TS"),
          meeting(5, 11, "tst"), meeting(6, 15)});
  // After the season: every kept meeting but the last, newest first.
  EXPECT_EQ(past_keys(utc(2024, 12, 1)), (std::vector<std::uint32_t>{5, 4, 1}));
  // During meeting 4 (its last session not over): it and everything after it are cut.
  EXPECT_EQ(past_keys(utc(2024, 3, 10, 11)), (std::vector<std::uint32_t>{1}));
  // At the exact end the meeting is not over yet.
  EXPECT_EQ(past_keys(utc(2024, 3, 10, 12)), (std::vector<std::uint32_t>{1}));
  // Before the first meeting the cut falls at the start of the list, which is an empty result and
  // not an error.
  EXPECT_EQ(past_keys(utc(2024, 1, 1)), (std::vector<std::uint32_t>{}));

  season({});
  EXPECT_EQ(past_keys(utc(2024, 12, 1)), (std::vector<std::uint32_t>{}));
}

// Meeting 5 is still to come and marks the cut, so 1, 3 and 4 remain. Newest first must be a
// stable sort: simply reversing the season would give 4, 3, 1.
TEST_F(HomePast, AnUnreadableMeetingIsSkippedAlone) {
  json unreadable = meeting(2, 8);
  unreadable["Sessions"][0]["StartDate"] = "8 March";
  unreadable["Sessions"][0]["EndDate"] = "8 March";
  // Equal starts (3 and 4) keep their season order.
  season({meeting(1, 1), unreadable, meeting(3, 9), meeting(4, 9), meeting(5, 20)});
  EXPECT_EQ(past_keys(utc(2024, 3, 15)), (std::vector<std::uint32_t>{3, 4, 1}));
}

TEST_F(HomePast, CardsCarryTheIndexFieldsAndPictures) {
  // On 15 March meeting 3 is still to come, so 1 and 2 make the list. The F1TV page has a picture
  // for meeting 1 alone.
  season({meeting(1, 1), meeting(2, 8), meeting(3, 20)});
  services.page(5551,
                home_pages::season_page({home_pages::meeting_item(
                    1, "2024-03-01T00:00:00Z", "2024-03-01T00:00:00Z", "/one/landscape_web")}));
  auto got = run(home::past_meetings(utc(2024, 3, 15)));
  ASSERT_TRUE(got) << base::debug::compact(got.error());
  ASSERT_EQ(got->size(), 2u);
  // Start and end come from the index session, 10:00 to 12:00, not from the midnight dates of the
  // page item; the page gives just the picture.
  EXPECT_EQ((*got)[1],
            (home::PastMeeting{"GP", "Meeting 1", "Location 1", "Country 1", "/one/landscape_web",
                               utc(2024, 3, 1, 10), utc(2024, 3, 1, 12), 1}));
  EXPECT_EQ((*got)[0].picture_url, std::nullopt);

  // A failed picture map costs only the pictures.
  services.server.route("GET", "/2.0/A/ENG/WEB_DASH/ALL/PAGE/5551/ANONYMOUS/14",
                        fakes::Reply::text(500, ""));
  auto without = run(home::past_meetings(utc(2024, 3, 15)));
  ASSERT_TRUE(without) << base::debug::compact(without.error());
  EXPECT_EQ(without->size(), 2u);
  EXPECT_EQ((*without)[1].picture_url, std::nullopt);
  EXPECT_TRUE(capture.contains(Level::warn, "data::home", "failed to load F1TV meeting images"));
}

// Unlike the pictures, the index is essential: a 404 for it becomes a TimingStatic error in the
// list and in the session lookup alike.
TEST_F(HomePast, FailedSeasonIndexFailsTheList) {
  services.server.route("GET", "/static/2024/Index.json", fakes::Reply::text(404, ""));
  auto got = run(home::past_meetings(utc(2024, 3, 15)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, home::Error::Kind::TimingStatic);
  auto sessions = run(home::meeting_sessions(2024, 1, utc(2024, 3, 15)));
  ASSERT_FALSE(sessions);
  EXPECT_EQ(sessions.error().kind, home::Error::Kind::TimingStatic);
}

TEST_F(HomePast, SessionsOfOneMeeting) {
  season({meeting(1, 1), meeting(2, 8, "TST"), meeting(3, 20)});
  services.complete("2024/2/");
  // The lookup uses the whole season, test meetings and the current one included.
  auto tst = run(home::meeting_sessions(2024, 2, utc(2024, 3, 15)));
  ASSERT_TRUE(tst) << base::debug::compact(tst.error());
  ASSERT_EQ(tst->size(), 1u);
  EXPECT_EQ((*tst)[0].availability, home::SessionAvailability::replay("2024/2/"));
  // Meeting 3 was not marked complete, but its session starts on 20 March, so it is Upcoming
  // before the archive status matters.
  auto current = run(home::meeting_sessions(2024, 3, utc(2024, 3, 15)));
  ASSERT_TRUE(current);
  EXPECT_EQ((*current)[0].availability.kind, home::SessionAvailability::Kind::Upcoming);

  auto unknown = run(home::meeting_sessions(2024, 99, utc(2024, 3, 15)));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(base::debug::compact(unknown.error()), "NotFound");
}

TEST_F(HomePast, RealSeasonAfterItsEnd) {
  fakes::serve_static_archive(services.server, test_support::realdata("fastf1-test-data/static"));
  auto got = run(home::past_meetings(utc(2023, 12, 15)));
  ASSERT_TRUE(got) << base::debug::compact(got.error());
  std::vector<std::uint32_t> keys;
  for (const auto& m : *got) keys.push_back(m.key);
  // Every meeting but the last (Abu Dhabi), newest first; the archive codes no test event
  // with "TST", so the pre-season test stays.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{1225, 1224, 1223, 1222, 1221, 1220, 1219, 1218,
                                              1217, 1216, 1215, 1214, 1213, 1212, 1211, 1210,
                                              1208, 1207, 1143, 1142, 1141, 1140}));
  // No F1TV page is registered here, so the card has no picture.
  EXPECT_EQ(got->front(), (home::PastMeeting{
                              "USA1501", "Las Vegas Grand Prix", "Las Vegas", "United States",
                              std::nullopt, utc(2023, 11, 17, 4, 30), utc(2023, 11, 19, 8), 1225}));
  EXPECT_EQ(got->back().name, "Pre-Season Testing");
  EXPECT_EQ(got->back().start, utc(2023, 2, 23, 7));
  EXPECT_EQ(got->back().end, utc(2023, 2, 25, 16, 30));

  // The placeholder sessions of Qatar have no rows; its five sessions do.
  auto qatar = run(home::meeting_sessions(2023, 1221, utc(2023, 12, 15)));
  ASSERT_TRUE(qatar) << base::debug::compact(qatar.error());
  std::vector<std::string> names;
  for (const auto& s : *qatar) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Practice 1", "Qualifying", "Sprint Shootout",
                                             "Sprint", "Race"}));
}

// The archive types a sprint "Race" and a sprint shootout "Qualifying"; their names say what
// they are, and the rows of the archive and of the hero's pairing follow the names.
TEST_F(HomePast, SprintSessionsOfTheRealArchiveAreNamedByKind) {
  using K = home::SessionKind::Kind;
  fakes::serve_static_archive(services.server, test_support::realdata("fastf1-test-data/static"));
  // One expected list serves both paths: the rows built from the archive, and the hero row built
  // from a session paired with a schedule entry.
  const std::vector<home::SessionKind> expected = {
      home::SessionKind::practice_number(1), home::SessionKind::of(K::Qualifying),
      home::SessionKind::of(K::SprintQualifying), home::SessionKind::of(K::Sprint),
      home::SessionKind::of(K::Race)};
  auto baku = run(home::meeting_sessions(2023, 1207, utc(2023, 12, 15)));
  ASSERT_TRUE(baku) << base::debug::compact(baku.error());
  std::vector<home::SessionKind> kinds;
  for (const auto& s : *baku) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, expected);

  const auto index = json::parse(std::ifstream(test_support::realdata("fastf1-test-data/static/2023/Index.json")));
  std::vector<home::SessionKind> paired;
  for (const auto& meeting : index["Meetings"]) {
    if (meeting["Key"] != 1207) continue;
    for (const auto& session : meeting["Sessions"]) {
      // Marked live, so hero_session settles availability without asking for an archive status.
      // The times are arbitrary, since just the kind is compared.
      const data::f1::tv::TvSession tv{session["Name"].get<std::string>(), utc(2023, 4, 28), utc(2023, 4, 28, 1),
                                       session["Key"].get<std::uint32_t>(), true};
      paired.push_back(run(home::hero_session(home_pages::read_session(session), tv, utc(2023, 12, 15))).kind);
    }
  }
  EXPECT_EQ(paired, expected);
}

}  // namespace
