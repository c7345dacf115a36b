#include <gtest/gtest.h>

#include <string>

#include "gui/harness.hpp"
#include "gui/widget/canvas.hpp"

namespace {

using M = std::string;

// A canvas whose one layer is a cached green disc; it counts the layer's builds and hands
// out the geometry it drew last.
struct Disc {
  struct State {
    gui::canvas::Cache cache;
  };
  int* builds;
  gui::canvas::Geometry* last;
  bool* clear;
  gui::canvas::Action<M> update(State&, const gui::Event&, const gui::Rectangle&, gui::Cursor) const { return {}; }
  std::vector<gui::canvas::Geometry> draw(const State& s, gui::Renderer&, const gui::Theme&, const gui::Rectangle& b,
                                          gui::Cursor) const {
    if (*clear) s.cache.clear(), *clear = false;
    *last = s.cache.draw(b.size(), [this, centre = gui::Point{b.width / 2, b.height / 2}](gui::canvas::Frame& f) {
      ++*builds;
      f.fill(gui::Path::circle(centre, 20), gui::Background{gui::Color::rgb8(0x19, 0xC3, 0x32)});
    });
    return {*last};
  }
};

const gui::Layer& layer_of(const gui::canvas::Geometry& g) {
  return *std::get<gui::canvas::DrawLayer>(g->front()).layer;
}

TEST(CanvasCache, ALayerIsDrawnOnceAndBlittedUntilClearedOrResized) {
  int builds = 0;
  bool clear = false;
  gui::canvas::Geometry last;
  gui::Harness<M> h({100, 80}, {}, 2);
  const auto show = [&] { h.show(gui::Canvas<M, Disc>(Disc{&builds, &last, &clear})); };
  show();
  h.draw();
  ASSERT_EQ(builds, 1);
  const void* pixels = layer_of(last).pixels.get();
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(layer_of(last).scale, 2);
  // The disc's centre, in device pixels, is green; a corner is the background.
  EXPECT_GT(h.renderer().pixel(100, 80).g, 0.7f);
  EXPECT_EQ(h.renderer().pixel(2, 2), h.renderer().pixel(198, 2));

  // New views and full redraws reuse the layer's pixels.
  for (int i = 0; i < 3; ++i) {
    show();
    h.invalidate();
    h.draw();
  }
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(layer_of(last).pixels.get(), pixels);
  EXPECT_GT(h.renderer().pixel(100, 80).g, 0.7f);

  clear = true;
  show();
  h.draw();
  EXPECT_EQ(builds, 2);

  h.resize({120, 80});
  show();
  h.draw();
  EXPECT_EQ(builds, 3);
  EXPECT_GT(h.renderer().pixel(120, 80).g, 0.7f);
}

}  // namespace
