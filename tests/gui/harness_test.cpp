/*
 * Checks that the harness finds widgets by the text they show or by their key, and presses them as
 * a user would. Each test starts from the same view, shown by the fixture, then looks up boxes,
 * clicks or scrolls, and compares the messages that come out. The expected positions follow from
 * the paddings and fixed heights set in the view, so changing those means changing the numbers in
 * the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"

namespace {

using gui::Length;
using gui::Status;
using M = std::string;

// The padding of 4 on each side is what the first test measures: text at (4, 4) and a face 8 wider
// and 8 taller than the text.
gui::Element<M> button(std::string label, M message) {
  return gui::Button<M>(gui::Text(std::move(label))).on_press(std::move(message)).padding(gui::Padding(4));
}

// Two "Reset" buttons told apart by the heading before the second, a keyed card, and a list 90
// tall scrolled within itself, each row 20 tall and pressable.
gui::Element<M> view() {
  // Twenty rows of 20 need at least 400 units of height, far more than the list's 90, so the later
  // rows are reachable only by scrolling.
  gui::Column<M> rows;
  for (int i = 0; i < 20; ++i)
    rows.add(gui::Button<M>(gui::Text("Row " + std::to_string(i))).on_press("row " + std::to_string(i))
                 .height(Length::fixed(20)));
  return gui::Column<M>(gui::elements<M>(
      gui::Row<M>(gui::elements<M>(button("Save", "save"), button("Reset", "reset delay"))).spacing(10),
      gui::Text("Danger"), button("Reset", "reset all"),
      gui::Element<M>(gui::Container<M>(gui::Space(Length::fixed(50), Length::fixed(30))).padding(5)).key("card"),
      gui::Element<M>(gui::Scrollable<M>(std::move(rows)).height(Length::fixed(90))).key("list")));
}

class Find : public testing::Test {
 protected:
  // Fonts come before show(), since the boxes the tests compare depend on measured text.
  Find() {
    gui_test::load_fonts();
    h.show(view());
  }
  // Taking the messages empties the queue, so each call returns just what its own click sent. The
  // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  std::vector<M> click_text(std::string_view text, std::string_view after = {}) {
    const auto status = h.click_text(text, after);
    EXPECT_EQ(status, std::optional(Status::Captured)) << text;
    return h.take_messages();
  }
  gui::Harness<M> h{{300, 400}};
};

TEST_F(Find, PressesTheWidgetShowingTheTextAndTellsEqualTextsApartByWhatPrecedes) {
  EXPECT_EQ(click_text("Save"), std::vector<M>{"save"});
  EXPECT_EQ(click_text("Reset"), std::vector<M>{"reset delay"});
  EXPECT_EQ(click_text("Reset", "Danger"), std::vector<M>{"reset all"});
  const auto save = h.find("Save"), reset = h.find("Reset");
  ASSERT_TRUE(save && reset);
  EXPECT_EQ(save->bounds.position(), (gui::Point{4, 4})) << "the text's box inside the button's padding";
  ASSERT_TRUE(save->backing);
  EXPECT_EQ(*save->backing, (gui::Rectangle{0, 0, save->bounds.width + 8, save->bounds.height + 8})) << "the button's face";
  EXPECT_GT(reset->bounds.x, save->backing->x + save->backing->width) << "the second button of the row";
  EXPECT_FALSE(h.find("Danger")->backing) << "nothing drawn under the heading";

  EXPECT_EQ(h.click_text("Load"), std::nullopt);
  EXPECT_EQ(h.find("Reset", "Load"), std::nullopt) << "nothing comes after a text not shown";
  EXPECT_EQ(h.find("Danger", "Danger"), std::nullopt) << "after is strictly after";
  // The failed click on "Load" must not have pressed anything; earlier messages were already taken
  // by click_text.
  EXPECT_TRUE(h.take_messages().empty());
}

TEST_F(Find, ATextOutOfSightIsNotShownAndScrollingBringsItWhereItIsPressed) {
  const auto list = h.find_key("list");
  const auto row0 = h.find("Row 0"), row4 = h.find("Row 4");
  ASSERT_TRUE(list && row0 && row4);
  EXPECT_EQ(list->height, 90);
  // Row 4 starts at least 80 down the list, so no more than 10 of its 20 units are in sight; row 5
  // starts at 100 or lower, past the end at 90.
  EXPECT_EQ(row4->bounds.y + row4->bounds.height, list->y + 90) << "cut where the list ends";
  EXPECT_LT(row4->bounds.height, 10);
  EXPECT_FALSE(h.find("Row 5")) << "below the list";
  EXPECT_EQ(click_text("Row 4"), std::vector<M>{"row 4"}) << "pressed in its part in sight";

  // The pointer has to be over the list for the wheel to reach it. A negative amount moves further
  // down the rows.
  h.move_to(row0->bounds.center());
  ASSERT_EQ(h.scroll(-3), Status::Captured);
  const auto row9 = h.find("Row 9");
  ASSERT_TRUE(row9);
  EXPECT_GE(row9->bounds.y, list->y);
  EXPECT_LE(row9->bounds.y + row9->bounds.height, list->y + 90) << "within the list";
  EXPECT_EQ(click_text("Row 9"), std::vector<M>{"row 9"});
  EXPECT_FALSE(h.find("Row 0")) << "scrolled out above";
}

TEST_F(Find, FindsAnElementByItsKey) {
  const auto danger = h.find("Danger");
  const auto card = h.find_key("card");
  ASSERT_TRUE(danger && card);
  // The keyed box includes the padding of 5 on each side: 50 + 10 by 30 + 10.
  EXPECT_EQ(card->size(), (gui::Size{60, 40}));
  EXPECT_GT(card->y, danger->bounds.y);
  EXPECT_EQ(h.find_key("toast"), std::nullopt);
}

}  // namespace
