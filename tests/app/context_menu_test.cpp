/*
 * Tests two wrapping widgets: a context menu that opens from a base element, and a decorator that
 * adds hooks and state to an inner element. Most menu tests share a Window, where a large button
 * lies under the opened menu. The message a click makes therefore tells who got it: an entry sends
 * its own name, the button sends "below". The menu's status is not visible in messages, so an
 * operation reads it from the widget state. One test skips the harness's event path and calls the
 * menu's layout and update directly.
 */
#include <gtest/gtest.h>

#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "probe.hpp"
#include "src/theme.hpp"
#include "src/widget/context_menu.hpp"
#include "src/widget/decorate.hpp"
#include "support.hpp"

namespace {

using app_test::M;
using gui::Status;
namespace context_menu = corvane::widget::context_menu;
using Menu = corvane::widget::ContextMenu<M, std::string>;
using MenuStatus = context_menu::State::Status;

// Builds one row for the menu, which chooses the width. The name is both the label and the
// message, so tests can tell which row was pressed.
gui::Element<M> entry(const std::string& name, gui::Length width) {
  gui::Text label(name);
  return gui::Button<M>(std::move(label)).width(width).on_press(name).style(corvane::theme::plain_button);
}

// The menu's size as the overlay lays it out: the shrinking panel plus one.
gui::Size menu_size(const std::vector<std::string>& entries) {
  // Far larger than the panel, so that the entries take their natural width.
  gui::Harness<M> h({1000, 1000});
  h.show(Menu::panel(entries, gui::Length::shrink(), entry));
  const gui::Size s = h.node().size();
  return {s.width + 1, s.height + 1};
}

// Reads the status of the first menu of a window.
class ReadStatus final : public gui::Operation {
 public:
  void custom(gui::CustomState state, const std::string*, const gui::Rectangle&) override {
    // State of another type gives null and is passed over; once a status is set, later menus are
    // ignored.
    if (auto* s = state.as<context_menu::State>(); s && !status) status = s->status;
  }
  std::optional<MenuStatus> status;
};

// A 100 by 30 base at (left, 10) whose menu opens on the left button below its bottom-right
// corner, toggles and shows the hand pointer, above a button filling the rest.
struct Window {
  gui::Harness<M> h{{400, 300}};
  std::vector<std::string> entries;
  float left;
  explicit Window(std::vector<std::string> e = {"Exit Dashboard"}, float left_ = 10) : entries(std::move(e)), left(left_) {
    // Fonts come before the first show, whose layout has to measure the entry labels.
    app_test::load_fonts();
    show();
  }
  void show() {
    auto menu = Menu(entries, gui::Space(100, 30), entry)
                    .button(gui::mouse::Button::left())
                    .anchor(context_menu::Anchor::BottomRight)
                    .toggle(true)
                    .interaction(gui::mouse::Interaction::Pointer);
    // The padding puts the base at x from left to left + 100 and y from 10 to 40. With left = 10
    // the menu's corner is (110, 40), so an open menu lies over the button below.
    h.show(gui::Column<M>(gui::elements<M>(
        gui::Container<M>(std::move(menu)).padding(gui::Padding(10, 0, 0, left)),
        gui::Button<M>(gui::Space(gui::Length::fill(), gui::Length::fill())).padding(0).on_press("below"))));
  }
  MenuStatus status() {
    ReadStatus op;
    h.operate(op);
    // Needs a menu in the shown view, since an empty status would be dereferenced.
    return *op.status;
  }
};

TEST(ContextMenu, ToggleOpensBelowTheBaseAndClosesAgain) {
  Window w;
  EXPECT_EQ(w.h.click({20, 20}), Status::Captured);
  EXPECT_EQ(w.status(), MenuStatus::Toggled);
  EXPECT_EQ(w.h.take_redraw_request().has_value(), true);
  // The menu's top-left corner is the base's bottom-right corner (110, 40).
  w.h.click({110 + 10, 40 + 10});
  EXPECT_EQ(w.h.take_messages(), std::vector<M>{"Exit Dashboard"});
  // Pressing an entry sends its message but leaves the menu open.
  EXPECT_EQ(w.status(), MenuStatus::Toggled);
  EXPECT_EQ(w.h.click({20, 20}), Status::Captured);
  EXPECT_EQ(w.status(), MenuStatus::Closed);
  // The same point that hit the entry before now reaches the button, which shows that the menu is
  // really gone.
  w.h.click({110 + 10, 40 + 10});
  EXPECT_EQ(w.h.take_messages(), std::vector<M>{"below"});
}

TEST(ContextMenu, APressOutsideClosesTheMenuAndReachesWhatLiesBelow) {
  Window w;
  w.h.click({20, 20});
  // One click does both: it closes the menu and still presses the button under it.
  w.h.click({300, 250});
  EXPECT_EQ(w.h.take_messages(), std::vector<M>{"below"});
  EXPECT_EQ(w.status(), MenuStatus::Closed);
}

TEST(ContextMenu, AnotherButtonOnTheBaseClosesWithoutCapturing) {
  Window w;
  w.h.click({20, 20});
  // A press carries no position of its own, so the cursor is first put on the base.
  w.h.move_to({20, 20});
  EXPECT_EQ(w.h.press(gui::mouse::Button::right()), Status::Ignored);
  EXPECT_EQ(w.status(), MenuStatus::Closed);
}

TEST(ContextMenu, EntriesShareTheWidestWidth) {
  const std::vector<std::string> entries{"A", "A much longer entry"};
  Window w(entries);
  // The longer entry sets this width. Were the row "A" only as wide as its label, the click below
  // would miss it.
  const gui::Size s = menu_size(entries);
  w.h.click({20, 20});
  // Near the right edge of the first row, far beyond the short label.
  w.h.click({110 + s.width - 8, 40 + 8});
  EXPECT_EQ(w.h.take_messages(), std::vector<M>{"A"});
}

TEST(ContextMenu, StaysFiveFromTheWindowEdges) {
  // The base ends at the window's right edge: the menu moves left to end at 395.
  Window w({"Exit Dashboard"}, 300);
  const gui::Size s = menu_size(w.entries);
  // The base spans x from 300 to 400 here, so this still hits it.
  w.h.click({350, 20});
  // Unmoved, the menu would start at x = 400, outside the window. Ending at 395 it starts at 395
  // less its width, and the click lands 8 inside that edge.
  w.h.click({395 - s.width + 8, 40 + 8});
  EXPECT_EQ(w.h.take_messages(), std::vector<M>{"Exit Dashboard"});
}

TEST(ContextMenu, WithoutEntriesNothingShowsThoughTheStatusChanges) {
  Window w(std::vector<std::string>{});
  w.h.click({20, 20});
  EXPECT_EQ(w.status(), MenuStatus::Toggled);
  // With no menu overlay to close it first, the widget itself closes and keeps the press.
  EXPECT_EQ(w.h.click({120, 50}), Status::Captured);
  EXPECT_EQ(w.status(), MenuStatus::Closed);
  // The point (120, 50) is over the large button, so a press that was not captured would have sent
  // "below".
  EXPECT_TRUE(w.h.take_messages().empty());
}

TEST(ContextMenu, CloseReportsWhetherAMenuWasOpen) {
  Window w;
  w.h.click({20, 20});
  auto close = context_menu::close();
  w.h.operate(close);
  EXPECT_TRUE(close.finish());
  EXPECT_EQ(w.status(), MenuStatus::Closed);
  // A second, fresh operation finds the menu already closed and reports false.
  auto again = context_menu::close();
  w.h.operate(again);
  EXPECT_FALSE(again.finish());
}

TEST(ContextMenu, MovingAnOpenMenuRequestsARedraw) {
  app_test::load_fonts();
  gui::Harness<M> h({400, 300});
  Menu menu = Menu({"Exit Dashboard"}, gui::Space(200, 100), entry).button(gui::mouse::Button::right());
  // The widget is driven by hand, so a press reaches it even while its menu is open, with no
  // overlay in between. State and layout have to exist before update is called.
  gui::Tree tree = gui::Tree::of(menu);
  const gui::Node node = menu.layout(tree, h.renderer(), gui::Limits{{0, 0}, {400, 300}});
  gui::MemoryClipboard clipboard;
  const gui::Event press = gui::mouse::Event{gui::mouse::ButtonPressed{gui::mouse::Button::right()}};
  for (gui::Point at : {gui::Point{10, 10}, gui::Point{50, 60}}) {
    std::vector<M> out;
    // A new shell for each press, so that the capture and the redraw request belong to that press
    // alone.
    gui::Shell<M> shell(out, clipboard);
    menu.update(tree, press, gui::Layout(node), gui::Cursor::at(at), h.renderer(), shell, {0, 0, 400, 300});
    EXPECT_TRUE(shell.is_event_captured());
    EXPECT_TRUE(shell.redraw_request().has_value());
    // The menu sits 5 right of and below the cursor: (10, 10) gives (15, 15), then the second
    // press moves it to (55, 65).
    EXPECT_EQ(tree.state.downcast<context_menu::State>().position, (at + gui::Vector{5, 5}));
  }
}

TEST(Decorate, WithoutHooksBehavesLikeItsInnerElement) {
  auto inner = [] { return gui::Button<M>(gui::Space(50, 20)).on_press("pressed"); };
  gui::Harness<M> bare({200, 100}), wrapped({200, 100});
  bare.show(inner());
  wrapped.show(corvane::widget::Decorate<M>(inner()));
  EXPECT_EQ(wrapped.node().bounds, bare.node().bounds);
  wrapped.move_to({10, 10});
  EXPECT_EQ(wrapped.interaction(), gui::mouse::Interaction::Pointer);
  EXPECT_EQ(wrapped.click({10, 10}), Status::Captured);
  EXPECT_EQ(wrapped.take_messages(), std::vector<M>{"pressed"});
}

TEST(Decorate, KeepsItsStateWhenTheInnerElementChangesKind) {
  using Counting = corvane::widget::Decorate<M, int>;
  const auto count = [](gui::Element<M>& inner, int& n, gui::Tree& tree, const gui::Event& e, gui::Layout l,
                        gui::Cursor c, gui::Renderer& r, gui::Shell<M>& shell, const gui::Rectangle& v) {
    // Counts the press but not the release, so one click adds one. The hook then passes the event
    // to the inner element itself.
    if (gui::event_as<gui::mouse::ButtonPressed>(e)) ++n;
    inner->update(tree, e, l, c, r, shell, v);
  };
  gui::Harness<M> h({200, 100});
  // A node of another widget kind is rebuilt, never handed to the decorate widget.
  h.show(gui::Button<M>(gui::Space(50, 20)).on_press("x"));
  h.show(Counting(gui::Button<M>(gui::Space(50, 20)).on_press("x")).update(count));
  h.click({10, 10});
  // The button becomes a plain space under the same decorator: the count goes on from 1 to 2,
  // while the child's tree is replaced by a stateless one.
  h.show(Counting(gui::Element<M>(gui::Space(50, 20))).update(count));
  h.click({10, 10});
  EXPECT_EQ(h.tree().state.downcast<corvane::widget::decorate::State<int>>().value, 2);
  EXPECT_EQ(h.tree().child(0).tag, gui::Tag::stateless());
}

}  // namespace
