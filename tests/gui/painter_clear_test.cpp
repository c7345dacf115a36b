#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/paint.hpp"
#include "gui/raster.hpp"

namespace {

constexpr gui::Color ground{0.9f, 0.1f, 0.1f, 1};
constexpr gui::Color blue{0.1f, 0.2f, 0.8f, 1};

// A frame whose first quad covers the window in one opaque colour leaves out the clear it
// would paint over; any other first quad keeps it. Either way the picture is the one that
// clearing and then drawing gives.
TEST(PainterClear, APictureIsTheSameWithOrWithoutTheClear) {
  const gui::Size window{40, 30};
  const struct {
    const char* name;
    gui::Quad quad;
    gui::Color color;
  } cases[] = {
      {"opaque, the whole window", gui::Quad{{0, 0, 40, 30}}, blue},
      {"opaque, larger than the window", gui::Quad{{-5, -5, 60, 50}}, blue},
      {"a pixel short", gui::Quad{{0, 0, 39, 30}}, blue},
      {"half a pixel in", gui::Quad{{0.5f, 0, 40, 30}}, blue},
      {"see-through", gui::Quad{{0, 0, 40, 30}}, {0.1f, 0.2f, 0.8f, 0.5f}},
      {"rounded", gui::Quad{{0, 0, 40, 30}, gui::Border{gui::transparent, 0, 6}}, blue},
      {"bordered", gui::Quad{{0, 0, 40, 30}, gui::Border{{0, 0, 0, 0.5f}, 2, 0}}, blue},
      {"with a shadow", gui::Quad{{0, 0, 40, 30}, {}, gui::Shadow{{0, 0, 0, 0.5f}, {2, 2}, 4}}, blue},
  };
  for (float scale : {1.0f, 2.0f}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
      const auto draw = [&](gui::Renderer& r) {
        r.fill_quad(c.quad, c.color);
        r.fill_quad(gui::Quad{{10, 10, 8, 5}}, gui::Color{0, 1, 0, 0.5f});
      };
      gui::raster::Renderer painted(window, scale), expected(window, scale);
      gui::paint::Painter painter;
      painter.paint(painted, ground, draw);
      expected.clear(ground);
      draw(expected);
      const std::size_t bytes = std::size_t(expected.stride() * expected.pixel_height());
      EXPECT_EQ(std::memcmp(painted.pixels(), expected.pixels(), bytes), 0);
    }
  }
}

}  // namespace
