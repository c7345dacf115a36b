/*
 * Puts a modal over a base in a 400 by 300 harness, sends it input, and checks which side sees
 * each event and when the dismiss message goes out. The probes are moved into the modal, so what
 * they saw is read from logs shared with the test. Most tests build the same pair of probes
 * through one fixture, while the last nests a real context menu in a themed dialog to check that a
 * press on the menu is not taken for a press outside the dialog.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "probe.hpp"
#include "support.hpp"
#include "src/theme.hpp"
#include "src/widget/context_menu.hpp"
#include "src/widget/modal.hpp"

namespace {

using app_test::Log;
using app_test::M;
using app_test::Probe;
using gui::Status;
using Modal = corvane::widget::Modal<M>;

// The message the modal sends when it is dismissed; each expected "blur" below counts one
// dismissal.
M blur() { return "blur"; }

// Shares each log with the probe that writes it, so the test can still read the log once the modal
// owns the probe. The logs have initializers of their own and exist before the constructor body
// hands them to the probes.
struct Dialog {
  std::shared_ptr<Log> base = std::make_shared<Log>(), content = std::make_shared<Log>();
  gui::Harness<M> h{{400, 300}};
  // The content is 100 by 50, centred: (150, 125) to (250, 175).
  explicit Dialog(gui::Size content_size = {100, 50}) {
    h.show(Modal(Probe(400, 300, base), Probe(content_size.width, content_size.height, content), blur));
  }
};

TEST(Modal, LeftPressOutsideDismissesOnceAndTheReleaseGoesToTheContent) {
  // The shadow lies outside the content's bounds, so a press just beside the box dismisses too.
  for (gui::Point outside : {gui::Point{10, 10}, gui::Point{149, 150}, gui::Point{200, 175}}) {
    Dialog d;
    // With the box spanning x 150 to 250 and y 125 to 175, (149, 150) is one unit left of it and
    // (200, 175) sits exactly on the bottom edge, which already counts as outside.
    d.h.move_to(outside);
    EXPECT_EQ(d.h.press(), Status::Captured);
    EXPECT_EQ(d.h.take_messages(), std::vector<M>{"blur"});
    d.h.release();
    // The content never hears of the press that dismissed, yet the release still reaches it, so
    // content has to cope with a release that had no press before it.
    EXPECT_EQ(d.content->events, std::vector<std::string>{"release"});
    EXPECT_TRUE(d.base->events.empty());
  }
}

TEST(Modal, PressesThatDoNotDismiss) {
  Dialog d;
  d.h.move_to({10, 10});
  // The pointer is outside the box, but only a left press dismisses; the other buttons are passed
  // on to the content.
  d.h.press(gui::mouse::Button::right());
  d.h.press(gui::mouse::Button::middle());
  // The top-left corner belongs to the content, unlike the bottom edge in the test above, so this
  // left press arrives there as an ordinary one.
  d.h.move_to({150, 125});
  d.h.press();
  EXPECT_TRUE(d.h.messages().empty());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(d.content->events, (std::vector<std::string>{"other press", "other press", "press"}));
  EXPECT_EQ(d.content->bounds, (gui::Rectangle{150, 125, 100, 50}));
  EXPECT_TRUE(d.base->events.empty());
}

TEST(Modal, EscapeDismissesEvenWithAFocusedTextField) {
  app_test::load_fonts();
  gui::Harness<M> h({400, 300});
  h.show(Modal(Probe(400, 300, std::make_shared<Log>()),
               gui::TextInput<M>("Email", "").on_input([](std::string v) { return "input " + v; }).width(200), blur));
  // The window's centre lies inside the centred field, so this click gives it the focus without
  // dismissing anything.
  h.click({200, 150});
  h.type("a");
  EXPECT_EQ(h.take_messages(), std::vector<M>{"input a"});
  EXPECT_EQ(h.key(gui::keyboard::Named::Escape), Status::Captured);
  // Holding shift makes no difference. Messages pile up until they are taken, so both presses of
  // Escape show in the next check.
  h.key(gui::keyboard::Named::Escape, {.shift = true}, true);
  EXPECT_EQ(h.take_messages(), (std::vector<M>{"blur", "blur"}));
}

TEST(Modal, TheBaseSeesOnlyWindowEventsAndNoHover) {
  Dialog d;
  d.h.move_to({10, 10});
  d.h.click({10, 10});
  d.h.key(gui::keyboard::Named::Enter);
  // The size is the one the window already has, so the event arrives without moving the layout.
  d.h.send(gui::window::Event{gui::window::Resized{{400, 300}}});
  EXPECT_EQ(d.base->events, std::vector<std::string>{"window"});
  // A probe answers Pointer whenever the cursor is over it, and (10, 10) is over the base, so None
  // means the base is kept from seeing the cursor.
  EXPECT_EQ(d.h.interaction(), gui::mouse::Interaction::None);
  d.h.move_to({200, 150});
  EXPECT_EQ(d.h.interaction(), gui::mouse::Interaction::Pointer);
  d.h.draw();
  // One entry stands for one draw. The pointer at (200, 150) is over both probes, but the base is
  // drawn without a cursor.
  EXPECT_EQ(d.base->drawn_with_cursor, std::vector<bool>{false});
  EXPECT_EQ(d.content->drawn_with_cursor, std::vector<bool>{true});
}

TEST(Modal, ContentAsLargeAsTheBaseSitsAtItsOrigin) {
  // Centring 500 by 400 in 400 by 300 would put the origin at (-50, -50); it has to stay at (0,
  // 0), so that a click there hits the content.
  Dialog d({500, 400});
  d.h.click({0, 0});
  EXPECT_TRUE(d.h.messages().empty());
  EXPECT_EQ(d.content->bounds, (gui::Rectangle{0, 0, 500, 400})) << "whole, cut at the window's edges";
}

TEST(Modal, AMenuInsideTheDialogShowsAboveItAndClosesAlone) {
  app_test::load_fonts();
  // Builds one menu row whose button sends the row's own name, which is why choosing it yields
  // "Exit Dashboard".
  const auto entry = [](const std::string& name, gui::Length width) -> gui::Element<M> {
    gui::Text label(name);
    label.color({1.0f, 0.3216f, 0.3216f, 1});
    return gui::Button<M>(std::move(label)).width(width).on_press(name).style(corvane::theme::plain_button);
  };
  namespace theme = corvane::theme;
  gui::Element<M> opener = gui::Container<M>(gui::Text("Options"))
                               .width(gui::Length::fixed(100))
                               .height(gui::Length::fixed(30))
                               .center();
  auto menu = corvane::widget::ContextMenu<M, std::string>({"Exit Dashboard"}, std::move(opener), entry)
                  .button(gui::mouse::Button::left())
                  .anchor(corvane::widget::context_menu::Anchor::BottomRight)
                  .toggle(true);
  // The dialog is 100 by 90 at (150, 105): the menu's base on top, a button below it.
  auto content = gui::Container<M>(gui::Column<M>(gui::elements<M>(std::move(menu), gui::Button<M>(gui::Text("Inside"))
                                                                                       .width(gui::Length::fixed(100))
                                                                                       .height(gui::Length::fixed(60))
                                                                                       .style(theme::secondary_button)
                                                                                       .on_press("inside"))))
                     .style(theme::card);
  auto log = std::make_shared<Log>();
  auto base = gui::Container<M>(gui::Column<M>(gui::elements<M>(gui::Text("Corvane").size(24), Probe(400, 260, log))))
                  .style(theme::app_background);
  gui::Harness<M> h({400, 300}, theme::app_theme());
  h.show(Modal(std::move(base), std::move(content), blur));
  // The menu opens at the base's bottom-right corner (250, 135), outside the dialog's box.
  const gui::Point on_menu{262, 147};
  // Parks the pointer away from the dialog, so that the pixel read next shows the backdrop before
  // any menu is open.
  h.move_to({5, 5});
  h.draw();
  const gui::Color backdrop = h.renderer().pixel(int(on_menu.x), int(on_menu.y));
  // The opener covers y 105 to 135, so this press opens the menu.
  EXPECT_EQ(h.click({200, 120}), Status::Captured);
  h.draw();
  EXPECT_NE(h.renderer().pixel(int(on_menu.x), int(on_menu.y)), backdrop);
  // Kept in the build tree for a look at the dialog, the menu and the theme together.
  const auto png = h.png();
  std::ofstream("modal_with_menu.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Opening the menu sends nothing, and above all no dismissal.
  EXPECT_TRUE(h.take_messages().empty());
  // The entry takes the press; the dialog is not dismissed.
  EXPECT_EQ(h.click(on_menu), Status::Captured);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"Exit Dashboard"});
  // A press outside the menu but inside the dialog closes the menu and reaches the dialog.
  EXPECT_EQ(h.click({200, 180}), Status::Captured);
  // The button covers y 135 to 195, so the press at 180 hits it; there is no "blur" beside its
  // message.
  EXPECT_EQ(h.take_messages(), std::vector<M>{"inside"});
  // The same point now lies outside the dialog with no menu over it, so the press dismisses. This
  // also proves that the menu had closed.
  h.click(on_menu);
  EXPECT_EQ(h.take_messages(), std::vector<M>{"blur"});
  EXPECT_TRUE(log->events.empty());
}

}  // namespace
