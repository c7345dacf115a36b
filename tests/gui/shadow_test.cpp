#include <gtest/gtest.h>

#include <set>

#include "gui/raster.hpp"

namespace {

// How dark the shadow made a white pixel: 0 untouched, 1 black.
float darkness(const gui::raster::Renderer& r, int x, int y) { return 1 - r.pixel(x, y).r; }

// A 40 x 40 quad at (80, 80) with a black shadow of blur radius 20 on white.
void draw(gui::raster::Renderer& r, gui::Vector offset, gui::Radius radius = 0) {
  r.clear(gui::white);
  r.fill_quad(gui::Quad{{80, 80, 40, 40}, gui::Border{gui::transparent, 0, radius}, gui::Shadow{gui::black, offset, 20}},
              gui::white);
}

TEST(Shadow, FadesSmoothlyLikeAGaussianBlur) {
  gui::raster::Renderer r({200, 200});
  draw(r, {0, 0});
  // Outwards from the right edge at mid height: the deviation is half the blur radius, 10.
  std::set<int> levels;
  float last = 1;
  for (int x = 120; x < 160; ++x) {
    const float d = darkness(r, x, 100);
    EXPECT_LE(d, last + 0.005f) << "darker again at " << x;
    last = d;
    levels.insert(int(d * 255));
  }
  EXPECT_GT(levels.size(), 20u) << "a smooth ramp, not a few stacked steps";
  EXPECT_NEAR(darkness(r, 120, 100), 0.45f, 0.12f);  // half at the edge
  EXPECT_NEAR(darkness(r, 130, 100), 0.16f, 0.08f);  // one deviation out
  EXPECT_LT(darkness(r, 152, 100), 0.01f);           // three and more out
  EXPECT_LT(darkness(r, 100, 100), 0.01f);           // the quad covers its shadow
  // The ramp is the same on every side.
  EXPECT_NEAR(darkness(r, 79 - 9, 100), darkness(r, 120 + 9, 100), 0.02f);
  EXPECT_NEAR(darkness(r, 100, 79 - 9), darkness(r, 100, 120 + 9), 0.02f);
  // Corners fade on both axes.
  EXPECT_LT(darkness(r, 125, 125), darkness(r, 125, 100));
}

TEST(Shadow, FollowsItsOffsetAndTheSameShapeDrawsTheSameAgain) {
  gui::raster::Renderer r({200, 200});
  draw(r, {0, 10}, 8);
  EXPECT_GT(darkness(r, 100, 125), 3 * darkness(r, 100, 75));
  const auto first = r.png();
  r.end_frame();
  draw(r, {0, 10}, 8);  // from the kept mask
  EXPECT_EQ(r.png(), first);
}

}  // namespace
