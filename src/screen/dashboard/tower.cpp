/*
 * Turns driver lines into widgets. One column table drives both the header and the cards: an entry
 * pairs a header and a width with a plain function that builds the cell, so a column is added,
 * moved or resized in one place. The cell functions share small helpers for unwrapped text,
 * fixed-height boxes and coloured times, and keep no state between calls. The same tree serves two
 * uses: it is shown as the tower, or laid out ahead of time only to fill a shaper whose results
 * are handed over.
 */
#include "src/screen/dashboard/tower.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/raster.hpp"
#include "gui/user_interface.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/screen/dashboard/pills.hpp"
#include "src/theme.hpp"

namespace corvane::screen::dashboard {

namespace {

using data::race_state::DriverLine;
using data::race_state::SectorTiming;
using data::race_state::TimingValue;
using El = gui::Element<ViewMessage>;

// The header row and the driver rows both use this gap; giving them different ones would shift the
// headers against their cells, further with each column.
constexpr float CELL_SPACING = 16;
constexpr float BOX_HEIGHT = 23;
constexpr std::size_t PLACEHOLDER_ROWS = 20;

// A cell's text: one line; what runs past the cell is cut in the gap after it.
gui::Text text(std::string content, float width) {
  gui::Text t(std::move(content));
  t.width(width).wrapping(gui::Wrapping::None);
  return t;
}

// A row in a fixed box without a background, its content centred vertically: the G/L, Tires
// and Sectors cells. The row is the box itself, with no container around it.
El boxed(gui::Row<ViewMessage> row, gui::Length width) {
  return std::move(row).width(width).height(BOX_HEIGHT).align_y(gui::Alignment::Center);
}

struct Compound {
  const char* letter;
  gui::Color color;
};

// The letter and fixed colour of the current tyres; "?" in white for any other text.
Compound compound(const std::optional<data::race_state::Stint>& stint) {
  // Names are compared exactly, upper case included. The letters are string literals, so the
  // pointer in a returned copy stays valid.
  static constexpr std::array<std::pair<std::string_view, Compound>, 5> known{{
      {"SOFT", {"S", gui::Color::rgb8(0xFF, 0x55, 0x55)}},
      {"MEDIUM", {"M", gui::Color::rgb8(0xFF, 0xC8, 0x00)}},
      {"HARD", {"H", gui::Color::rgb8(0xFF, 0xFF, 0xFF)}},
      {"INTERMEDIATE", {"I", gui::Color::rgb8(0x00, 0xFF, 0x00)}},
      {"WET", {"W", gui::Color::rgb8(0x00, 0x00, 0xFF)}},
  }};
  // A driver without a stint falls through to the same "?" as an unknown compound.
  if (stint)
    for (const auto& [name, c] : known)
      if (stint->compound == name) return c;
  return {"?", gui::white};
}

// Compares the grid position with the current one. From 5th to 2nd the change is 5 - 2 = 3: an up
// arrow and "3". From 2nd to 5th it is -3: a down arrow and again "3", since the icon carries the
// sign. Without a grid position there is nothing to compare, and the cell is a dash.
El gained_or_lost(const DriverLine& line, float width) {
  if (!line.grid_position) return text("-", width);
  const int change = int(*line.grid_position) - int(line.position);
  const gui::Color color = theme::position_change_color(line.position, *line.grid_position);
  gui::Text icon = font::icon(change > 0 ? "nav-arrow-up" : change < 0 ? "nav-arrow-down" : "minus");
  icon.color(color);
  gui::Text number(std::to_string(std::abs(change)));
  number.color(color);
  return boxed(gui::Row<ViewMessage>(gui::elements<ViewMessage>(std::move(icon), std::move(number))).spacing(4), width);
}

// The last stint in the list counts as the current one. With no stints the cell still has both
// parts, "?" and 0 laps.
El tyres(const DriverLine& line, float width) {
  const std::optional<data::race_state::Stint> last =
      line.stints.empty() ? std::nullopt : std::optional(line.stints.back());
  const Compound c = compound(last);
  gui::Text letter(c.letter);
  letter.font(font::BOLD.get()).color(c.color);
  gui::Text laps(std::to_string(last ? last->total_laps : 0));
  return boxed(gui::Row<ViewMessage>(gui::elements<ViewMessage>(std::move(letter), std::move(laps))).spacing(4), width);
}

gui::Text timing(const TimingValue& value, float width) {
  gui::Text t = text(std::string(value.text()), width);
  t.color(theme::status_text(value.kind));
  return t;
}

std::vector<gui::Color> segment_colours(const std::vector<data::race_state::SegmentStatus>& segments) {
  std::vector<gui::Color> colours;
  colours.reserve(segments.size());
  for (auto status : segments) colours.push_back(theme::segment_color(status));
  return colours;
}

// The fixed width of the time keeps the pills at the same offset whatever the length of the time,
// so they line up from card to card.
El sector(const SectorTiming& sector) {
  gui::Text time = timing(sector.value, 45);
  time.font(font::SEMIBOLD.get());
  return gui::Row<ViewMessage>(gui::elements<ViewMessage>(std::move(time), Pills(segment_colours(sector.segments))))
      .spacing(8)
      .align_y(gui::Alignment::Center);
}

El pos_cell(const DriverLine& line, float width) {
  gui::Text pos = text(std::to_string(line.position), width);
  pos.font(font::SEMIBOLD.get());
  return pos;
}

El tla_cell(const DriverLine& line, float width) {
  gui::Text tla = text(line.tla, width);
  tla.font(font::BOLD.get()).color(theme::hex_color(line.team_colour.value_or("")));
  return tla;
}

// A missing interval shows dashes in the same width, so the cells after it do not move.
El interval_cell(const DriverLine& line, float width) {
  gui::Text interval = text(line.interval.value_or("- --"), width);
  interval.font(font::SEMIBOLD.get());
  return interval;
}

El gap_cell(const DriverLine& line, float width) {
  gui::Text gap = text(line.gap.value_or("- --"), width);
  gap.style(theme::muted_text);
  return gap;
}

El last_cell(const DriverLine& line, float width) {
  gui::Text last = timing(line.last_lap, width);
  last.font(font::SEMIBOLD.get());
  return last;
}

El best_cell(const DriverLine& line, float width) { return timing(line.personal_best, width); }

// The sectors take the width of their content; the column's width is the header's alone.
El sectors_cell(const DriverLine& line, float) {
  gui::Row<ViewMessage> sectors;
  for (const auto& s : line.sectors) sectors.add(sector(s));
  return boxed(std::move(sectors).spacing(16), gui::Length::shrink());
}

// The tower's columns in order: the header, its width, and a driver's cell at that width.
struct Column {
  std::string_view header;
  float width;
  // A plain function pointer, so a cell function can capture nothing and must have this exact
  // signature, even one that ignores the width as `sectors_cell` does.
  El (*cell)(const DriverLine&, float width);
};
// The order here is the order on screen. The array's size is written out and must grow with a new
// column. The widths add up to 475, and the eight gaps of 16 add 128, so the header's cells span
// 603 before padding.
constexpr std::array<Column, 9> COLUMNS{{{"Pos", 15, pos_cell},
                                          {"TLA", 30, tla_cell},
                                          {"G/L", 30, gained_or_lost},
                                          {"Tires", 30, tyres},
                                          {"Int", 55, interval_cell},
                                          {"Gap", 55, gap_cell},
                                          {"Last", 55, last_cell},
                                          {"Best", 55, best_cell},
                                          {"Sectors", 150, sectors_cell}}};

El driver_row(const DriverLine& line) {
  gui::Row<ViewMessage> row;
  for (const auto& c : COLUMNS) row.add(c.cell(line, c.width));
  return gui::Container<ViewMessage>(std::move(row).spacing(CELL_SPACING).align_y(gui::Alignment::Center))
      .padding(gui::Padding(6, 12))
      .style(theme::card);
}

El header_row() {
  gui::Row<ViewMessage> row;
  for (const auto& c : COLUMNS) row.add(text(std::string(c.header), c.width));
  return std::move(row).spacing(CELL_SPACING).padding(5);
}

}  // namespace

// No value and an empty list differ: without a value there are placeholder cards and no header,
// while an empty list gives the header with no cards below it.
gui::Element<ViewMessage> timing_tower(const std::optional<std::vector<DriverLine>>& lines) {
  if (!lines) {
    gui::Column<ViewMessage> placeholders;
    for (std::size_t i = 0; i < PLACEHOLDER_ROWS; ++i)
      placeholders.add(gui::Container<ViewMessage>(gui::Row<ViewMessage>().width(1200)).padding(8).style(theme::card));
    return placeholders;
  }
  gui::Column<ViewMessage> cards;
  for (const auto& line : *lines) cards.add(driver_row(line));
  // The cards sit in a column of their own so that their spacing of 5 applies between cards and
  // not between the header and the first card.
  return gui::Column<ViewMessage>(gui::elements<ViewMessage>(header_row(), std::move(cards).spacing(5)));
}

void prepare_tower(const std::vector<DriverLine>& lines) {
  // The program stores its fonts at start-up, all at once.
  if (!font::BOLD.stored()) return;
  // A text's shaping and glyphs do not depend on the room it gets.
  constexpr gui::Size room{1280, 800};
  gui::raster::Shaper shaper;
  // Building the interface is done for its effect on the shaper; the interface itself is dropped
  // at the end. Going through `timing_tower` gives the same texts, fonts and sizes that a window
  // showing these lines will ask for.
  gui::UserInterface<ViewMessage> laid_out(timing_tower(lines), room, shaper);
  std::move(shaper).hand_over();
}

}  // namespace corvane::screen::dashboard
