#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fonts.hpp"
#include "gui/raster.hpp"

namespace {

gui::TextBlock block_of(const char* content, gui::Font font, float width = 1e9f, gui::Wrapping wrapping = gui::Wrapping::Word) {
  gui::TextBlock block;
  block.content = content;
  block.font = std::move(font);
  block.bounds = {width, 1e9f};
  block.wrapping = wrapping;
  return block;
}

// A text measured at its own width stays on one line, as drawing it in its laid-out box
// needs; any narrower, it breaks as its wrapping says.
TEST(RasterText, BreaksOnlyWhatDoesNotFit) {
  gui_test::load_fonts();
  gui::raster::Renderer r({200, 100});
  const gui::Font regular{"Geist"};
  const char* text = "Track limits at turn 4";
  const gui::Size natural = r.measure(block_of(text, regular));
  const float line = 16 * 1.3f;
  const struct {
    float width;
    gui::Wrapping wrapping;
    float height;
  } cases[] = {
      {natural.width, gui::Wrapping::Word, line},
      {natural.width - 1, gui::Wrapping::Word, 2 * line},
      {natural.width - 1, gui::Wrapping::None, line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, wrapping " + std::to_string(int(c.wrapping)));
    EXPECT_FLOAT_EQ(r.measure(block_of(text, regular, c.width, c.wrapping)).height, c.height);
  }
}

// A renderer that looked for a face before it was loaded finds it once it is: the faces it
// remembers do not outlive a change of the registered ones.
// A wrapped text is laid out in a box as wide as its widest line and drawn there, so
// breaking it again at that width must give the same lines; and a line that starts where
// another was broken does not count the space it was broken at.
TEST(RasterText, KeepsItsLinesAtTheWidthItMeasured) {
  gui_test::load_fonts();
  gui::raster::Renderer r({200, 100});
  const gui::Font regular{"Geist"};
  for (const char* text : {"PINK HEAD PADDING MATERIAL MUST BE USED", "RISK OF RAIN FOR F1 SPRINT SHOOTOUT IS 0%",
                           "CAR 1 (VER) TIME 1:42.123 DELETED  -  TRACK LIMITS AT TURN 4"}) {
    for (float width = 40; width < 400; width += 0.5f) {
      const gui::Size wrapped = r.measure(block_of(text, regular, width));
      if (wrapped.width > width) continue;  // a word wider than the box overflows it
      SCOPED_TRACE(std::string(text) + " in " + std::to_string(width));
      ASSERT_FLOAT_EQ(r.measure(block_of(text, regular, wrapped.width)).height, wrapped.height);
    }
  }
  // Each word on its own line: the widest line is the widest word.
  const float padding = r.measure(block_of("PADDING", regular)).width;
  EXPECT_FLOAT_EQ(r.measure(block_of("HEAD PADDING", regular, padding + 1)).width, padding);
}

// A long text costs what it shows: a line that cannot wrap is shaped only a little past its
// width, a text of a few lines only a little past its last; what is cut ends with "…" when
// asked, within the width, and its ink stays within an em of its bounds.
TEST(RasterText, ShapesAndDrawsOnlyWhatShows) {
  gui_test::load_fonts();
  const gui::Font regular{"Geist"};
  const std::string words = [] {
    std::string s;
    while (s.size() < (2u << 20)) s += "CAR 44 TIME DELETED ";
    return s;
  }();
  const std::string letters(1u << 20, 'W');
  const struct {
    const char* name;
    const std::string& content;
    gui::Wrapping wrapping;
    std::size_t max_lines;
    float height;  // in lines
  } cases[] = {
      {"one line of 1 MB", letters, gui::Wrapping::None, 0, 1},
      {"one word of 1 MB", letters, gui::Wrapping::Word, 1, 1},
      {"3 of many lines", words, gui::Wrapping::Word, 3, 3},
  };
  for (const auto& c : cases) {
    for (const bool ellipsis : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ellipsis ? " with ellipsis" : ""));
      gui::raster::Renderer r({300, 100});
      gui::TextBlock block = block_of(c.content.c_str(), regular, 200, c.wrapping);
      block.content = c.content;
      block.max_lines = c.max_lines;
      block.ellipsis = ellipsis;
      const gui::Size measured = r.measure(block);
      EXPECT_FLOAT_EQ(measured.height, c.height * 16 * 1.3f);
      if (ellipsis) {
        EXPECT_LE(measured.width, 200.01f);
      }
      EXPECT_LT(r.kept_glyphs(), 5000u) << "of " << c.content.size();
      block.bounds = {200, measured.height};
      r.clear(gui::black);
      r.fill_text(block, {10, 0}, gui::white, {0, 0, 300, 100});
      for (int y = 0; y < r.pixel_height(); ++y)
        for (int x = 10 + 200 + 16 + 1; x < r.pixel_width(); ++x) ASSERT_EQ(r.pixel(x, y).r, 0) << x << ", " << y;
    }
  }
  // The ellipsis takes the place of what is cut: a short cut line ends in it, a line that fits has none.
  gui::raster::Renderer r({300, 100});
  gui::TextBlock fits = block_of("Monaco", regular, 200, gui::Wrapping::None);
  fits.ellipsis = true;
  const float monaco = r.measure(fits).width;
  gui::TextBlock cut = block_of("Monaco Grand Prix - Race", regular, monaco, gui::Wrapping::None);
  cut.ellipsis = true;
  const float dots = r.measure(block_of("\u2026", regular)).width;
  EXPECT_FLOAT_EQ(monaco, r.measure(block_of("Monaco", regular)).width);
  EXPECT_GT(dots, 0);
  EXPECT_LE(r.measure(cut).width, monaco + 0.01f);
  EXPECT_GT(r.measure(cut).width, monaco - 2 * dots) << "as much of the text as fits, then the ellipsis";
}

TEST(RasterText, FindsAFaceLoadedAfterItsFirstUse) {
  gui_test::load_fonts();
  const gui::Font semibold{"Geist", gui::Weight::Semibold};
  const char* text = "Semibold wider than its neighbours";
  gui::raster::Renderer early({200, 100});
  (void)early.measure(block_of(text, semibold));
  ASSERT_TRUE(gui::font::load(gui_test::read_file(std::string(CORVANE_ASSET_DIR) + "/fonts/Geist-SemiBold.ttf")));
  gui::raster::Renderer late({200, 100});
  EXPECT_EQ(early.measure(block_of(text, semibold)).width, late.measure(block_of(text, semibold)).width);
}

// Texts a `Shaper` measured on another thread and handed over are neither shaped nor have
// their glyphs drawn again by a window's renderer, at the window's device scale, and show
// as that renderer's own shaping does; a text not handed over is still shaped.
TEST(RasterText, TextsPreparedOnAnotherThreadAreNotShapedOrDrawnAgain) {
  gui_test::load_fonts();
  gui::raster::forget_text();
  gui::TextBlock ahead = block_of("VER 1:31.447", gui::Font{"Geist", gui::Weight::Bold});
  ahead.size = 23;  // no glyph of it drawn yet at this size
  const auto drawn = [&](gui::raster::Renderer& r) {
    r.clear(gui::Color{0, 0, 0, 1});
    r.fill_text(ahead, {4, 4}, gui::Color{1, 1, 1, 1}, {0, 0, 300, 100});
    return r.png();
  };
  gui::raster::Renderer own({300, 100}, 2);
  const gui::Size own_size = own.measure(ahead);
  const auto own_picture = drawn(own);
  gui::raster::forget_text();

  std::thread([&] {
    gui::raster::Shaper shaper;
    shaper.measure(ahead);
    std::move(shaper).hand_over();
  }).join();
  const std::size_t glyphs = gui::raster::glyphs_drawn();
  gui::raster::Renderer window({300, 100}, 2);
  EXPECT_EQ(window.measure(ahead), own_size);
  EXPECT_EQ(drawn(window), own_picture);
  EXPECT_EQ(window.texts_shaped(), 0u);
  EXPECT_EQ(gui::raster::glyphs_drawn(), glyphs);
  window.measure(block_of("NOR +0.412", gui::Font{"Geist", gui::Weight::Bold}));
  EXPECT_EQ(window.texts_shaped(), 1u);

  gui::raster::forget_text();
  gui::raster::Renderer after_forgetting({300, 100}, 2);
  after_forgetting.measure(ahead);
  EXPECT_EQ(after_forgetting.texts_shaped(), 1u) << "forgetting the text forgets what was handed over";
}

}  // namespace
