#include <gtest/gtest.h>

#include <string>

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

}  // namespace
