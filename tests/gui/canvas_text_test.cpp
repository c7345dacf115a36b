#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fonts.hpp"
#include "gui/raster.hpp"
#include "gui/widget/canvas.hpp"

namespace {

const gui::Font bold{"Geist", gui::Weight::Bold};

// The pixels of a 200 x 120 surface after `draw`.
std::vector<std::uint8_t> rendered(const std::function<void(gui::raster::Renderer&)>& draw) {
  gui::raster::Renderer r({200, 120});
  r.clear(gui::black);
  draw(r);
  const std::uint8_t* p = r.pixels();
  return {p, p + std::size_t(r.stride()) * std::size_t(r.pixel_height())};
}

// A canvas label lands where the same text laid out in a box would: its top lies half its
// laid-out height (lines of size x line height) above a vertically centred anchor, its box's
// height above an end-aligned one.
TEST(CanvasText, LineHeightPlacesTheLaidOutBox) {
  gui_test::load_fonts();
  const struct {
    const char* content;
    float line_height;
    gui::Alignment vertical;
    float top;  // of the text box, for an anchor at y 60
  } cases[] = {
      {"VER", 1.2f, gui::Alignment::Center, 60 - 9.6f},
      {"VER\nNOR", 1.2f, gui::Alignment::Center, 60 - 19.2f},
      {"VER\nNOR", 2.0f, gui::Alignment::Center, 60 - 32},
      {"VER", 1.2f, gui::Alignment::End, 60 - 19.2f},
      {"VER\nNOR", 1.5f, gui::Alignment::Start, 60},
  };
  const auto blank = rendered([](gui::raster::Renderer&) {});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.content) + " at " + std::to_string(c.line_height));
    gui::canvas::Frame frame;
    frame.fill_text({c.content, {30, 60}, gui::white, 16, bold, gui::Alignment::Start, c.vertical, c.line_height});
    const auto geometry = std::move(frame).into_geometry();
    const auto label = rendered([&](gui::raster::Renderer& r) { gui::canvas::replay(r, geometry, {0, 0}); });

    gui::TextBlock block;
    block.content = c.content;
    block.size = 16;
    block.line_height = c.line_height;
    block.font = bold;
    block.wrapping = gui::Wrapping::None;
    const auto reference = rendered([&](gui::raster::Renderer& r) {
      const gui::Size box = r.measure(block);
      EXPECT_FLOAT_EQ(box.height, 16 * c.line_height * float(1 + (std::string(c.content).find('\n') != std::string::npos)));
      block.bounds = box;
      r.fill_text(block, {30, c.top}, gui::white, {0, 0, 200, 120});
    });
    EXPECT_TRUE(label == reference);
    EXPECT_TRUE(label != blank) << "nothing was drawn";
  }
}

}  // namespace
