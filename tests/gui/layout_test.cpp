#include <gtest/gtest.h>

#include <string>

#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/space.hpp"

namespace {

using gui::Alignment;
using gui::Length;
using gui::Rectangle;
using M = std::string;

gui::Space box(Length w, Length h) { return gui::Space(w, h); }

Rectangle child(const gui::Harness<M>& h, std::initializer_list<std::size_t> path) {
  gui::Layout l = h.layout();
  for (auto i : path) l = l.child(i);
  return l.bounds();
}

void expect_rect(Rectangle actual, Rectangle expected) {
  EXPECT_NEAR(actual.x, expected.x, 0.01);
  EXPECT_NEAR(actual.y, expected.y, 0.01);
  EXPECT_NEAR(actual.width, expected.width, 0.01);
  EXPECT_NEAR(actual.height, expected.height, 0.01);
}

TEST(Layout, RowSharesRemainingSpaceEquallyAmongFillingChildren) {
  struct Case {
    const char* name;
    float spacing;
    std::vector<Rectangle> expected;
  };
  const Case cases[] = {
      {"no spacing", 0, {{0, 0, 50, 20}, {50, 0, 125, 20}, {175, 0, 125, 20}, {300, 0, 0, 10}}},
      {"spacing 10", 10, {{0, 0, 50, 20}, {60, 0, 110, 20}, {180, 0, 110, 20}, {300, 0, 0, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::Harness<M> h({300, 100});
    auto row = gui::Row<M>(gui::elements<M>(box(50, 20), box(Length::fill(), 20), box(Length::fill(), 20),
                                            box(Length::shrink(), 10)))
                   .spacing(c.spacing);
    h.show(std::move(row));
    // A row holding a filling child fills the width; its height is its tallest child's.
    expect_rect(child(h, {}), {0, 0, 300, 20});
    for (std::size_t i = 0; i < c.expected.size(); ++i) expect_rect(child(h, {i}), c.expected[i]);
  }
}

TEST(Layout, ColumnPaddingAlignmentAndFractionalSpacing) {
  gui::Harness<M> h({200, 400});
  h.show(gui::Column<M>(gui::elements<M>(box(40, 10), box(100, 10), box(Length::fill(), 5)))
             .padding({4, 8, 6, 2})
             .spacing(2.5f)
             .width(Length::shrink())
             .align_x(Alignment::Center));
  // Set to shrink, it takes the widest fixed child plus padding; the filling child gets that width.
  expect_rect(child(h, {}), {0, 0, 110, 4 + 10 + 2.5f + 10 + 2.5f + 5 + 6});
  expect_rect(child(h, {0}), {2 + 30, 4, 40, 10});
  expect_rect(child(h, {1}), {2, 16.5f, 100, 10});
  expect_rect(child(h, {2}), {2, 29, 100, 5});
}

TEST(Layout, ContainerAlignsItsPaddedContent) {
  struct Case {
    const char* name;
    Alignment x, y;
    Rectangle expected;
  };
  const Case cases[] = {
      {"start", Alignment::Start, Alignment::Start, {10, 10, 30, 20}},
      {"center", Alignment::Center, Alignment::Center, {10 + 65, 10 + 35, 30, 20}},
      {"end", Alignment::End, Alignment::End, {10 + 130, 10 + 70, 30, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::Harness<M> h({400, 300});
    h.show(gui::Container<M>(box(30, 20))
               .width(Length::fixed(180))
               .height(Length::fixed(110))
               .padding(10)
               .align_x(c.x)
               .align_y(c.y));
    expect_rect(child(h, {}), {0, 0, 180, 110});
    expect_rect(child(h, {0}), c.expected);
  }
}

TEST(Layout, FillingChildMakesTheColumnFill) {
  gui::Harness<M> h({200, 400});
  h.show(gui::Column<M>(gui::elements<M>(box(40, 10), box(Length::fill(), 5))).padding(5));
  expect_rect(child(h, {}), {0, 0, 200, 25});
  expect_rect(child(h, {1}), {5, 15, 190, 5});
}

// A fixed size is kept where the room is smaller: the window clips it, nothing squeezes it;
// parents that take their size from their content hold it whole, and what follows it moves on.
TEST(Layout, FixedSizeIsNeverSqueezed) {
  gui::Harness<M> h({100, 50});
  h.show(box(500, 500));
  expect_rect(child(h, {}), {0, 0, 500, 500});

  gui::Harness<M> row({1024, 668});
  const auto card = [](float w) { return gui::Container<M>(box(w, 10)).padding(8); };
  row.show(gui::Row<M>(gui::elements<M>(card(1200), gui::Column<M>(gui::elements<M>(card(500), box(20, 5)))))
               .spacing(10));
  expect_rect(child(row, {0}), {0, 0, 1216, 26});
  expect_rect(child(row, {0, 0}), {8, 8, 1200, 10});
  expect_rect(child(row, {1}), {1226, 0, 516, 31});
  expect_rect(child(row, {1, 0, 0}), {1234, 8, 500, 10});
  // A clipping container is the one parent that keeps to its room and cuts its content.
  gui::Harness<M> clipped({300, 50});
  clipped.show(gui::Container<M>(box(500, 10)).clip(true));
  expect_rect(child(clipped, {}), {0, 0, 300, 10});
  expect_rect(child(clipped, {0}), {0, 0, 500, 10});
}

// A fitting child takes its room after its shrinking and fixed siblings, so what it cannot
// fit never pushes them out of their place; filling ones share what it leaves.
TEST(Layout, FitYieldsToItsSiblings) {
  struct Case {
    const char* name;
    float window, fit_width;
    std::vector<Rectangle> expected;  // the fitting box, the space, the shrinking one
  };
  const Case cases[] = {
      {"room for all", 400, 100, {{0, 0, 100, 10}, {100, 0, 150, 5}, {250, 0, 150, 20}}},
      {"too little", 300, 400, {{0, 0, 150, 10}, {150, 0, 0, 5}, {150, 0, 150, 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::Harness<M> h({c.window, 100});
    // The fitting child is a clipped container around a wide box of shrinking width.
    auto fitting = gui::Container<M>(box(c.fit_width, 10)).width(Length::fit()).clip(true);
    h.show(gui::Row<M>(gui::elements<M>(std::move(fitting), box(Length::fill(), 5), box(150, 20))));
    for (std::size_t i = 0; i < c.expected.size(); ++i) expect_rect(child(h, {i}), c.expected[i]);
  }
  // Fit passes up like fill: a row around a fitting child yields as that child does.
  auto inner = gui::Row<M>(gui::elements<M>(gui::Container<M>(box(400, 10)).width(Length::fit()).clip(true)));
  EXPECT_EQ(inner.size().width, Length::fit());
}

}  // namespace
