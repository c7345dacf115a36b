/*
 * Checks how widget state outlives the views that describe it. Each show() hands the harness a
 * newly built view, which is matched against a tree of nodes holding focus, caret, scroll offset
 * and animation; a node that finds its match keeps its state, and otherwise the state starts
 * fresh. The tests send input or frames through the harness and read the outcome from published
 * messages, or from the tree itself. Times for animations are passed in explicitly, so those tests
 * never wait.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/progress_bar.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/sensor.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "gui/widget/transition.hpp"

namespace {

using gui::Length;
using gui::keyboard::Named;
using M = std::string;
using namespace std::chrono_literals;

// Publishes the whole edited text as the message. The caller supplies the value, so an edit lasts
// into the next view only if the caller passes it in again.
gui::Element<M> field(std::string value) {
  return gui::TextInput<M>("", std::move(value)).on_input([](std::string s) { return s; });
}

TEST(Reconcile, StateSurvivesANewViewOfTheSameShape) {
  gui_test::load_fonts();
  gui::Harness<M> h({300, 200});
  h.show(gui::Column<M>(gui::elements<M>(gui::Text("title"), field("ab"))));
  h.click({5, 30});
  h.key(Named::End);
  // A fresh view with other texts: the field keeps focus and caret.
  h.show(gui::Column<M>(gui::elements<M>(gui::Text("other title"), field("ab"))));
  h.type("c");
  // This one text proves both halves: a lost focus would publish nothing, and a caret back at the
  // start would give "cab".
  EXPECT_EQ(h.take_messages(), std::vector<M>{"abc"});
}

// A toast appearing above, then going: the keyed field keeps its focus and caret, and a
// keyed scroll area its offset.
TEST(Reconcile, KeyedChildrenKeepTheirStateWhenSiblingsComeAndGo) {
  gui_test::load_fonts();
  gui::Harness<M> h({300, 200});
  const auto list = [] {
    gui::Column<M> rows;
    // Twenty rows need more than the 100 pixels of height, which leaves something to scroll.
    for (int i = 0; i < 20; ++i) rows.add(gui::Text("row " + std::to_string(i)));
    return gui::Element<M>(gui::Scrollable<M>(std::move(rows)).height(Length::fixed(100)));
  };
  // The field shows the value its edits give, as an application holds it.
  std::string value = "ab";
  const auto view = [&](bool toast) {
    gui::Column<M> column;
    // The toast goes in first and moves both other children down by one place, so matching by
    // position alone would pair the wrong nodes.
    if (toast) column.add(gui::Element<M>(gui::Text("toast")).key("toast"));
    column.add(field(value).key("field"));
    column.add(list().key("list"));
    return column;
  };
  h.show(view(false));
  h.click({5, 10});
  h.key(Named::End);
  // The wheel acts on what lies under the pointer, so the pointer has to be over the list first.
  h.move_to({50, 80});
  h.scroll(-1);
  // The list is the last child with or without the toast, so back() finds it in both views. The
  // downcast relies on that.
  const auto offset = [&] { return h.tree().children.back().state.downcast<gui::scrollable::State>().offset; };
  // A list that never moved would also pass the equality checks below, since a fresh offset is
  // zero too.
  ASSERT_GT(offset(), 0);
  const float scrolled = offset();

  h.show(view(true));
  EXPECT_EQ(offset(), scrolled);
  h.type("c");
  EXPECT_EQ(h.take_messages(), std::vector<M>{"abc"});
  // Stands for the application accepting the edit; the next view must show "abc" for the following
  // key to give "abcd".
  value = "abc";
  h.show(view(false));
  EXPECT_EQ(offset(), scrolled);
  h.type("d");
  EXPECT_EQ(h.take_messages(), std::vector<M>{"abcd"});

  // Unkeyed, the same insertion hands the field's node to the toast.
  const auto unkeyed = [](bool toast) {
    gui::Column<M> column;
    if (toast) column.add(gui::Text("toast"));
    column.add(field("ab"));
    return column;
  };
  h.show(unkeyed(false));
  h.click({5, 10});
  // Child 0 turns from a field into a text, and the field now at child 1 has a node without focus,
  // so the typed letter goes nowhere.
  h.show(unkeyed(true));
  h.type("c");
  EXPECT_TRUE(h.take_messages().empty());
}

TEST(Reconcile, AnotherWidgetKindAtThePlaceStartsFresh) {
  gui_test::load_fonts();
  gui::Harness<M> h({300, 200});
  h.show(gui::Column<M>(gui::elements<M>(field("ab"))));
  h.click({5, 10});
  // The space takes over the field's place and its state is dropped, so the field that returns in
  // the next view is not focused.
  h.show(gui::Column<M>(gui::elements<M>(gui::Space(10, 10))));
  h.show(gui::Column<M>(gui::elements<M>(field("ab"))));
  h.type("c");
  EXPECT_TRUE(h.take_messages().empty());
}

TEST(Reconcile, SurplusNodesGoAndMissingOnesAreMade) {
  gui::Harness<M> h({300, 200});
  h.show(gui::Column<M>(gui::elements<M>(gui::Space(1, 1), gui::Space(1, 1), gui::Space(1, 1))));
  EXPECT_EQ(h.tree().children.size(), 3u);
  h.show(gui::Column<M>(gui::elements<M>(gui::Space(1, 1))));
  EXPECT_EQ(h.tree().children.size(), 1u);
  // The first space matches the node that is left, while the button needs a new one, complete with
  // its own state and a node for its content.
  h.show(gui::Column<M>(gui::elements<M>(gui::Space(1, 1), gui::Button<M>(gui::Space(1, 1)))));
  ASSERT_EQ(h.tree().children.size(), 2u);
  EXPECT_TRUE(h.tree().children[1].state.holds<gui::button::State>());
  EXPECT_EQ(h.tree().children[1].children.size(), 1u);
}

// A column of ten 50-high buttons in a 100-high scrollable.
gui::Element<M> list() {
  gui::Column<M> column;
  // The buttons add up to 500 pixels, so in a height of 100 the offset ends at 400. Each publishes
  // its index, which lets a click tell what has been scrolled under the pointer: at offset 60 a
  // click at 10 hits content height 70, inside button 1 (50 to 100).
  for (int i = 0; i < 10; ++i)
    column.add(gui::Button<M>(gui::Space(Length::fill(), 50)).padding(0).on_press(std::to_string(i)).width(Length::fill()));
  return gui::Scrollable<M>(std::move(column)).width(200).height(100);
}

TEST(Scrollable, WheelMovesTheContentAndStopsAtTheEnds) {
  gui::Harness<M> h({300, 300});
  h.show(list());
  h.move_to({50, 10});
  EXPECT_EQ(h.scroll(-1), gui::Status::Captured);  // one line down: 60 pixels
  h.click({50, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"1"});
  h.move_to({50, 10});
  // Far more than the content allows, so the offset stops at 400; the click at 95 then hits height
  // 495, in button 9.
  h.scroll(-100);
  h.click({50, 95});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"9"});
  h.move_to({50, 10});
  h.scroll(100);
  h.click({50, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"0"});
  // Outside the area the wheel does nothing.
  h.move_to({250, 250});
  EXPECT_EQ(h.scroll(-1), gui::Status::Ignored);
}

TEST(Scrollable, OffsetSurvivesANewViewAndTheScrollerDrags) {
  gui::Harness<M> h({300, 300});
  h.show(list());
  h.move_to({50, 10});
  h.scroll(-1);
  // The new view says nothing about an offset, so the 60 pixels can only come from the tree.
  h.show(list());
  h.click({50, 10});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"1"});
  // Drag the scroller (at the right edge) to the bottom of the rail.
  h.move_to({195, 2});
  EXPECT_EQ(h.press(), gui::Status::Captured);
  // The pointer leaves the 100-high area during the drag; the drag still follows it, and the
  // offset stops at the end of the content.
  h.move_to({195, 400});
  h.release();
  h.click({50, 95});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"9"});
}

TEST(Sensor, ReportsFirstShowOnceItScrollsIntoView) {
  gui::Harness<M> h({300, 300});
  auto view = [] {
    gui::Column<M> column;
    // The sensor lies at 150 to 170, below the 100 visible pixels. One wheel line of 60 shows 60
    // to 160, so half of the sensor comes into view, yet it reports its full height of 20.
    column.add(gui::Space(10, 150));
    column.add(gui::Sensor<M>(gui::Space(10, 20)).on_show([](gui::Size s) { return "shown " + std::to_string(int(s.height)); }));
    return gui::Scrollable<M>(std::move(column)).width(100).height(100);
  };
  h.show(view());
  h.frame(gui::Clock::now());
  EXPECT_TRUE(h.take_messages().empty());
  h.move_to({10, 10});
  h.scroll(-1);
  h.show(view());
  h.frame(gui::Clock::now());
  // A second frame with the sensor still in view must not report it again.
  h.frame(gui::Clock::now());
  EXPECT_EQ(h.take_messages(), std::vector<M>{"shown 20"});
}

TEST(Animation, RetargetingContinuesFromTheShownValue) {
  const auto t0 = gui::Clock::time_point{} + 10s;
  gui::Animation a(0);
  a.duration(400ms).easing(gui::Easing::EaseOutSine);
  a.go(40, t0);
  EXPECT_FLOAT_EQ(a.value(t0), 0);
  EXPECT_NEAR(a.value(t0 + 200ms), 40 * std::sin(3.14159265f / 4), 1e-3);
  const float shown = a.value(t0 + 200ms);
  // Halfway, the sine easing has reached about 28.3 of 40. The new run starts there and takes the
  // full 400 ms again, so it ends at 600 ms, not at 400.
  a.go(60, t0 + 200ms);
  EXPECT_NEAR(a.value(t0 + 200ms), shown, 1e-4);
  EXPECT_TRUE(a.is_animating(t0 + 500ms));
  EXPECT_FLOAT_EQ(a.value(t0 + 600ms), 60);
  EXPECT_FALSE(a.is_animating(t0 + 600ms));
}

TEST(Transition, RebuildsOnFramesAndAsksForFramesOnlyWhileMoving) {
  gui::Harness<M> h({300, 100});
  std::vector<float> seen;
  auto view = [&](float target) {
    // The Animation(0) in each view only gives the starting value for a new node; a node that
    // already exists goes on from its own animation.
    return gui::Transition<M>(target, gui::Animation(0).duration(400ms), gui::Space(0, 0),
                              [&seen](const gui::Animation& a, gui::Clock::time_point now) -> gui::Element<M> {
                                seen.push_back(a.value(now));
                                return gui::ProgressBar(0, 100, a.value(now));
                              });
  };
  const auto t0 = gui::Clock::time_point{} + 10s;
  h.show(view(100));
  EXPECT_TRUE(seen.empty());  // the placeholder until the first frame
  // The run starts with this frame, not with show(): the value is 0 here and 50 after another 200
  // ms.
  h.frame(t0);
  EXPECT_TRUE(h.take_redraw_request());
  h.frame(t0 + 200ms);
  EXPECT_TRUE(h.take_redraw_request());
  h.frame(t0 + 400ms);
  EXPECT_FALSE(h.take_redraw_request());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_FLOAT_EQ(seen[0], 0);
  EXPECT_FLOAT_EQ(seen[1], 50);
  EXPECT_FLOAT_EQ(seen.back(), 100);
  // The animation lives in the tree: a new view with a new target starts from 100.
  h.show(view(50));
  // The move to 50 likewise begins at this frame, still at 100; 200 ms later half of the way is
  // done, which gives 75.
  h.frame(t0 + 600ms);
  EXPECT_FLOAT_EQ(seen.back(), 100);
  h.frame(t0 + 800ms);
  EXPECT_FLOAT_EQ(seen.back(), 75);
}

}  // namespace
