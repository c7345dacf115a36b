#include <gtest/gtest.h>

#include "gui/harness.hpp"
#include "gui/widget/text_input.hpp"
#include "probe.hpp"
#include "support.hpp"
#include "src/widget/modal.hpp"

namespace {

using app_test::Log;
using app_test::M;
using app_test::Probe;
using gui::Status;
using Modal = corvane::widget::Modal<M>;

M blur() { return "blur"; }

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
    d.h.move_to(outside);
    EXPECT_EQ(d.h.press(), Status::Captured);
    EXPECT_EQ(d.h.take_messages(), std::vector<M>{"blur"});
    d.h.release();
    EXPECT_EQ(d.content->events, std::vector<std::string>{"release"});
    EXPECT_TRUE(d.base->events.empty());
  }
}

TEST(Modal, PressesThatDoNotDismiss) {
  Dialog d;
  d.h.move_to({10, 10});
  d.h.press(gui::mouse::Button::right());
  d.h.press(gui::mouse::Button::middle());
  d.h.move_to({150, 125});
  d.h.press();
  EXPECT_TRUE(d.h.messages().empty());
  EXPECT_EQ(d.content->events, (std::vector<std::string>{"other press", "other press", "press"}));
  EXPECT_EQ(d.content->bounds, (gui::Rectangle{150, 125, 100, 50}));
  EXPECT_TRUE(d.base->events.empty());
}

TEST(Modal, EscapeDismissesEvenWithAFocusedTextField) {
  app_test::load_fonts();
  gui::Harness<M> h({400, 300});
  h.show(Modal(Probe(400, 300, std::make_shared<Log>()),
               gui::TextInput<M>("Email", "").on_input([](std::string v) { return "input " + v; }).width(200), blur));
  h.click({200, 150});
  h.type("a");
  EXPECT_EQ(h.take_messages(), std::vector<M>{"input a"});
  EXPECT_EQ(h.key(gui::keyboard::Named::Escape), Status::Captured);
  h.key(gui::keyboard::Named::Escape, {.shift = true}, true);
  EXPECT_EQ(h.take_messages(), (std::vector<M>{"blur", "blur"}));
}

TEST(Modal, TheBaseSeesOnlyWindowEventsAndNoHover) {
  Dialog d;
  d.h.move_to({10, 10});
  d.h.click({10, 10});
  d.h.key(gui::keyboard::Named::Enter);
  d.h.send(gui::window::Event{gui::window::Resized{{400, 300}}});
  EXPECT_EQ(d.base->events, std::vector<std::string>{"window"});
  EXPECT_EQ(d.h.interaction(), gui::mouse::Interaction::None);
  d.h.move_to({200, 150});
  EXPECT_EQ(d.h.interaction(), gui::mouse::Interaction::Pointer);
  d.h.draw();
  EXPECT_EQ(d.base->drawn_with_cursor, std::vector<bool>{false});
  EXPECT_EQ(d.content->drawn_with_cursor, std::vector<bool>{true});
}

TEST(Modal, ContentAsLargeAsTheBaseSitsAtItsOrigin) {
  Dialog d({500, 400});
  d.h.click({0, 0});
  EXPECT_TRUE(d.h.messages().empty());
  EXPECT_EQ(d.content->bounds, (gui::Rectangle{0, 0, 400, 300}));
}

}  // namespace
