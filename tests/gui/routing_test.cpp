/*
 * Checks which widget gets a mouse press and which messages come out of it. Each test shows a
 * small widget tree in a harness of 200 by 100, moves or clicks at chosen points, then takes the
 * messages published so far. Taking them also empties the list, so a later check sees only what
 * came after.
 */
#include <gtest/gtest.h>

#include <string>

#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/mouse_area.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/stack.hpp"

namespace {

using gui::Length;
using gui::Status;
using M = std::string;

// Without padding the button is as large as its space, so the tests can tell from w and h which
// points hit it. An empty message makes a disabled button.
gui::Button<M> button(float w, float h, std::optional<M> message) {
  return gui::Button<M>(gui::Space(w, h)).padding(0).on_press_maybe(std::move(message));
}

TEST(Routing, ButtonPublishesOnReleaseOverIt) {
  struct Case {
    const char* name;
    gui::Point press, release;
    std::optional<M> message;
    Status press_status;
    std::vector<M> published;
  };
  // The button covers x 0 to 100 and y 0 to 40, so the point at x 150 misses it.
  const Case cases[] = {
      {"press and release inside", {10, 10}, {20, 20}, "go", Status::Captured, {"go"}},
      {"released outside", {10, 10}, {150, 10}, "go", Status::Captured, {}},
      {"pressed outside", {150, 10}, {10, 10}, "go", Status::Ignored, {}},
      {"disabled", {10, 10}, {10, 10}, std::nullopt, Status::Ignored, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::Harness<M> h({200, 100});
    h.show(button(100, 40, c.message));
    h.move_to(c.press);
    EXPECT_EQ(h.press(), c.press_status);
    h.move_to(c.release);
    h.release();
    EXPECT_EQ(h.take_messages(), c.published);
  }
}

TEST(Routing, InnerWidgetCapturesBeforeOuter) {
  gui::Harness<M> h({200, 100});
  h.show(gui::MouseArea<M>(gui::Row<M>(gui::elements<M>(button(50, 50, "inner"), gui::Space(50, 50))))
             .on_double_click("outer"));
  // Both presses of a double click on the button go to the button alone.
  h.click({10, 10});
  h.click({10, 10});
  EXPECT_EQ(h.take_messages(), (std::vector<M>{"inner", "inner"}));
  // At x 70 the pointer is over the plain space beside the button, which captures nothing, so both
  // presses reach the outer area.
  h.click({70, 10});
  h.click({70, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"outer"});
}

TEST(Routing, DoubleClickNeedsTwoQuickPressesInOnePlace) {
  gui::Harness<M> h({200, 100});
  h.show(gui::MouseArea<M>(gui::Space(Length::fill(), Length::fill())).on_double_click("double"));
  h.click({10, 10});
  EXPECT_TRUE(h.take_messages().empty());
  // One unit away from the first click still counts as the same place.
  h.click({11, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"double"});
  // A third press starts a new pair; presses far apart are no pair.
  h.click({11, 10});
  h.click({80, 60});
  EXPECT_TRUE(h.take_messages().empty());
}

TEST(Routing, MapTurnsEveryPublishedMessage) {
  gui::Harness<int> h({200, 100});
  gui::Element<M> inner = button(100, 100, "seven");
  // The mapping changes the message type from string to int: "seven" has five letters, so 5
  // arrives.
  h.show(std::move(inner).map([](M m) { return int(m.size()); }));
  h.click({10, 10});
  EXPECT_EQ(h.take_messages(), std::vector<int>{5});
}

TEST(Routing, PointerOnlyOverEnabledButtons) {
  gui::Harness<M> h({200, 100});
  // The disabled button fills x 50 to 100, so the point at x 60 is on it and the one at x 150 is
  // past both.
  h.show(gui::Row<M>(gui::elements<M>(button(50, 50, "on"), button(50, 50, std::nullopt))));
  h.move_to({10, 10});
  EXPECT_EQ(h.interaction(), gui::mouse::Interaction::Pointer);
  h.move_to({60, 10});
  EXPECT_EQ(h.interaction(), gui::mouse::Interaction::None);
  h.move_to({150, 10});
  EXPECT_EQ(h.interaction(), gui::mouse::Interaction::None);
}

}  // namespace
