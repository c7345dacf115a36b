#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "gui/raster.hpp"

namespace {

constexpr gui::Color ground{0.1f, 0.2f, 0.3f, 1};
constexpr gui::Vector shift{0.3f, 0.45f};
const std::vector<gui::Rectangle> areas{{0, 0, 150, 160}, {170, 20, 130, 130}};
constexpr gui::Rectangle everywhere{-1e9f, -1e9f, 2e9f, 2e9f};

struct Text {
  gui::TextBlock block;
  gui::Point at;
  gui::Color color;
  gui::Rectangle clip = everywhere;
};

// Texts on fractional pixels in several faces, sizes and colours, overlapping one another:
// kerned pairs, a sheared italic, wrapped lines, and a few cut by clips of their own on
// whole and on part pixels.
std::vector<Text> texts() {
  const gui::Font fonts[] = {{"Geist"},
                             {"Geist", gui::Weight::Bold},
                             {"Geist", gui::Weight::Medium},
                             {"Geist Mono"},
                             {"Geist", gui::Weight::Normal, gui::Stretch::Normal, gui::FontStyle::Italic}};
  const float sizes[] = {9, 11.5f, 13, 16, 23};
  const char* words[] = {"1:23.456", "AVERSTAPPEN", "Ty Wa fi", "+12.3 s", "Box, box."};
  std::vector<Text> out;
  for (int i = 0; i < 40; ++i) {
    Text t;
    t.block.content = words[i % 5];
    t.block.font = fonts[(i / 5 + i) % 5];
    t.block.size = sizes[(i * 3) % 5];
    t.block.bounds = {i % 7 == 0 ? 40.0f : 1e9f, 1e9f};
    t.block.wrapping = gui::Wrapping::Word;
    t.at = {-6 + float(i % 4) * 76.37f + float(i) * 0.13f, -4 + float(i / 4) * 16.29f};
    const float alpha = i % 3 == 0 ? 0.6f : 1.0f;
    t.color = {float(i % 5) / 4, 1 - float(i % 7) / 6, 0.9f, alpha};
    if (i % 9 == 4) t.clip = {t.at.x + 5, t.at.y + 2, 30, 9};
    if (i % 9 == 7) t.clip = {t.at.x + 4.6f, t.at.y + 1.3f, 27.5f, 30.2f};
    out.push_back(t);
  }
  return out;
}

// Texts under the two-rectangle clip, again under a layer's narrower clip within it, and
// one after the clip is gone, across the gap between its rectangles.
void draw(gui::raster::Renderer& r, bool in_group) {
  // A layer all but opaque is a cairo group that cairo paints as opaque: every glyph of it is
  // drawn by cairo's own show_glyphs.
  const auto group = [&] {
    if (in_group) r.start_layer(everywhere, 0.999f);
  };
  const auto ungroup = [&] {
    if (in_group) r.end_layer();
  };
  r.clear(ground);
  r.start_region(areas);
  group();
  r.start_translation(shift);
  const auto all = texts();
  for (const Text& t : all) r.fill_text(t.block, t.at, t.color, t.clip);
  r.end_translation();
  r.start_layer({20, 41, 250, 30}, 1);
  for (const Text& t : all) r.fill_text(t.block, {t.at.x + 2, t.at.y + 0.5f}, gui::Color{1, 1, 1, 0.8f}, t.clip);
  r.end_layer();
  r.fill_text(all[2].block, {4, 148}, gui::Color{0, 1, 1, 1}, everywhere);
  ungroup();
  r.end_region();
  group();
  r.fill_text(all[1].block, {90, 140.5f}, gui::Color{1, 1, 0, 1}, everywhere);
  ungroup();
}

class GlyphBlend : public testing::TestWithParam<float> {};

TEST_P(GlyphBlend, ManyTextsUnderAClipMatchCairosOwnDrawing) {
  gui_test::load_fonts();
  const float scale = GetParam();
  gui::raster::Renderer blended({300, 170}, scale), cairo({300, 170}, scale);
  // The glyphs of the default size are drawn ahead, before any text asks for them.
  blended.set_default({"Geist"}, 13);
  draw(blended, false);
  draw(cairo, true);
  // Twice: the second time every glyph comes from the cache.
  draw(blended, false);
  const int w = blended.pixel_width(), h = blended.pixel_height();
  int worst = 0, inked = 0, differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) {
      const int got = blended.pixels()[y * blended.stride() + x], want = cairo.pixels()[y * cairo.stride() + x];
      worst = std::max(worst, std::abs(got - want));
      differing += got != want;
      inked += x % 4 == 1 && got != int(std::lround(ground.g * 255));
    }
  }
  EXPECT_LE(worst, 1) << differing << " channels differ";
  EXPECT_GT(inked, w * h / 20) << "the texts ink much of the clip";
  // Outside the clips nothing is drawn; the text drawn after them crosses the gap between them.
  int in_gap = 0;
  for (int y = int(140 * scale); y < int(160 * scale); ++y)
    for (int x = int(151 * scale); x < int(169 * scale); ++x) in_gap += blended.pixel(x, y).r > ground.r + 0.1f;
  EXPECT_GT(in_gap, 0) << "the text after the region is drawn in the gap";
  for (const gui::Point p : {gui::Point{160, 60}, gui::Point{200, 165}}) {
    const gui::Color c = blended.pixel(int(p.x * scale), int(p.y * scale));
    EXPECT_NEAR(c.g, ground.g, 0.5f / 255) << p.x << ", " << p.y;
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlyphBlend, testing::Values(1.0f, 2.0f));

// More sizes than the glyph cache keeps: it starts afresh on the way and the picture stays cairo's.
TEST(GlyphBlend, MoreSizesThanTheCacheKeepsStillMatchCairo) {
  gui_test::load_fonts();
  const auto draw = [](gui::raster::Renderer& r, bool in_group) {
    r.clear(ground);
    if (in_group) r.start_layer(everywhere, 0.999f);
    gui::TextBlock block;
    block.content = "Ty 1:23";
    block.font = {"Geist"};
    block.bounds = {1e9f, 1e9f};
    for (int i = 0; i < 120; ++i) {
      block.size = 8 + float(i % 60) * 0.25f;
      r.fill_text(block, {float(i % 6) * 50.3f, float(i / 6) * 27.7f}, gui::Color{1, 0.9f, 0.2f, 1}, everywhere);
    }
    if (in_group) r.end_layer();
  };
  // Apart from one another: one text over another in a group rounds otherwise than directly.
  gui::raster::Renderer blended({310, 560}), cairo({310, 560});
  draw(blended, false);
  draw(cairo, true);
  int worst = 0;
  for (int y = 0; y < blended.pixel_height(); ++y)
    for (int x = 0; x < blended.pixel_width() * 4; ++x)
      worst = std::max(worst, std::abs(blended.pixels()[y * blended.stride() + x] - cairo.pixels()[y * cairo.stride() + x]));
  EXPECT_LE(worst, 1);
}

}  // namespace

namespace {

// Sizes and places that are no numbers draw nothing, and the texts after them still draw.
TEST(GlyphBlend, TextAtNoNumberDrawsNothingAndSpoilsNothing) {
  gui_test::load_fonts();
  const float nan = std::nanf(""), inf = INFINITY;
  gui::raster::Renderer r({100, 40});
  r.clear(ground);
  gui::TextBlock block;
  block.content = "1:23.456";
  block.font = {"Geist"};
  block.bounds = {1e9f, 1e9f};
  const struct {
    float size;
    gui::Point at;
  } cases[] = {{nan, {4, 4}}, {13, {nan, 4}}, {13, {4, inf}}, {-inf, {4, 4}}};
  for (const auto& c : cases) {
    block.size = c.size;
    r.fill_text(block, c.at, gui::Color{1, 1, 1, 1}, everywhere);
  }
  // Centred in a box without end.
  block.size = 13;
  block.bounds = {inf, inf};
  block.horizontal = gui::Alignment::Center;
  r.fill_text(block, {4, 4}, gui::Color{1, 1, 1, 1}, everywhere);
  block.bounds = {1e9f, 1e9f};
  block.horizontal = gui::Alignment::Start;
  EXPECT_NEAR(r.pixel(20, 12).r, ground.r, 0.5f / 255);
  block.size = 16;
  r.fill_text(block, {2, 8}, gui::Color{1, 1, 1, 1}, everywhere);
  int inked = 0;
  for (int y = 0; y < r.pixel_height(); ++y)
    for (int x = 0; x < r.pixel_width(); ++x) inked += r.pixel(x, y).r > 0.5f;
  EXPECT_GT(inked, 20);
}

}  // namespace
