#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"

namespace {

using M = std::string;

constexpr gui::Color cell_colour = gui::Color::rgb8(0x1E, 0x1E, 0x1E);

// Three rows of cells; `changed` names the cell whose text differs, `middle` the middle
// cell's background.
gui::Element<M> grid(int changed, const std::string& text, gui::Color middle = cell_colour) {
  gui::Column<M> rows;
  for (int r = 0; r < 3; ++r) {
    gui::Row<M> row;
    for (int c = 0; c < 3; ++c) {
      gui::Text t(r * 3 + c == changed ? text : "cell " + std::to_string(r * 3 + c));
      const gui::Color back = r * 3 + c == 4 ? middle : cell_colour;
      row.add(gui::Container<M>(std::move(t)).width(gui::Length::fixed(90)).padding(gui::Padding(4)).style([back](const gui::Theme&) {
        gui::container::Style s;
        s.background = gui::Background{back};
        s.border.radius = 4;
        return s;
      }));
    }
    rows.add(std::move(row).spacing(6));
  }
  return std::move(rows).spacing(6).padding(gui::Padding(10));
}

// Whether the picture drawn is the one a full draw gives.
bool matches_a_full_draw(gui::Harness<M>& h) {
  const auto drawn = h.renderer().png();
  h.invalidate();
  h.draw();
  return h.renderer().png() == drawn;
}

TEST(Paint, OnlyTheChangedAreaIsDrawnAgainAndThePictureMatchesAFullDraw) {
  gui_test::load_fonts();
  for (float scale : {1.0f, 2.0f}) {
    gui::Harness<M> h({320, 140}, {}, scale);
    h.show(grid(-1, ""));
    ASSERT_EQ(h.draw().size(), 1u) << "the first frame is drawn whole";
    h.show(grid(-1, ""));
    EXPECT_TRUE(h.draw().empty()) << "the same view draws nothing";

    h.show(grid(4, "changed"));
    const auto areas = h.draw();
    ASSERT_FALSE(areas.empty());
    // The middle cell (x 106..196, y 37..64 or so) and nothing of the cells beside it.
    for (const gui::Rectangle& a : areas) {
      EXPECT_TRUE(a.intersects({110, 40, 80, 20})) << a.x << " " << a.y << " " << a.width << " " << a.height;
      EXPECT_FALSE(a.intersects({10, 10, 90, 20})) << "first cell";
      EXPECT_LT(a.width * a.height, 140 * 60);
    }
    EXPECT_TRUE(matches_a_full_draw(h)) << scale;
  }
}

// A text that stayed the same over frames is carried from frame to frame; where a change
// under it is repainted, it must still be drawn as it was.
TEST(Paint, AnUnchangedTextIsDrawnAgainOverItsChangedBackground) {
  gui_test::load_fonts();
  gui::Harness<M> h({320, 140}, {}, 1);
  for (int frame = 0; frame < 3; ++frame) {
    h.show(grid(-1, ""));
    h.draw();
  }
  h.show(grid(-1, "", gui::Color::rgb8(0x40, 0x10, 0x10)));
  ASSERT_FALSE(h.draw().empty());
  EXPECT_TRUE(matches_a_full_draw(h));
}

// A frame with more drawings than the last is drawn again where the two differ, and not
// over the rows that stayed as they were.
TEST(Paint, AFrameWithMoreDrawingsIsDrawnAgainOnlyWhereItDiffers) {
  gui_test::load_fonts();
  const auto rows = [](int middle_cells) {
    gui::Column<M> column;
    for (int r = 0; r < 3; ++r) {
      gui::Row<M> row;
      for (int c = 0; c < (r == 1 ? middle_cells : 3); ++c)
        row.add(gui::Container<M>(gui::Text("cell " + std::to_string(r * 10 + c))).width(gui::Length::fixed(90)).height(gui::Length::fixed(24)));
      column.add(std::move(row).spacing(6));
    }
    return std::move(column).spacing(6).padding(gui::Padding(10));
  };
  gui::Harness<M> h({320, 140}, {}, 1);
  h.show(rows(1));
  h.draw();
  h.show(rows(3));
  const auto areas = h.draw();
  ASSERT_FALSE(areas.empty());
  for (const gui::Rectangle& a : areas) {
    EXPECT_TRUE(a.intersects({110, 40, 190, 24})) << a.x << " " << a.y << " " << a.width << " " << a.height;
    EXPECT_FALSE(a.intersects({10, 10, 300, 20})) << "first row";
    EXPECT_FALSE(a.intersects({10, 75, 300, 20})) << "last row";
  }
  EXPECT_TRUE(matches_a_full_draw(h));
}

// A frame whose changes add up to more than the window (every cell but those of the last
// column, its text and its colour, as when a new screen replaces the last one) is drawn
// whole, as one area, with the picture of a full draw.
TEST(Paint, AFrameThatChangesMoreThanTheWindowIsDrawnWhole) {
  gui_test::load_fonts();
  const auto cells = [](const std::string& word, gui::Color back) {
    gui::Column<M> column;
    for (int r = 0; r < 5; ++r) {
      gui::Row<M> row;
      for (int c = 0; c < 3; ++c) {
        const bool kept = c == 2;
        const gui::Color colour = kept ? cell_colour : back;
        row.add(gui::Container<M>(gui::Text((kept ? std::string("cell ") : word) + std::to_string(r * 3 + c)))
                    .width(gui::Length::fixed(100))
                    .height(gui::Length::fixed(26))
                    .style([colour](const gui::Theme&) {
                      gui::container::Style s;
                      s.background = gui::Background{colour};
                      return s;
                    }));
      }
      column.add(std::move(row).spacing(4));
    }
    return std::move(column).spacing(2).padding(gui::Padding(2));
  };
  gui::Harness<M> h({310, 140}, {}, 1);
  h.show(cells("cell ", cell_colour));
  h.draw();
  h.show(cells("row ", gui::Color::rgb8(0x30, 0x20, 0x20)));
  const auto areas = h.draw();
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas.front(), (gui::Rectangle{0, 0, 310, 140}));
  EXPECT_TRUE(matches_a_full_draw(h));
}

// A frame of many small changes apart from one another (every other cell of a long table)
// is drawn again through a few areas that cover every change, with the picture of a full draw.
TEST(Paint, ManySmallChangesAreDrawnThroughAFewAreas) {
  gui_test::load_fonts();
  const auto table = [](int frame) {
    gui::Column<M> column;
    for (int r = 0; r < 40; ++r) {
      gui::Row<M> row;
      for (int c = 0; c < 8; ++c) {
        const bool changes = (r + c) % 2 == 0;
        row.add(gui::Container<M>(gui::Text(std::to_string(changes ? frame * 1000 + r * 8 + c : r * 8 + c)))
                    .width(gui::Length::fixed(36))
                    .height(gui::Length::fixed(14)));
      }
      column.add(std::move(row).spacing(3));
    }
    return std::move(column).spacing(1);
  };
  gui::Harness<M> h({320, 620}, {}, 1);
  h.show(table(1));
  h.draw();
  h.show(table(2));
  const auto areas = h.draw();
  ASSERT_FALSE(areas.empty());
  EXPECT_LE(areas.size(), 16u);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 8; ++c) {
      if ((r + c) % 2 != 0) continue;
      const gui::Point cell{float(c) * 39 + 6, float(r) * 15 + 7};
      EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const gui::Rectangle& a) { return a.contains(cell); }))
          << "row " << r << ", column " << c;
    }
  EXPECT_TRUE(matches_a_full_draw(h));
}

}  // namespace

