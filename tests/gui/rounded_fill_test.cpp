/*
 * Draws rounded quads with the raster renderer and compares the bytes with a reference picture,
 * letting each differ by at most one step. The first test takes its reference from cairo, given
 * the same pills, clip and shift; the second takes it from the renderer itself, drawing without a
 * region. In both, the region is opened before the translation, so the shift moves the quads but
 * not the areas.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "gui/raster.hpp"

namespace {

constexpr gui::Color ground{0.1f, 0.2f, 0.3f, 1};
constexpr gui::Vector shift{0.25f, 0.5f};
const std::vector<gui::Rectangle> areas{{0, 0, 50, 80}, {60, 10, 60, 60}};

struct Pill {
  gui::Rectangle bounds;
  gui::Radius radius;
  gui::Color color;
};

// Overlapping pills on quarter pixels, opaque and see-through, even and uneven corners.
std::vector<Pill> pills() {
  std::vector<Pill> out;
  for (int row = 0; row < 12; ++row) {
    for (int column = 0; column < 14; ++column) {
      const float alpha = (row + column) % 3 == 0 ? 1.0f : 0.6f;
      // The radius of 4 is more than half the pill's height of 6; cairo_picture cuts it to 3, and
      // the renderer has to agree.
      const gui::Radius radius = column % 2 ? gui::Radius{3} : gui::Radius{0, 4, 0, 4};
      // A column step of 9.25 under a width of 14 makes neighbours in a row overlap by 4.75, so
      // see-through pills blend and the drawing order matters.
      out.push_back({{-4 + float(column) * 9.25f, -2 + float(row) * 7.75f, 14, 6}, radius,
                     {float(column) / 13, float(row) / 11, 0.8f, alpha}});
    }
  }
  return out;
}

// The same picture drawn by cairo alone: clipped, translated rounded paths.
std::vector<std::uint8_t> cairo_picture(int width, int height, float scale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, ground.r, ground.g, ground.b, ground.a);
  cairo_paint(cr);
  for (const auto& a : areas) cairo_rectangle(cr, a.x, a.y, a.width, a.height);
  // The clip stays where it is set, so the translation after it moves the pills alone.
  cairo_clip(cr);
  cairo_translate(cr, shift.x, shift.y);
  constexpr double pi = std::numbers::pi;
  for (const auto& [b, r, c] : pills()) {
    const double limit = std::min(b.width, b.height) / 2;
    const double tl = std::min<double>(r.top_left, limit), tr = std::min<double>(r.top_right, limit);
    const double br = std::min<double>(r.bottom_right, limit), bl = std::min<double>(r.bottom_left, limit);
    cairo_new_sub_path(cr);
    // Cairo joins each arc to the end of the one before by a straight line, which makes the pill's
    // edges; a radius of 0 leaves a square corner.
    cairo_arc(cr, b.x + b.width - tr, b.y + tr, tr, -pi / 2, 0);
    cairo_arc(cr, b.x + b.width - br, b.y + b.height - br, br, 0, pi / 2);
    cairo_arc(cr, b.x + bl, b.y + b.height - bl, bl, pi / 2, pi);
    cairo_arc(cr, b.x + tl, b.y + tl, tl, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> out;
  // A stride can be longer than width * 4, so rows are copied without padding, and before the
  // surface that owns the data is destroyed.
  for (int y = 0; y < height; ++y) out.insert(out.end(), data + y * stride, data + y * stride + width * 4);
  cairo_surface_destroy(surface);
  return out;
}

class RoundedFill : public testing::TestWithParam<float> {};

TEST_P(RoundedFill, ManySmallPillsUnderAClipMatchCairosOwnDrawing) {
  const float scale = GetParam();
  gui::raster::Renderer r({120, 90}, scale);
  r.clear(ground);
  r.start_region(areas);
  r.start_translation(shift);
  for (const auto& [b, radius, color] : pills()) r.fill_quad(gui::Quad{b, gui::Border{gui::transparent, 0, radius}}, color);
  r.end_translation();
  r.end_region();
  const int w = r.pixel_width(), h = r.pixel_height();
  const auto expected = cairo_picture(w, h, scale);
  int worst = 0, covered = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) {
      const int got = r.pixels()[y * r.stride() + x], want = expected[std::size_t(y * w * 4 + x)];
      worst = std::max(worst, std::abs(got - want));
      covered += x % 4 == 2 && got != int(std::lround(ground.r * 255));
    }
  }
  EXPECT_LE(worst, 1);
  // Two blank pictures would match as well, so more than a quarter of the pixels must differ from
  // the ground.
  EXPECT_GT(covered, w * h / 4) << "the pills cover much of the clip";
  // Outside the clip nothing is drawn.
  EXPECT_NEAR(r.pixel(int(55 * scale), int(85 * scale)).b, ground.b, 0.5f / 255);
}

// Large rounded quads repainted only within areas (inside, across an edge, over a corner, on
// half pixels, and translated off whole pixels) give there the pixels of a full draw.
TEST_P(RoundedFill, LargeQuadsRepaintedInAreasMatchAFullDraw) {
  const float scale = GetParam();
  // Neither area reaches a corner of the quads drawn below, though the second spans the first
  // quad's lower edge at y 45.6.
  const std::vector<gui::Rectangle> inside{{40, 12, 60, 10}, {150, 40, 30, 8}};
  const std::vector<gui::Rectangle> crossing{{0, 0, 60, 20}, {190, 5, 40, 30}, {20.5f, 60.5f, 100, 10}};
  const struct {
    const char* name;
    std::vector<gui::Rectangle> areas;
    gui::Vector shift;
  } cases[] = {
      {"within the straight edges", inside, {}},
      {"over corners and edges", crossing, {}},
      {"within, translated half a pixel", inside, {0.5f, 0.25f}},
  };
  const auto draw = [](gui::Renderer& r) {
    r.fill_quad(gui::Quad{{10.3f, 5.6f, 200, 40}, gui::Border{gui::transparent, 0, 8}}, gui::Color{0.2f, 0.6f, 0.4f, 1});
    // Being see-through, this quad would show a wrong blend where it lies over the first.
    r.fill_quad(gui::Quad{{30, 30, 170, 45}, gui::Border{gui::transparent, 0, gui::Radius{12, 0, 6, 20}}},
                gui::Color{0.9f, 0.5f, 0.1f, 0.7f});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::raster::Renderer full({240, 90}, scale), part({240, 90}, scale);
    full.clear(ground);
    full.start_translation(c.shift);
    draw(full);
    full.end_translation();
    part.clear(ground);
    part.start_region(c.areas);
    part.start_translation(c.shift);
    draw(part);
    part.end_translation();
    part.end_region();
    int worst = 0;
    // Rounding the near edge up and the far edge down compares whole pixels only: at scale 1, x
    // from 20.5 to 120.5 gives pixels 21 to 119.
    for (const gui::Rectangle& a : c.areas)
      for (int y = int(std::ceil(a.y * scale)); y < int((a.y + a.height) * scale); ++y)
        for (int x = int(std::ceil(a.x * scale)) * 4; x < int((a.x + a.width) * scale) * 4; ++x)
          worst = std::max(worst, std::abs(full.pixels()[y * full.stride() + x] - part.pixels()[y * part.stride() + x]));
    EXPECT_LE(worst, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, RoundedFill, testing::Values(1.0f, 2.0f));

}  // namespace
