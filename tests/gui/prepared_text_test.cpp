#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fonts.hpp"
#include "gui/raster.hpp"

namespace {

constexpr gui::Size size{260, 120};
constexpr gui::Rectangle everywhere{-1e9f, -1e9f, 2e9f, 2e9f};

// A tower's worth of cells: times, names and gaps in three faces and two sizes, one of them
// the default size and face, and a text cut with an ellipsis.
void draw_cells(gui::Renderer& r) {
  const gui::Font faces[] = {{}, {"Geist", gui::Weight::Bold}, {"Geist Mono"}};
  const char* words[] = {"1:32.456", "VER", "+12.345", "LAP 31/57", "Ωµ ÄÖ", "PIT"};
  for (int i = 0; i < 18; ++i) {
    gui::TextBlock block;
    block.content = words[i % 6];
    block.font = faces[i % 3];
    block.size = i % 4 == 0 ? 17.5f : r.default_size();
    block.bounds = {i == 5 ? 20.0f : 1e9f, 1e9f};
    block.wrapping = gui::Wrapping::None;
    block.ellipsis = i == 5;
    r.fill_text(block, {float(i % 3) * 85.3f, float(i / 3) * 19.6f}, gui::Color{1, 0.9f, 0.3f, 1}, everywhere);
  }
}

std::vector<std::uint8_t> drawn(float scale) {
  gui::raster::Renderer r(size, scale);
  r.set_default({"Geist"}, 13);
  r.clear({0.1f, 0.1f, 0.1f, 1});
  draw_cells(r);
  return r.png();
}

class PreparedText : public testing::TestWithParam<float> {};

// Texts prepared on another thread, while this one draws other texts, come out as the same
// pixels as the texts shaped and drawn where they are shown.
TEST_P(PreparedText, DrawsAsTextShapedWhereItIsShown) {
  gui_test::load_fonts();
  const float scale = GetParam();
  gui::raster::forget_text();
  const auto cold = drawn(scale);

  gui::raster::forget_text();
  gui::raster::Renderer busy(size, scale);
  busy.set_default({"Geist"}, 13);
  std::atomic<bool> done = false;
  std::thread preparing([&] {
    gui::raster::Renderer::prepare(size, draw_cells);
    done = true;
  });
  gui::TextBlock other;
  other.font = {"Geist", gui::Weight::Medium};
  other.bounds = {1e9f, 1e9f};
  for (int i = 0; !done || i < 20; ++i) {
    const std::string content = "Turn " + std::to_string(i);
    other.content = content;
    other.size = 10 + float(i % 9);
    busy.fill_text(other, {4, 4}, gui::Color{1, 1, 1, 1}, everywhere);
    busy.end_frame();
  }
  preparing.join();
  EXPECT_EQ(drawn(scale), cold);
}

INSTANTIATE_TEST_SUITE_P(Scales, PreparedText, testing::Values(1.0f, 2.0f));

// A frame is prepared in the look of each renderer lately given its defaults, the latest
// first, and in none when no renderer has been.
TEST(PreparedText, IsDrawnInTheLookOfEachRendererGivenItsDefaults) {
  gui_test::load_fonts();
  gui::raster::forget_text();
  std::vector<std::pair<float, float>> looks;  // scale and default size of each draw
  const auto note = [&](gui::raster::Renderer& r) { looks.emplace_back(r.scale(), r.default_size()); };
  gui::raster::Renderer::prepare(size, note);
  EXPECT_TRUE(looks.empty());

  gui::raster::Renderer window(size, 1), hidpi(size, 2);
  window.set_default({"Geist"}, 14);
  hidpi.set_default({"Geist"}, 16);
  window.set_default({"Geist"}, 14);
  gui::raster::Renderer::prepare(size, note);
  EXPECT_EQ(looks, (std::vector<std::pair<float, float>>{{1, 14}, {2, 16}}));

  looks.clear();
  hidpi.resize(size, 1.5f);
  gui::raster::Renderer::prepare(size, note);
  EXPECT_EQ(looks, (std::vector<std::pair<float, float>>{{1.5f, 16}, {1, 14}, {2, 16}}));
}

}  // namespace
