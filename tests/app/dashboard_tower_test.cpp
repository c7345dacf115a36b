/*
 * Draws the timing tower into a log and checks the texts, colours, weights and rectangles that
 * come out. Most tests start from the same sample driver, change the fields they are about, and
 * pass the line to a helper that sorts the drawn texts under the column headers by position. The
 * placeholder and mini-sector tests read the log's rectangles directly. The last test runs a whole
 * replay board through loading and ticking, and counts the text work done by the first drawing of
 * the tower. Fonts must be loaded before anything is drawn.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dashboard_fakes.hpp"
#include "draw_log.hpp"
#include "gui/harness.hpp"
#include "src/screen/dashboard/tower.hpp"
#include "src/screen/dashboard/view.hpp"

namespace {

using namespace app_test;
using Message = corvane::screen::dashboard::ViewMessage;
using corvane::screen::dashboard::timing_tower;
using data::race_state::DriverLine;
using data::race_state::SegmentStatus;
using data::race_state::Stint;
using data::race_state::TimingValue;
using Kind = TimingValue::Kind;

// Colours are compared for equality, so a change of shade in the tower has to be made here as
// well.
const gui::Color WHITE = gui::Color::rgb8(0xFF, 0xFF, 0xFF);
const gui::Color GREY = gui::Color::rgb8(0x88, 0x88, 0x88);
const gui::Color GREEN = gui::Color::rgb8(0x19, 0xC3, 0x32);
const gui::Color RED = gui::Color::rgb8(0xFF, 0x52, 0x52);
const gui::Color PURPLE = gui::Color::rgb8(0x76, 0x71, 0xF7);
const gui::Color CARD = gui::Color::rgb8(0x1E, 0x1E, 0x1E);

// Kept in left-to-right order: row_texts walks the list and lets the last header at or left of a
// text win, and the empty-list test compares the drawn header with it as a whole.
const std::vector<std::string> HEADER = {"Pos", "TLA", "G/L", "Tires", "Int", "Gap", "Last", "Best", "Sectors"};

// A complete line whose values are all present. Position and grid place are equal, so it shows no
// places gained or lost, and its single stint gives "H" and 3 laps.
DriverLine driver() {
  DriverLine line;
  line.racing_number = 1;
  line.position = 1;
  line.tla = "VER";
  line.team_colour = "3671C6";
  line.grid_position = 1;
  line.interval = "+0.512";
  line.gap = "+1.020";
  line.last_lap = {Kind::Plain, "1:30.100"};
  line.personal_best = {Kind::PersonalFastest, "1:29.900"};
  // Gives 30.000, 31.000 and 32.000, so the three sector times can be told apart and looked up by
  // their text.
  for (int i = 0; i < 3; ++i) line.sectors[i].value = {Kind::Plain, "3" + std::to_string(i) + ".000"};
  line.stints = {Stint{"HARD", 3, true}};
  return line;
}

// The texts of the tower's only row, in drawing order and by the header they stand under: a
// cell's texts begin at or right of its header's left edge and left of the next header's.
struct RowTexts {
  std::vector<DrawnText> all;
  // A header with no text under it gets no key, so asking for its cell throws instead of yielding
  // an empty text.
  std::map<std::string, std::vector<DrawnText>> columns;
  // The `i`th text of the cell under `header`.
  const DrawnText& operator()(const std::string& header, std::size_t i = 0) const { return columns.at(header).at(i); }
};

// Draws a tower of one line and sorts its texts. A helper that returns a value cannot use ASSERT,
// so too few texts are recorded as a failure and an empty row is returned before any header is
// looked up.
RowTexts row_texts(const DriverLine& line) {
  load_fonts();
  Drawn<Message> drawn(timing_tower(std::vector<DriverLine>{line}));
  const auto& texts = drawn.log().texts;
  EXPECT_GE(texts.size(), HEADER.size());
  if (texts.size() < HEADER.size()) return {};
  RowTexts row;
  // The first text drawn belongs to the header, and its height on the page stands for the whole
  // header row: texts with exactly this y are skipped below, the rest belong to the driver.
  const float header_y = texts.front().bounds.y;
  for (const auto& t : texts) {
    if (t.bounds.y == header_y) continue;
    row.all.push_back(t);
    const std::string* under = nullptr;
    // There is no break on a match. A text between "Int" and "Gap" matches Pos, TLA, G/L, Tires
    // and Int in turn, and so ends under Int.
    for (const auto& name : HEADER)
      if (drawn.log().find(name).at(0).bounds.x <= t.bounds.x) under = &name;
    // A text left of the first header is kept in the full list but belongs to no column.
    if (under) row.columns[*under].push_back(t);
  }
  return row;
}

// No list at all and an empty list are different states: the first draws 20 placeholder cards
// without a header, the second the header without cards.
TEST(DashboardTower, PlaceholdersWithoutLinesAndHeaderAloneForAnEmptyList) {
  load_fonts();
  Drawn<Message> none(timing_tower(std::nullopt));
  EXPECT_TRUE(none.log().texts.empty()) << "no header";
  ASSERT_EQ(none.log().quads.size(), 20u);
  // Running sum of the heights so far, which is where the next card has to start. The 1216 below
  // is 1200 plus 8 of padding on both sides.
  float y = 0;
  for (const auto& q : none.log().quads) {
    EXPECT_EQ(q.color, CARD);
    EXPECT_EQ(q.bounds.width, 1216) << "an empty row 1200 wide with padding 8";
    EXPECT_EQ(q.bounds.y, y) << "cards follow without a gap";
    y += q.bounds.height;
  }

  Drawn<Message> empty(timing_tower(std::vector<DriverLine>{}));
  EXPECT_EQ(empty.log().contents(), HEADER);
  EXPECT_TRUE(empty.log().quads.empty());
}

TEST(DashboardTower, RowCellsInColumnOrder) {
  load_fonts();
  const auto texts = row_texts(driver());
  std::vector<std::string> contents;
  for (const auto& t : texts.all) contents.push_back(t.content);
  // Thirteen texts for nine headers: G/L holds an icon and a number, Tires a letter and a lap
  // count, and Sectors three times.
  EXPECT_EQ(contents, (std::vector<std::string>{"1", "VER", icon_text("minus"), "0", "H", "3", "+0.512", "+1.020",
                                                "1:30.100", "1:29.900", "30.000", "31.000", "32.000"}));
  EXPECT_EQ(texts("Pos").weight, gui::Weight::Semibold);
  EXPECT_EQ(texts("TLA").weight, gui::Weight::Bold);
  // The six hex digits of the team colour, "3671C6", read as three bytes.
  EXPECT_EQ(texts("TLA").color, gui::Color::rgb8(0x36, 0x71, 0xC6));
  EXPECT_EQ(texts("Int").weight, gui::Weight::Semibold) << "interval";
  EXPECT_EQ(texts("Int").color, WHITE);
  EXPECT_EQ(texts("Gap").color, GREY) << "gap";
  EXPECT_EQ(texts("Best").color, GREEN) << "a personal best";
}

TEST(DashboardTower, PlacesGainedOrLostSinceTheGrid) {
  load_fonts();
  struct Case {
    std::uint8_t position;
    std::optional<std::uint8_t> grid;
    std::string icon, number;
    gui::Color color;
  };
  // The number is the size of the difference, and the icon and colour carry the direction: from
  // 7th to 3rd is 7 - 3 = 4 places gained, from 3rd to 7th is 4 lost.
  const Case cases[] = {
      {3, 7, icon_text("nav-arrow-up"), "4", GREEN},
      {7, 3, icon_text("nav-arrow-down"), "4", RED},
      {5, 5, icon_text("minus"), "0", GREY},
  };
  for (const auto& c : cases) {
    // Without the cast the 8-bit position would be printed as a character, not as a number.
    SCOPED_TRACE(int(c.position));
    DriverLine line = driver();
    line.position = c.position;
    line.grid_position = c.grid;
    const auto texts = row_texts(line);
    EXPECT_EQ(texts("G/L").content, c.icon);
    EXPECT_EQ(texts("G/L").color, c.color);
    EXPECT_EQ(texts("G/L", 1).content, c.number);
    EXPECT_EQ(texts("G/L", 1).color, c.color);
  }
  // With no grid place there is nothing to subtract from, so a single white dash replaces both the
  // icon and the number.
  DriverLine no_grid = driver();
  no_grid.grid_position.reset();
  const auto texts = row_texts(no_grid);
  EXPECT_EQ(texts("G/L").content, "-");
  EXPECT_EQ(texts("G/L").color, WHITE);
  EXPECT_EQ(texts.columns.at("G/L").size(), 1u) << "nothing but the dash";
}

TEST(DashboardTower, CurrentTyresFromTheLastStint) {
  load_fonts();
  struct Case {
    std::vector<Stint> stints;
    std::string letter, laps;
    gui::Color color;
  };
  // Compound names must match exactly: "soft" in lower case and the unlisted "SUPERSOFT" both give
  // a white question mark but keep their laps. With two stints the last one counts, so HARD 20
  // then SOFT 4 shows S and 4. No stints give a question mark and 0.
  const Case cases[] = {
      {{{"SOFT", 12, false}}, "S", "12", gui::Color::rgb8(0xFF, 0x55, 0x55)},
      {{{"MEDIUM", 1, false}}, "M", "1", gui::Color::rgb8(0xFF, 0xC8, 0x00)},
      {{{"INTERMEDIATE", 2, false}}, "I", "2", gui::Color::rgb8(0x00, 0xFF, 0x00)},
      {{{"WET", 2, false}}, "W", "2", gui::Color::rgb8(0x00, 0x00, 0xFF)},
      {{{"HARD", 20, true}, {"SOFT", 4, false}}, "S", "4", gui::Color::rgb8(0xFF, 0x55, 0x55)},
      {{{"soft", 12, false}}, "?", "12", WHITE},
      {{{"SUPERSOFT", 12, false}}, "?", "12", WHITE},
      {{}, "?", "0", WHITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter + c.laps);
    DriverLine line = driver();
    line.stints = c.stints;
    const auto texts = row_texts(line);
    EXPECT_EQ(texts("Tires").content, c.letter);
    EXPECT_EQ(texts("Tires").color, c.color);
    EXPECT_EQ(texts("Tires").weight, gui::Weight::Bold);
    EXPECT_EQ(texts("Tires", 1).content, c.laps);
    EXPECT_EQ(texts("Tires", 1).color, WHITE);
  }
}

TEST(DashboardTower, MissingValuesAndHighlights) {
  load_fonts();
  DriverLine line = driver();
  // Interval and gap share one placeholder, "- --", but keep their own colours, while a missing
  // lap or sector time reads "-- ---" in grey.
  line.interval.reset();
  line.gap.reset();
  line.last_lap = {Kind::OverallFastest, "1:28.000"};
  line.personal_best = TimingValue::missing();
  line.sectors[1].value = TimingValue::missing();
  line.sectors[2].value = {Kind::PersonalFastest, "29.500"};
  const auto texts = row_texts(line);
  EXPECT_EQ(texts("Int").content, "- --");
  EXPECT_EQ(texts("Int").color, WHITE);
  EXPECT_EQ(texts("Gap").content, "- --");
  EXPECT_EQ(texts("Gap").color, GREY);
  EXPECT_EQ(texts("Last").color, PURPLE);
  EXPECT_EQ(texts("Best").content, "-- ---");
  EXPECT_EQ(texts("Best").color, GREY);
  EXPECT_EQ(texts("Sectors").color, WHITE);
  EXPECT_EQ(texts("Sectors", 1).content, "-- ---");
  EXPECT_EQ(texts("Sectors", 1).color, GREY);
  EXPECT_EQ(texts("Sectors", 2).color, GREEN);
  EXPECT_EQ(texts("Sectors", 2).weight, gui::Weight::Semibold);
}

// A missing or unreadable team colour must not hide the driver's name.
TEST(DashboardTower, NameStaysVisibleWithoutAReadableTeamColour) {
  load_fonts();
  // Absent, with a leading hash, and a colour word: none of them is six bare hex digits, and all
  // three fall back to white.
  for (std::optional<std::string> colour : {std::optional<std::string>{}, std::optional<std::string>{"#3671C6"},
                                            std::optional<std::string>{"blue"}}) {
    DriverLine line = driver();
    line.team_colour = colour;
    const auto texts = row_texts(line);
    EXPECT_EQ(texts("TLA").content, "VER");
    EXPECT_EQ(texts("TLA").color, WHITE) << colour.value_or("(absent)");
  }
}

TEST(DashboardTower, MiniSectorPillsFollowTheSectorTime) {
  load_fonts();
  DriverLine line = driver();
  // Three segments in the first sector and three in the second make the six pills expected below.
  // The third sector has none.
  line.sectors[0].segments = {SegmentStatus::Code2049, SegmentStatus::Code2049, SegmentStatus::Code2064};
  line.sectors[1].segments = {SegmentStatus::Code2048, SegmentStatus::Code2051, SegmentStatus::Other};
  Drawn<Message> drawn(timing_tower(std::vector<DriverLine>{line}));
  std::vector<DrawnQuad> pills;
  // Pills are recognised in the log by their size alone, 6 by 20.
  for (const auto& q : drawn.log().quads)
    if (q.bounds.width == 6 && q.bounds.height == 20) pills.push_back(q);
  ASSERT_EQ(pills.size(), 6u);
  // In drawing order, the first sector's pills before the second's.
  const std::vector<gui::Color> expected = {GREEN,
                                            GREEN,
                                            gui::Color::rgb8(0x4B, 0xA0, 0xFC),
                                            gui::Color::rgb8(0xFE, 0xBC, 0x2E),
                                            PURPLE,
                                            gui::Color::rgb8(0x3A, 0x3A, 0x3A)};
  const auto first_sector = drawn.log().find("30.000").at(0).bounds;
  for (std::size_t i = 0; i < pills.size(); ++i) {
    EXPECT_EQ(pills[i].color, expected[i]) << i;
    EXPECT_EQ(pills[i].radius, 100);
    EXPECT_GE(pills[i].bounds.x, first_sector.x + 45 + 8) << "after the 45-wide time and 8 of space";
  }
  // A pill's own width of 6 plus the gap of 2.
  EXPECT_EQ(pills[1].bounds.x - pills[0].bounds.x, 8) << "2 between pills";
}

// A replay's load prepares the tower that its first ticks show: in a process that has drawn
// no text yet, the window's step that first shows the tower shapes no text and draws no glyph.
TEST(DashboardTower, AReplaysFirstTowerIsPreparedWhileItLoads) {
  using namespace dashboard_test;
  load_fonts();
  // Tests that ran earlier in this process may have drawn the same texts. Without this, their
  // leftovers could hide work that the load failed to prepare.
  gui::raster::forget_text();
  Outside outside;
  // One sector with a time and two empty objects, so the tower has both values and placeholders to
  // draw. The name "PÉR" below adds a letter outside ASCII.
  const json sectors = json::array({json{{"Value", "31.204"}}, json::object(), json::object()});
  outside.frames = {
      frame(Topic::DriverList, json{{"1", {{"Tla", "VER"}, {"TeamColour", "3671C6"}}}, {"44", {{"Tla", "PÉR"}}}}, 0),
      frame(Topic::TimingData,
            json{{"Lines", {{"1", {{"Position", "1"}, {"Sectors", sectors}, {"LastLapTime", {{"Value", "1:31.447"}}}}},
                            {"44", {{"Position", "2"}, {"Sectors", sectors}, {"GapToLeader", "+0.412"}}}}}},
            2),
      frame(Topic::TimingAppData, json{{"Lines", {{"1", {{"GridPos", "3"}}}, {"44", {{"GridPos", "1"}}}}}}, 2.05)};
  gui::Harness<Message> harness({1280, 800}, corvane::theme::app_theme());
  harness.renderer().set_default({}, 16);  // as the program's windows are set
  auto [board, downloading] = dashboard::Dashboard::replay(outside.sources(), "2024/a/b/");
  const auto show = [&] {
    harness.show(dashboard::screen(*board, {}));
    harness.draw();
  };
  show();
  // Runs the download to its end and hands its messages to the board, which must then be running
  // before ticks can bring in the timing lines.
  feed(*board, run(std::move(downloading)).messages);
  ASSERT_TRUE(std::holds_alternative<dashboard::Running>(board->status));
  // Each tick drawn as the window draws it, until one gives the tower its lines.
  for (int i = 0; i < 100 && !board->race_state.lines(); ++i) {
    board->update(replay_tick());
    // The tick that brings the lines is deliberately not drawn, so the tower's first drawing is
    // left for the measured step below.
    if (!board->race_state.lines()) show();
  }
  ASSERT_TRUE(board->race_state.lines());
  // Both counters are read just before the tower is shown. They are equal afterwards only if that
  // step shaped and drew nothing new.
  const std::size_t shaped = harness.renderer().texts_shaped(), glyphs = gui::raster::glyphs_drawn();
  show();
  EXPECT_EQ(harness.renderer().texts_shaped(), shaped);
  EXPECT_EQ(gui::raster::glyphs_drawn(), glyphs);
  // Unchanged counters would prove nothing if the tower had not appeared, so its texts are looked
  // up as well.
  for (const char* shown : {"VER", "PÉR", "1:31.447", "+0.412", "31.204"}) EXPECT_TRUE(harness.find(shown)) << shown;
}

}  // namespace
