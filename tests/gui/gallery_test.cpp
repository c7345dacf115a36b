/*
 * Lays out one window holding many kinds of widget, renders it to a PNG file and checks the result
 * with a few probes instead of a stored picture. The test body owns the build count and lends it
 * to the canvas program by pointer, so it outlives each rebuilt view, while the drawing cache sits
 * in the canvas's state. A second test expects an error from loading empty bytes as a font.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numbers>
#include <string>

#include "fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widget/button.hpp"
#include "gui/widget/canvas.hpp"
#include "gui/widget/container.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/markdown.hpp"
#include "gui/widget/progress_bar.hpp"
#include "gui/widget/scrollable.hpp"
#include "gui/widget/space.hpp"
#include "gui/widget/stack.hpp"
#include "gui/widget/text.hpp"
#include "gui/widget/text_input.hpp"
#include "gui/widget/wrap.hpp"

namespace {

using gui::Length;
using M = std::string;

// A canvas program drawing a ring and a label; counts its rebuilt layers.
struct Dial {
  // Kept apart from Dial itself, which is made anew on each view() call and would take a cache of
  // its own with it.
  struct State {
    gui::canvas::Cache cache;
  };
  int* builds;
  gui::canvas::Action<M> update(State&, const gui::Event&, const gui::Rectangle&, gui::Cursor) const { return {}; }
  std::vector<gui::canvas::Geometry> draw(const State& s, gui::Renderer&, const gui::Theme&, const gui::Rectangle& b,
                                          gui::Cursor) const {
    // The closure runs only when the cache has no drawing for this size, so the count rises per
    // build, not per frame. In an 80 by 80 area the centre is (40, 40) and the ring's outer edge,
    // 30 plus half the stroke of 4, lies 32 from it, inside the area.
    return {s.cache.draw(b.size(), [this, centre = gui::Point{b.width / 2, b.height / 2}](gui::canvas::Frame& f) {
      ++*builds;
      f.stroke(gui::Path::circle(centre, 30), gui::Stroke{gui::Color::rgb8(0x19, 0xC3, 0x32), 4});
      f.fill_text({"44", centre, gui::white, 18, {}, gui::Alignment::Center, gui::Alignment::Center});
    })};
  }
};

// A 2 x 2 RGBA image.
gui::Image checker() {
  // Row by row, four bytes a pixel: opaque red on one diagonal, fully transparent on the other, 2
  // x 2 x 4 = 16 bytes.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255};
  return *gui::Image::from_rgba(2, 2, rgba);
}

TEST(Gallery, RendersEveryWidgetIntoOnePng) {
  gui_test::load_fonts();
  int builds = 0;
  gui::Harness<M> h({640, 480});
  auto view = [&] {
    auto card = [](const gui::Theme& t) {
      gui::container::Style s;
      s.background = gui::Background{t.palette.surface};
      s.border = {t.palette.border, 1.5f, 8};
      s.shadow = {gui::Color{0, 0, 0, 0.35f}, {0, 4}, 12};
      return s;
    };
    gui::Wrap<M> chips;
    for (const char* c : {"VER", "NOR", "LEC", "HAM", "PIA", "RUS"})
      chips.add(gui::Container<M>(gui::Text(c).size(12)).padding({2, 6}).style(card));
    auto gradient = [](const gui::Theme&) {
      gui::container::Style s;
      s.background = gui::Background{gui::Gradient{std::numbers::pi_v<float> / 4, {{0, gui::black}, {1, gui::Color::rgb8(0x76, 0x71, 0xF7)}}}};
      return s;
    };
    // The order of the children matters: the colour check below takes the progress bar as child 2,
    // after the heading and the row of controls. A widget inserted above it shifts that index.
    return gui::Element<M>(gui::Column<M>(gui::elements<M>(
        gui::Text("Gallery").size(24).font({"Geist", gui::Weight::Bold}),
        gui::Row<M>(gui::elements<M>(gui::Button<M>(gui::Text("Press")).on_press("pressed"),
                                     gui::Button<M>(gui::Text("Disabled")),
                                     gui::TextInput<M>("Placeholder", "").width(160).on_input([](std::string s) { return s; }),
                                     gui::TextInput<M>("", "hidden").secure(true).width(120).on_input([](std::string s) { return s; })))
            .spacing(8),
        gui::ProgressBar(0, 100, 60).height(8), gui::Rule::horizontal(2),
        gui::Row<M>(gui::elements<M>(
            gui::Container<M>(gui::Canvas<M, Dial>(Dial{&builds})).width(80).height(80),
            gui::ImageView(checker()).width(80).height(80),
            gui::Container<M>(gui::Space(80, 80)).style(gradient),
            gui::Stack<M>(gui::elements<M>(gui::Space(80, 80), gui::Container<M>(gui::Text("top")).center().width(80).height(80))),
            gui::Scrollable<M>(gui::markdown::view<M>(gui::markdown::parse("## Notes\n\n- **bold** item\n- [link](x)\n\n```\ncode\n```\n"),
                                                      gui::markdown::Settings{}, [](std::string s) { return s; }))
                .width(220)
                .height(120)))
            .spacing(12),
        std::move(chips).spacing(6).line_spacing(6).width(200),
        gui::Container<M>(gui::Text("A card with a long text that wraps onto a second line inside it.").width(Length::fill()))
            .width(260)
            .padding(12)
            .style(card)))
        .spacing(12)
        .padding(16));
  };
  h.show(view());
  const auto png = h.png();
  // Stops the test here on short output, which also keeps the four-byte comparison below within
  // the data.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
  std::ofstream("gui_gallery.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

  // Something other than the background was drawn: the progress bar's fill, in the primary colour.
  const gui::Rectangle bar = h.layout().child(2).bounds();
  // The bar is filled to 60 of 100, so a point 5 from its left edge is inside the fill, and 4 down
  // is the middle of its height of 8.
  const gui::Color c = h.renderer().pixel(int(bar.x + 5), int(bar.y + 4));
  EXPECT_NEAR(c.b, gui::Theme{}.palette.primary.b, 0.02);

  // The canvas cache keeps its geometry across frames and views of the same size.
  h.draw();
  h.show(view());
  h.draw();
  // A single build has to serve the PNG, two further draws and a second view with a new Dial.
  EXPECT_EQ(builds, 1);
}

TEST(Gallery, UnreadableFontBytesAreAnError) {
  EXPECT_TRUE(gui::font::load({}).error() == gui::font::Error::Unreadable);
}

}  // namespace
