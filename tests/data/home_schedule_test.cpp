/*
 * Checks how the sessions of a meeting are read from an F1TV meeting page. The page tests build
 * JSON, turn it into the response record and pass it to sessions_of_page, which picks the event
 * group, drops unsuitable events, sorts the rest and removes repeated neighbours. The last test
 * goes through meeting_sessions and a fake server to cover the request itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/f1/tv.hpp"
#include "fakes/run.hpp"
#include "home_pages.hpp"

namespace {

namespace tv = data::f1::tv;
using base::time::UtcDateTime;
using home_pages::event;
using home_pages::group;
using home_pages::json;

// The page is written out and parsed again so that it passes through the real record reader; the
// dereference assumes it fits the record. The 77 is the page id that comes back in a
// no_meeting_sessions error.
base::expected<std::vector<tv::TvSession>, tv::Error> sessions(const json& page) {
  return tv::sessions_of_page(*base::record::read<tv::MeetingSessionsResponse>(page.dump()), 77);
}

std::vector<std::string> titles(const json& page) {
  std::vector<std::string> out;
  auto got = sessions(page);
  if (got) {
    for (const auto& s : *got) out.push_back(s.title);
  }
  return out;
}

// A group titled exactly FORMULA 1 wins even when it comes second. Without one, the events of both
// groups are taken, which is how the F2 sprint gets in.
TEST(HomeSchedule, GroupChoice) {
  json formula1 = group("FORMULA 1", {event("Practice 1", 1, 0, 1)});
  json other_case = group("Formula 1", {event("Practice 2", 2, 10, 11)});
  json f2 = group("F2", {event("Sprint", 3, 20, 21)});
  EXPECT_EQ(titles(home_pages::meeting_page({other_case, formula1})),
            (std::vector<std::string>{"Practice 1"}));
  EXPECT_EQ(titles(home_pages::meeting_page({other_case, f2})),
            (std::vector<std::string>{"Practice 2", "Sprint"}));
}

// Each event stands alone on its page, so dropping it leaves nothing and shows up as
// no_meeting_sessions. A missing contentSubtype is accepted, but a missing title or missing
// emfAttributes is not.
TEST(HomeSchedule, EventFilter) {
  struct Case {
    json event;
    bool kept;
  } cases[] = {
      {event("Practice 1", 1, 0, 1), true},
      {event("Qualifying", 1, 0, 1), true},
      {event("Sprint Qualifying", 1, 0, 1), true},
      {event("Sprint Race", 1, 0, 1), true},
      {event("Grand Prix", 1, 0, 1), true},
      {event("Race", 1, 0, 1), false},
      {event("Drivers Press Conference", 1, 0, 1), false},
      {event("Pre-Race Show", 1, 0, 1), false},
      {event("Warm Up", 1, 0, 1), false},
      {event("Qualifying Show", 1, 0, 1), false},
      {event("   ", 1, 0, 1), false},
      {event("Practice 1", 1, 0, 1, "ARCHIVE"), false},
      {event("Practice 1", 1, 0, 1, "live"), false},
      {event("Practice 1", 1, 0, 1, "UPCOMING_EVENT"), true},
      {[] {
         json e = event("Practice 1", 1, 0, 1);
         e["metadata"].erase("contentSubtype");
         return e;
       }(),
       true},
      {[] {
         json e = event("Practice 1", 1, 0, 1);
         e["metadata"].erase("title");
         return e;
       }(),
       false},
      {[] {
         json e = event("Practice 1", 1, 0, 1);
         e["metadata"].erase("emfAttributes");
         return e;
       }(),
       false},
      {json::object(), false},
  };
  for (const auto& c : cases) {
    auto got = sessions(home_pages::meeting_page({group("FORMULA 1", {c.event})}));
    EXPECT_EQ(bool(got), c.kept) << c.event.dump();
    if (!got) {
      EXPECT_EQ(got.error(), tv::Error::no_meeting_sessions(77));
    }
  }
}

TEST(HomeSchedule, AttributeReading) {
  // Changes one attribute of an otherwise valid event, so a failure can be traced to that field.
  auto with = [](const char* field, json value) {
    json e = event(" Practice 1 ", 1, 0, 1, "LIVE");
    e["metadata"]["emfAttributes"][field] = value;
    return sessions(home_pages::meeting_page({group("FORMULA 1", {e})}));
  };
  auto spaced_key = with("MeetingSessionKey", " 1234 ");
  ASSERT_TRUE(spaced_key);
  EXPECT_EQ((*spaced_key)[0].key, 1234u);
  EXPECT_EQ((*spaced_key)[0].title, "Practice 1");
  EXPECT_TRUE((*spaced_key)[0].live);
  // 4294967296 is 2^32, one more than a 32-bit key can hold; 12.0 is refused for being a
  // floating-point value.
  for (json bad : {json(-1), json(4294967296), json(12.0)}) {
    EXPECT_FALSE(with("MeetingSessionKey", bad)) << bad.dump();
  }
  // Text is read as milliseconds since 1970, so -1 is one millisecond before the epoch. Unlike the
  // key, it may not have a leading space.
  auto text_ms = with("sessionStartDate", "-1");
  ASSERT_TRUE(text_ms);
  EXPECT_EQ((*text_ms)[0].start, UtcDateTime::from_civil(1969, 12, 31, 23, 59, 59, 999000000));
  EXPECT_FALSE(with("sessionStartDate", " 5"));
  EXPECT_FALSE(with("sessionEndDate", json(9223372036854775807)));  // beyond the date range

  auto live_event = [] {
    json e = event("Practice 1", 1, 0, 1, "LIVE_EVENT");
    return sessions(home_pages::meeting_page({group("FORMULA 1", {e})}));
  }();
  ASSERT_TRUE(live_event);
  // LIVE_EVENT passes the filter but does not mark the session live, as LIVE does.
  EXPECT_FALSE((*live_event)[0].live);
}

TEST(HomeSchedule, OrderAndAdjacentDuplicates) {
  // Sorted by start; of neighbouring equal keys the first stays; separated ones both stay.
  json page = home_pages::meeting_page(
      {group("FORMULA 1", {event("Race", 5, 500, 600), event("Qualifying", 4, 400, 450),
                           event("Sprint 2", 3, 301, 350), event("Sprint 1", 3, 300, 350),
                           event("Practice 2", 1, 200, 250), event("Practice 3", 2, 150, 160),
                           event("Practice 1", 1, 100, 150), event("Grand Prix", 5, 500, 600)})});
  // Sorted by start the keys run 1, 2, 1, 3, 3, 4, 5. Sprint 2 goes because Sprint 1 directly
  // before it has key 3, while the two sessions with key 1 have key 2 between them. The plain Race
  // is filtered out before the duplicate check; otherwise it could displace Grand Prix, which
  // shares key 5.
  EXPECT_EQ(titles(page), (std::vector<std::string>{"Practice 1", "Practice 3", "Practice 2",
                                                    "Sprint 1", "Qualifying", "Grand Prix"}));
}

// A page without the interactive_schedule container and one whose container holds no items end in
// the same error as a page without usable events.
TEST(HomeSchedule, MissingScheduleContainer) {
  json no_schedule = {{"resultObj", {{"containers", json::array({{{"layout", "hero"}}})}}}};
  EXPECT_EQ(sessions(no_schedule).error(), tv::Error::no_meeting_sessions(77));
  json no_items = {
      {"resultObj", {{"containers", json::array({{{"layout", "interactive_schedule"}}})}}}};
  EXPECT_EQ(sessions(no_items).error(), tv::Error::no_meeting_sessions(77));
}

TEST(HomeSchedule, RequestsTheMeetingPage) {
  home_pages::Services services;
  services.page(1234,
                home_pages::meeting_page({group("FORMULA 1", {event("Practice 1", 1, 0, 1)})}));
  auto got = fakes::run(tv::meeting_sessions(1234));
  ASSERT_TRUE(got) << base::debug::compact(got.error());
  EXPECT_EQ(got->size(), 1u);
  auto missing = fakes::run(tv::meeting_sessions(99));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, tv::Error::Kind::Http);
}

}  // namespace
