/*
 * Draws the dashboard's weather card and race control list and checks the recorded texts and
 * quads: contents, order, colours and sizes. Each test loads the fonts before it draws, as text
 * has to be measured. Absent data and an empty list are different cases for race control, and both
 * are covered. The last test uses the harness instead of the draw log, because it needs the widget
 * tree and scrolling.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "draw_log.hpp"
#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "src/screen/dashboard/race_control.hpp"
#include "data/race_state/session.hpp"
#include "src/screen/dashboard/weather.hpp"
#include "src/theme.hpp"

namespace {

using namespace app_test;
using corvane::screen::dashboard::format_reading;
using Message = corvane::screen::dashboard::ViewMessage;
using corvane::screen::dashboard::race_control_list;
using corvane::screen::dashboard::weather_section;
using data::race_state::RaceControlMessage;

const gui::Color GREY = gui::Color::rgb8(0x88, 0x88, 0x88);
// Also serves to pick the cards out of the other quads a list may draw.
const gui::Color CARD = gui::Color::rgb8(0x1E, 0x1E, 0x1E);

TEST(DashboardWeather, SevenReadingsWithTheirUnits) {
  load_fonts();
  // Whole values such as 24.0 and 0.0 must lose their decimal point, while 38.25 keeps both
  // digits.
  data::race_state::Weather w{.air_temp = 24.0f,
                              .humidity = 55.3f,
                              .pressure = 1012.5f,
                              .rainfall = 0.0f,
                              .track_temp = 38.25f,
                              .wind_direction = 225,
                              .wind_speed = 1.1f};
  Drawn<Message> drawn(weather_section(w));
  EXPECT_EQ(drawn.log().contents(),
            (std::vector<std::string>{"Weather", "Air", "24°C", "Track", "38.25°C", "Humidity", "55.3%", "Pressure",
                                      "1012.5 mbar", "Rainfall", "0 mm", "Wind", "1.1 km/h", "Direction", "225°"}));
  const auto label = drawn.log().find("Air").at(0);
  EXPECT_EQ(label.size, 12);
  EXPECT_EQ(label.color, GREY);
  EXPECT_EQ(drawn.log().find("24°C").at(0).size, 14);
  // The label's top plus its text size of 12 must not pass the top of the value, so the two cannot
  // overlap.
  EXPECT_LE(drawn.log().find("Air").at(0).bounds.y + 12, drawn.log().find("24°C").at(0).bounds.y) << "label over value";
}

TEST(DashboardWeather, ReadingsPrintShortestWithoutExponent) {
  load_fonts();
  // Each text is the shortest that still names the same float. 1013.7f is really about 1013.70001,
  // which must not show, and 0.00001f must not turn into 1e-05.
  const std::pair<float, const char*> cases[] = {
      {24.0f, "24"}, {23.5f, "23.5"}, {0.1f, "0.1"}, {-3.25f, "-3.25"}, {0.00001f, "0.00001"}, {1013.7f, "1013.7"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_reading(value), text);
}

TEST(DashboardWeather, EmptyCardKeepsItsPlace) {
  load_fonts();
  Drawn<Message> drawn(weather_section(std::nullopt));
  EXPECT_EQ(drawn.log().contents(), std::vector<std::string>{"Weather"});
  // Asserted, not just expected, as the lines below index the first quad.
  ASSERT_EQ(drawn.log().quads.size(), 1u);
  EXPECT_EQ(drawn.log().quads[0].color, CARD);
  EXPECT_EQ(drawn.log().quads[0].bounds.width, 516);
  EXPECT_EQ(drawn.log().quads[0].bounds.height, 58);
}

RaceControlMessage message(const char* utc, std::string text, RaceControlMessage::Other details = {}) {
  // The parse result is dereferenced unchecked, so `utc` has to be a valid timestamp.
  return {*data::race_state::parse_timestamp(utc), std::move(text), details};
}

TEST(DashboardRaceControl, PlaceholdersBeforeTheFirstData) {
  load_fonts();
  // No list at all means that no data has come yet and gives placeholder cards; the empty list
  // further down gives none.
  Drawn<Message> drawn(race_control_list(std::nullopt));
  EXPECT_TRUE(drawn.log().texts.empty());
  ASSERT_EQ(drawn.log().quads.size(), 8u) << "eight cards and no scroll bar";
  for (const auto& q : drawn.log().quads) {
    EXPECT_EQ(q.color, CARD);
    EXPECT_EQ(q.bounds.width, 316);
  }
  // Tops lie one card height plus a gap of 4 apart; the filled list uses a gap of 5.
  EXPECT_EQ(drawn.log().quads[1].bounds.y - drawn.log().quads[0].bounds.y, drawn.log().quads[0].bounds.height + 4);

  Drawn<Message> empty(race_control_list(std::vector<RaceControlMessage>{}));
  EXPECT_TRUE(empty.log().texts.empty());
  for (const auto& q : empty.log().quads) EXPECT_NE(q.color, CARD) << "an empty scroll area";
}

// Times are shown as stamped, in UTC, in whatever zone the computer is.
TEST(DashboardRaceControl, TimeInUtcOverTheTextForEveryCategory) {
  load_fonts();
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer; afterwards `old_tz` is only tested for
  // null.
  const std::string saved = old_tz ? old_tz : "";
  // This zone is 5:30 ahead of UTC, so a conversion to local time would show 13:05:09 as 18:35:09.
  setenv("TZ", "Asia/Kolkata", 1);
  // Makes the C library read the changed TZ.
  tzset();
  std::vector<RaceControlMessage> list = {
      {*data::race_state::parse_timestamp("2024-05-26T13:05:09"), "DRS ENABLED",
       RaceControlMessage::Drs{data::race_state::RaceControlStatus::Enabled}},
      {*data::race_state::parse_timestamp("2024-05-26T13:01:00"), "YELLOW IN TRACK SECTOR 7",
       RaceControlMessage::Flag{data::race_state::RaceControlFlag::Yellow, data::race_state::RaceControlScope::Sector, 7}},
      message("2024-05-26T00:00:01", "SAFETY CAR DEPLOYED"),
  };
  Drawn<Message> drawn(race_control_list(list));
  // The zone is put back right after drawing and before the checks, since a failed ASSERT leaves
  // the test at once and would pass the zone on to later tests. A TZ that was unset is removed
  // again, not left empty.
  if (old_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  // The list is drawn in the order given, each time before its text.
  EXPECT_EQ(drawn.log().contents(), (std::vector<std::string>{"13:05:09", "DRS ENABLED", "13:01:00",
                                                              "YELLOW IN TRACK SECTOR 7", "00:00:01",
                                                              "SAFETY CAR DEPLOYED"}));
  for (const char* time : {"13:05:09", "13:01:00", "00:00:01"}) EXPECT_EQ(drawn.log().find(time).at(0).color, GREY);
  const auto drs = drawn.log().find("DRS ENABLED").at(0);
  const auto flag = drawn.log().find("YELLOW IN TRACK SECTOR 7").at(0);
  EXPECT_EQ(drs.color, flag.color) << "categories look alike";
  EXPECT_EQ(drs.weight, flag.weight);
  std::vector<DrawnQuad> cards;
  for (const auto& q : drawn.log().quads)
    if (q.color == CARD) cards.push_back(q);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].bounds.width, 516);
  EXPECT_EQ(cards[1].bounds.y, cards[0].bounds.y + cards[0].bounds.height + 5);
}

std::size_t nodes(const gui::Tree& tree) {
  // Starts at 1 for the node itself, so a leaf counts as one.
  std::size_t n = 1;
  for (const auto& c : tree.children) n += nodes(c);
  return n;
}

// A view of a long race's list holds what a short one holds, and its oldest message can still
// be scrolled to.
TEST(DashboardRaceControl, ALongListCostsAViewWhatAShortOneDoes) {
  load_fonts();
  std::size_t short_list = 0;
  // The pass with 60 sets the baseline that the pass with 600 has to match.
  for (const std::size_t count : {60u, 600u}) {
    std::vector<RaceControlMessage> list;
    // Counts from count - 1 down to 0, so the newest message is first; testing before the
    // decrement ends the loop properly for an unsigned index. Messages with i % 3 == 1 wrap, which
    // makes card heights differ. Numbers 59, 599 and 0 are not among them, so the exact
    // comparisons below hold.
    for (std::size_t i = count; i-- > 0;)
      list.push_back(message("2024-05-26T13:00:00", "MESSAGE " + std::to_string(i) + (i % 3 != 1 ? "" : " WITH A TEXT LONG ENOUGH TO WRAP ONTO A SECOND LINE OF ITS CARD")));
    gui::Harness<Message> h({400, 500}, corvane::theme::app_theme());
    // The fixed window height bounds the list, so most of a long one lies out of view.
    h.show(gui::Container<Message>(race_control_list(list)).height(gui::Length::fill()));
    const std::size_t held = nodes(h.tree());
    if (count == 60) short_list = held;
    else EXPECT_EQ(held, short_list) << "the widget nodes of the view";
    // Text 0 is the first card's time and text 1 its message: 59 or 599.
    EXPECT_EQ(h.texts().at(1).content, "MESSAGE " + std::to_string(count - 1));
    // The pointer has to be over the list for the scroll to reach it.
    h.move_to({100, 200});
    // Much farther than the list is long, so it stops at the end, where the oldest message must be
    // the last text.
    h.scroll(-100'000);
    EXPECT_EQ(h.texts().back().content, "MESSAGE 0");
  }
}

}  // namespace
