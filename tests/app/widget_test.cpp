/*
 * Lays out, clicks and renders the application's widgets in a test harness whose messages are
 * plain strings. The progress bar is sampled at chosen time points, so no test waits for an
 * animation. The last test opens a context menu, reads its state through an operation on the
 * widget tree and writes two pictures to the working directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "gui/harness.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/text.hpp"
#include "src/font.hpp"
#include "src/theme.hpp"
#include "src/widget/context_menu.hpp"
#include "src/widget/modal.hpp"
#include "src/widget/progress_bar.hpp"
#include "src/widget/tile_button.hpp"
#include "support.hpp"

namespace {

using M = std::string;
using namespace std::chrono_literals;
namespace widget = corvane::widget;
namespace theme = corvane::theme;

TEST(ViewHelpers, ButtonRowIsASquareWithTheIconOverTheLabel) {
  app_test::load_fonts();
  gui::Harness<M> h({400, 300});
  h.show(widget::button_row<M>(corvane::font::icon("position"), "Trackmap", "open trackmap"));
  const gui::Node& button = h.node();
  EXPECT_EQ(button.size(), (gui::Size{200, 200}));
  const gui::Node& container = button.children.at(0);
  EXPECT_EQ(container.bounds, (gui::Rectangle{10, 10, 180, 180})) << "the tile's inside, less its padding";
  const gui::Node& column = container.children.at(0);
  const gui::Node& icon = column.children.at(0);
  const gui::Node& label = column.children.at(1);
  // The icon's line is 1.3 times its size of 32, so 41.6 high, and the label starts 10 below it at
  // 51.6.
  EXPECT_FLOAT_EQ(icon.bounds.height, 32 * 1.3f);
  EXPECT_FLOAT_EQ(label.bounds.y, icon.bounds.height + 10);
  EXPECT_FLOAT_EQ(icon.bounds.center().x, label.bounds.center().x);
  // Bounds are relative to the parent: 90 is half of the container's 180, where the button's own
  // coordinates would give 100.
  EXPECT_FLOAT_EQ(column.bounds.center().x, 90);
  EXPECT_FLOAT_EQ(column.bounds.center().y, 90);
  // The point is well away from the icon and the label, so the tile as a whole has to take the
  // click.
  h.click({190, 190});
  EXPECT_EQ(h.take_messages(), std::vector<M>{"open trackmap"});
}

TEST(ViewHelpers, ProgressBarGlidesToEachTarget) {
  const auto t0 = gui::Clock::time_point{} + 10s;
  gui::Animation bytes = theme::scroll_settings();
  EXPECT_FLOAT_EQ(widget::progress_bar_at(bytes, t0, 1'000'000).fraction(), 0);
  bytes.go(500'000, t0);
  const float early = widget::progress_bar_at(bytes, t0 + 100ms, 1'000'000).fraction();
  const float middle = widget::progress_bar_at(bytes, t0 + 200ms, 1'000'000).fraction();
  // After 100 of 400 ms a linear glide would have covered a quarter of the way to 0.5, which is
  // 0.125; the easing has to be ahead of that.
  EXPECT_GT(early, 0.5f * 0.25f);
  // Halfway in time the curve is at sin(π/4), about 0.707, so the bar shows about 0.354 and not
  // the linear 0.25.
  EXPECT_NEAR(middle, 0.5f * std::sin(3.14159265f / 4), 1e-4);
  EXPECT_FLOAT_EQ(widget::progress_bar_at(bytes, t0 + 400ms, 1'000'000).fraction(), 0.5f);

  // A new target continues from the value shown and arrives 400 ms after the change.
  gui::Animation percent = theme::scroll_settings();
  percent.go(40, t0);
  // On the same sine curve the first glide has reached about 40 × sin(π/8), or 15, by now. The
  // fraction is then near 0.15, where a jump to the old target would show 0.4.
  percent.go(60, t0 + 100ms);
  EXPECT_LT(widget::progress_bar_at(percent, t0 + 100ms, 100).fraction(), 0.4f);
  EXPECT_FLOAT_EQ(widget::progress_bar_at(percent, t0 + 500ms, 100).fraction(), 0.6f);
}

// Both samples are taken after the 400 ms glide, so the value is the full 150. Over a total of 100
// it is held at 1, and a total of 0 gives 0 instead of a division by zero.
TEST(ViewHelpers, ProgressBarStaysWithinItsRange) {
  const auto t0 = gui::Clock::time_point{} + 10s;
  gui::Animation a = theme::scroll_settings();
  a.go(150, t0);
  EXPECT_FLOAT_EQ(widget::progress_bar_at(a, t0 + 1s, 100).fraction(), 1);
  EXPECT_FLOAT_EQ(widget::progress_bar_at(a, t0 + 1s, 0).fraction(), 0);
}

// Visits the custom states of a widget tree and picks out the context menu's; other states fail
// the cast and are skipped. Each status except Closed counts as open, and with several menus the
// last one visited decides.
class ReadOpen final : public gui::Operation {
 public:
  void custom(gui::CustomState state, const std::string*, const gui::Rectangle&) override {
    if (auto* s = state.as<corvane::widget::context_menu::State>())
      open = s->status != corvane::widget::context_menu::State::Status::Closed;
  }
  // Stays false when the tree has no context menu.
  bool open = false;
};

// Renders the look: a dialog over a screen, and a screen with its context menu open.
TEST(ViewHelpers, RendersADialogWithAnOpenMenu) {
  app_test::load_fonts();
  // Builds one menu entry at the width the menu asks for. Pressing it sends the entry's own name
  // as the message.
  const auto entry = [](const std::string& name, gui::Length width) -> gui::Element<M> {
    gui::Text label(name);
    label.color(gui::black);
    return gui::Button<M>(gui::Row<M>(gui::elements<M>(corvane::font::icon("log-out").size(16), std::move(label)))
                              .spacing(8))
        .width(width)
        .on_press(name)
        .style(theme::plain_button);
  };
  const auto screen = [] {
    gui::Column<M> column;
    column.add(gui::Text("Corvane").font(corvane::font::BOLD.get()).size(28));
    auto row = gui::Row<M>().spacing(10);
    row.add(widget::button_row<M>(corvane::font::icon("position"), "Trackmap", "trackmap"));
    row.add(widget::button_row<M>(corvane::font::icon("message-alert"), "Race Control", "race control"));
    column.add(std::move(row));
    return gui::Container<M>(std::move(column).spacing(20).padding(20))
        .width(gui::Length::fill())
        .height(gui::Length::fill())
        .style(theme::app_background);
  };
  // Builds a new dialog on each call, because both windows below need one of their own.
  const auto dialog = [&] {
    // The menu reacts to the left button, which the click on its text further down depends on.
    auto menu = corvane::widget::ContextMenu<M, std::string>({"Exit Dashboard", "Open Additional Window"},
                                                             gui::Button<M>(gui::Text("Menu")).style(theme::tower_button),
                                                             entry)
                    .button(gui::mouse::Button::left())
                    .anchor(corvane::widget::context_menu::Anchor::BottomRight)
                    .toggle(true);
    gui::Column<M> column;
    column.add(gui::Text("Login").font(corvane::font::SEMIBOLD.get()).size(20));
    column.add(gui::Text("Sign in to watch live timing.").style(theme::muted_text));
    column.add(std::move(menu));
    return gui::Container<M>(std::move(column).spacing(12)).padding(20).width(320).style(theme::popup);
  };
  // A failed assertion in here returns from the lambda only: that picture is not written, but the
  // test carries on.
  const auto save = [](gui::Harness<M>& h, const char* name) {
    const auto png = h.png();
    ASSERT_GT(png.size(), 8u);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  };
  gui::Harness<M> modal({640, 400}, theme::app_theme());
  modal.show(corvane::widget::Modal<M>(screen(), dialog(), [] { return M("blur"); }));
  save(modal, "app_look_modal.png");
  // The toolkit draws no overlay of an overlay, so the open menu is shown on its own screen.
  gui::Harness<M> menu({640, 400}, theme::app_theme());
  menu.show(gui::Container<M>(dialog()).padding(20).style(theme::app_background));
  // The click comes before the operation because the menu starts closed. If the text is not found
  // the test ends here, before a closed menu could be saved as the open one.
  ASSERT_TRUE(menu.click_text("Menu"));
  ReadOpen open;
  menu.operate(open);
  EXPECT_TRUE(open.open);
  save(menu, "app_look_menu.png");
}

}  // namespace
