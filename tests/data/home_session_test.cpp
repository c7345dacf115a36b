/*
 * Checks how one session becomes a row: its kind, its availability at a given moment, and the
 * merge of schedule and archive data. Availability is decided by time first, and the archive
 * status is requested just for a session that is over and has a path. hero_session starts from a
 * schedule entry and archive_session from an archive entry, while static_sessions handles a whole
 * list and turns a failed status into an unavailable row. The fake server's answers must be set
 * before the call that needs them.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/log.hpp"
#include "data/home/session.hpp"
#include "data/home/static_sessions.hpp"
#include "fakes/run.hpp"
#include "home_pages.hpp"

namespace {

namespace home = data::home;
using base::time::Duration;
using base::time::UtcDateTime;
using fakes::run;
using home::SessionAvailability;
using home::SessionKind;
using Availability = SessionAvailability::Kind;
using K = SessionKind::Kind;

UtcDateTime at(unsigned day, unsigned hour, unsigned minute = 0) {
  return *UtcDateTime::from_civil(2024, 3, day, hour, minute);
}

// A sprint qualifying title contains both Sprint and Qualifying, so the combined kind has to win
// over either word alone. Upper-case SPRINT is recognised too, and Practice without a digit counts
// as number 1.
TEST(HomeSessionKind, FromTitle) {
  struct Case {
    const char* title;
    SessionKind kind;
  } cases[] = {
      {"Sprint Qualifying", SessionKind::of(K::SprintQualifying)},
      {"Sprint Shootout", SessionKind::of(K::SprintQualifying)},
      {"Sprint", SessionKind::of(K::Sprint)},
      {"SPRINT", SessionKind::of(K::Sprint)},
      {"Sprint Race", SessionKind::of(K::Sprint)},
      {"Qualifying", SessionKind::of(K::Qualifying)},
      {"Race", SessionKind::of(K::Race)},
      {"Grand Prix", SessionKind::of(K::Race)},
      {"Practice 3", SessionKind::practice_number(3)},
      {"Free Practice 2", SessionKind::practice_number(2)},
      {"Practice 1", SessionKind::practice_number(1)},
      {"Practice", SessionKind::practice_number(1)},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionKind::from_title(c.title), c.kind) << c.title;
}

// Unlike titles, archive types must match exactly: a lower-case race or a Race with a trailing
// space falls through to practice. The number matters just for practice, so Qualifying with -1
// stays Qualifying, and a missing or negative number becomes 1.
TEST(HomeSessionKind, FromArchiveType) {
  struct Case {
    const char* type;
    std::optional<std::int8_t> number;
    SessionKind kind;
  } cases[] = {
      {"Race", std::nullopt, SessionKind::of(K::Race)},
      {"Qualifying", -1, SessionKind::of(K::Qualifying)},
      {"Sprint", std::nullopt, SessionKind::of(K::Sprint)},
      {"Sprint Shootout", std::nullopt, SessionKind::of(K::SprintQualifying)},
      {"Sprint Qualifying", std::nullopt, SessionKind::of(K::SprintQualifying)},
      {"race", std::nullopt, SessionKind::practice_number(1)},
      {"Race ", std::nullopt, SessionKind::practice_number(1)},
      {"Practice 2", 2, SessionKind::practice_number(2)},
      {"Practice", std::nullopt, SessionKind::practice_number(1)},
      // The archive's -1 must not wrap to 255.
      {"Practice", -1, SessionKind::practice_number(1)},
      {"Practice", -128, SessionKind::practice_number(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionKind::from_archive_type(c.type, c.number), c.kind) << c.type;
  }
}

class HomeRows : public testing::Test {
 protected:
  home_pages::Services services;
  // Ends in a slash because file names are appended directly, giving 2024/m/s/ArchiveStatus.json.
  const std::string path = "2024/m/s/";
};

TEST_F(HomeRows, AvailabilityAtTheBoundaries) {
  services.complete(path);
  const UtcDateTime start = at(8, 12), end = at(8, 13);
  // One nanosecond is the step that shows both ends are inclusive: exactly at start and exactly at
  // end the session is Live, and one step outside it is not.
  const Duration ns = Duration::nanoseconds(1);
  auto status = [&](std::optional<std::string> p, UtcDateTime now) {
    return run(home::archive_status(std::move(p), start, end, now)).value();
  };
  EXPECT_EQ(status(path, start - ns).kind, Availability::Upcoming);
  EXPECT_EQ(status(path, start).kind, Availability::Live);
  EXPECT_EQ(status(path, end).kind, Availability::Live);
  EXPECT_EQ(status(std::nullopt, end + ns).kind, Availability::Unavailable);
  // Upcoming, Live and a finished session without a path are settled without a request; the next
  // call is the first to ask for the status.
  EXPECT_TRUE(services.paths().empty());
  EXPECT_EQ(status(path, end + ns), SessionAvailability::replay(path));
  EXPECT_EQ(services.paths(), (std::vector<std::string>{"/static/2024/m/s/ArchiveStatus.json"}));

  // A status that arrives but does not report completion makes the session Unavailable without an
  // error.
  services.static_file(path + "ArchiveStatus.json", {{"Status", "Generating"}});
  EXPECT_EQ(status(path, end + ns).kind, Availability::Unavailable);

  services.server.route("GET", "/static/2024/m/s/ArchiveStatus.json", fakes::Reply::text(500, ""));
  // A status that cannot be fetched is an error here; turning it into an unavailable row is left
  // to the caller, as static_sessions does.
  auto failed = run(home::archive_status(path, start, end, end + ns));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, home::Error::Kind::TimingStatic);
  // rfind from position 0 matches at the very start or not at all, so this tests the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(base::debug::compact(failed.error()).rfind("TimingStatic(Http(HttpStatus {", 0), 0u)
      << base::debug::compact(failed.error());
}

TEST_F(HomeRows, FromTheSchedule) {
  const data::f1::tv::TvSession tv{"Free Practice 2", at(8, 12), at(8, 13), 42, false};
  // Without a paired session: the schedule's title and kind, no archive path.
  auto upcoming = run(home::hero_session(std::nullopt, tv, at(8, 11)));
  EXPECT_EQ(upcoming,
            (home::HomeSession{"Free Practice 2", SessionAvailability::of(Availability::Upcoming),
                               at(8, 12), at(8, 13), 42, SessionKind::practice_number(2)}));
  EXPECT_EQ(run(home::hero_session(std::nullopt, tv, at(8, 12, 30))).availability.kind,
            Availability::Live);
  EXPECT_EQ(run(home::hero_session(std::nullopt, tv, at(9, 0))).availability.kind,
            Availability::Unavailable);

  // Marked live: live even after its end, with no request.
  auto live_tv = tv;
  live_tv.live = true;
  EXPECT_EQ(run(home::hero_session(std::nullopt, live_tv, at(20, 0))).availability.kind,
            Availability::Live);
  EXPECT_TRUE(services.paths().empty());

  // Paired: the static name and kind and path, the schedule's times and key.
  services.complete(path);
  // The archive entry has other times and another key than the schedule entry, 1 March and 7
  // against 8 March and 42, so a value taken from the wrong side would show.
  auto paired = home_pages::read_session(home_pages::archive_session(
      7, "Qualifying", "Qualifying", "2024-03-01T10:00:00", "2024-03-01T11:00:00", "00:00", path));
  auto row = run(home::hero_session(paired, tv, at(9, 0)));
  EXPECT_EQ(row, (home::HomeSession{"Qualifying", SessionAvailability::replay(path), at(8, 12),
                                    at(8, 13), 42, SessionKind::of(K::Qualifying)}));
}

TEST_F(HomeRows, FromTheArchive) {
  services.complete(path);
  auto session = [&](std::string start, std::string end) {
    // With an offset of +01:00 the local 12:00 to 13:00 becomes 11:00 to 12:00 UTC in the row.
    return home_pages::read_session(
        home_pages::archive_session(9, "Practice", "Practice 1", start, end, "+01:00", path));
  };
  auto row =
      run(home::archive_session(session("2024-03-08T12:00:00", "2024-03-08T13:00:00"), at(9, 0)));
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (home::HomeSession{"Practice 1", SessionAvailability::replay(path), at(8, 11),
                                     at(8, 12), 9, SessionKind::practice_number(1)}));
  // One unreadable time, here a start with a zone letter and below an empty end, is enough to give
  // no row at all.
  EXPECT_FALSE(
      run(home::archive_session(session("2024-03-08T12:00:00Z", "2024-03-08T13:00:00"), at(9, 0))));
  EXPECT_FALSE(run(home::archive_session(session("2024-03-08T12:00:00", ""), at(9, 0))));

  // A placeholder entry of the archive (key -1, no name, no path) has no row.
  auto placeholder = home_pages::read_session({{"Key", -1},
                                               {"Type", "Race"},
                                               {"StartDate", "2024-03-08T12:00:00"},
                                               {"EndDate", "2024-03-08T13:00:00"},
                                               {"GmtOffset", "00:00:00"}});
  EXPECT_FALSE(run(home::archive_session(placeholder, at(9, 0))));
}

TEST_F(HomeRows, FailedStatusMakesOnlyThatRowUnavailable) {
  services.complete("2024/m/a/");
  services.server.route("GET", "/static/2024/m/b/ArchiveStatus.json", fakes::Reply::text(404, ""));
  services.complete("2024/m/c/");
  std::vector<data::f1::timing_static::Session> sessions;
  // The first letter serves as a numeric key: a, b and c give 97, 98 and 99 in ASCII.
  for (const char* name : {"a", "b", "c"}) {
    sessions.push_back(home_pages::read_session(home_pages::archive_session(
        name[0], "Race", name, "2024-03-08T12:00:00", "2024-03-08T13:00:00", "00:00",
        std::string("2024/m/") + name + "/")));
  }
  base::log::Capture capture;
  auto rows = run(home::static_sessions(sessions, at(9, 0)));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].availability, SessionAvailability::replay("2024/m/a/"));
  EXPECT_EQ(rows[1].availability.kind, Availability::Unavailable);
  EXPECT_EQ(rows[2].availability, SessionAvailability::replay("2024/m/c/"));
  EXPECT_TRUE(capture.contains(base::log::Level::warn, "data::home",
                               "failed to load archive status, session unavailable"));
  EXPECT_TRUE(capture.contains("path=2024/m/b/"));

  // No meeting: no rows and no request.
  const auto before = services.paths().size();
  EXPECT_TRUE(run(home::fallback_sessions(std::nullopt, at(9, 0))).empty());
  EXPECT_EQ(services.paths().size(), before);
}

}  // namespace
