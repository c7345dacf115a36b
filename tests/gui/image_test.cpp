/*
 * Checks how pictures come in as bytes, take their size, are drawn and are let go again. The test
 * pictures are made in memory, as raw RGBA or as a PNG that the software renderer draws and
 * encodes, so the expected pixels are known beforehand. The layout and drawing tests show an image
 * in a harness and read colours back from its renderer, which needs a draw after each show. The
 * heap test compares memory use of the whole process, so the order of its allocations matters.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "gui/harness.hpp"
#include "gui/widget/flex.hpp"
#include "gui/widget/image.hpp"
#include "gui/widget/space.hpp"

namespace {

using gui::Length;
using M = int;

// Straight RGBA of a w x h picture whose four quarters are red, green, blue and white.
std::vector<std::uint8_t> quarters(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The lower half adds 2 and the right half adds 1: in a 4 x 4 picture, pixel (3, 1) gives 0
      // + 1, green, and pixel (0, 2) gives 2 + 0, blue.
      const int q = (y >= h / 2) * 2 + (x >= w / 2);
      const std::uint8_t px[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
      std::memcpy(&rgba[(std::size_t(y) * w + x) * 4], px[q], 4);
    }
  return rgba;
}

gui::Image solid(std::uint32_t w, std::uint32_t h, gui::Color c) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < w * h; ++i)
    for (float v : {c.r, c.g, c.b, c.a}) rgba.push_back(std::uint8_t(v * 255));
  // The result is dereferenced unchecked, so callers must pass sides above zero that from_rgba
  // accepts.
  return *gui::Image::from_rgba(w, h, rgba);
}

// PNG bytes of a picture drawn by the software renderer.
std::vector<std::uint8_t> png_of(gui::Size size, const std::function<void(gui::raster::Renderer&)>& draw) {
  gui::raster::Renderer r(size);
  // Pixels that the callback leaves alone keep zero alpha; the decoding test counts on this for
  // its third column.
  r.clear(gui::transparent);
  draw(r);
  return r.png();
}

// Alpha is not compared. The tolerance of 0.06 lets each channel differ by about 15 steps of 255.
void expect_color(gui::Color got, gui::Color want, const char* where) {
  EXPECT_NEAR(got.r, want.r, 0.06) << where;
  EXPECT_NEAR(got.g, want.g, 0.06) << where;
  EXPECT_NEAR(got.b, want.b, 0.06) << where;
}

const gui::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

TEST(Image, BytesThatAreNoPictureAreAnError) {
  const auto png = png_of({4, 4}, [](gui::raster::Renderer& r) { r.fill_quad({{0, 0, 4, 4}}, red); });
  // A PNG head that announces 12000 x 12000 pixels: 576 MB decoded.
  std::vector<std::uint8_t> huge(png.begin(), png.begin() + 33);
  // 12000 is 0x2EE0, stored big-endian as PNG does. The signature, chunk length and chunk type
  // take 16 bytes, so the width starts at byte 16 and the height at byte 20. The head ends at byte
  // 33 with a checksum that still belongs to the 4 x 4 picture, yet the error wanted is TooLarge.
  const std::uint8_t side[4] = {0, 0, 0x2E, 0xE0};
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    gui::ImageError error;
  } cases[] = {
      {"empty", {}, gui::ImageError::Undecodable},
      {"garbage", {1, 2, 3, 4}, gui::ImageError::Undecodable},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, gui::ImageError::Undecodable},
      {"truncated PNG", std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)),
       gui::ImageError::Undecodable},
      {"WebP head only", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, gui::ImageError::Undecodable},
      {"too large", huge, gui::ImageError::TooLarge},
  };
  for (const auto& c : cases) {
    const auto image = gui::Image::from_bytes(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error(), c.error) << c.name;
  }
  // A 2 x 2 picture needs 16 bytes, so 15 is one short.
  EXPECT_EQ(gui::Image::from_rgba(2, 2, std::vector<std::uint8_t>(15)).error(), gui::ImageError::ByteCount);
  // Zero bytes do match 0 x 0 pixels, but a picture without pixels is refused all the same.
  EXPECT_EQ(gui::Image::from_rgba(0, 0, {}).error(), gui::ImageError::ByteCount);
  // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits. The four bytes do not match the size
  // either, so the limit has to be reported ahead of the byte count.
  EXPECT_EQ(gui::Image::from_rgba(1 << 16, 1 << 16, std::vector<std::uint8_t>(4)).error(), gui::ImageError::TooLarge);
}

TEST(Image, DecodesToPremultipliedPixelsOfItsSize) {
  const auto png = png_of({3, 2}, [](gui::raster::Renderer& r) {
    r.fill_quad({{0, 0, 1, 2}}, red);
    r.fill_quad({{1, 0, 1, 2}}, gui::Color{0, 0, 1, 0.5f});
  });
  const auto image = gui::Image::from_bytes(png);
  ASSERT_TRUE(image) << gui::error_text(image.error());
  EXPECT_EQ(image->width(), 3u);
  EXPECT_EQ(image->height(), 2u);
  ASSERT_EQ(image->pixels().size(), 3u * 2 * 4);
  std::uint32_t first, second, third;
  std::memcpy(&first, &image->pixels()[0], 4);
  std::memcpy(&second, &image->pixels()[4], 4);
  std::memcpy(&third, &image->pixels()[8], 4);
  // Read as a number, a pixel has alpha in the top byte, then red, green and blue; opaque red is
  // therefore 0xFFFF0000.
  EXPECT_EQ(first, 0xFFFF0000u);
  EXPECT_NEAR(double(second >> 24), 128, 1);         // half alpha
  EXPECT_NEAR(double(second & 0xFF), 128, 1);        // blue scaled by it
  EXPECT_EQ(second & 0x00FFFF00u, 0u);
  EXPECT_EQ(third, 0u);
  // Decoding the same bytes again gives another id, so ids tell pictures apart by decoding and not
  // by content.
  EXPECT_NE(gui::Image::from_bytes(png)->id(), image->id());
}

TEST(Image, ScalesUpAndDownToTheSideItFills) {
  const struct {
    const char* name;
    std::uint32_t w, h;
    Length width, height;
    gui::Size node;
  } cases[] = {
      {"2x2 filling 100 wide grows to 100 x 100", 2, 2, Length::fill(), Length::shrink(), {100, 100}},
      {"200x100 fixed 50 wide shrinks to 50 x 25", 200, 100, Length::fixed(50), Length::shrink(), {50, 25}},
      {"20x10 fixed 40 high grows to 80 x 40", 20, 10, Length::shrink(), Length::fixed(40), {80, 40}},
      {"400x100 shrinking keeps to the window", 400, 100, Length::shrink(), Length::shrink(), {100, 25}},
      {"20x10 shrinking keeps its size", 20, 10, Length::shrink(), Length::shrink(), {20, 10}},
  };
  for (const auto& c : cases) {
    gui::Harness<M> h({100, 100});
    h.show(gui::image(*gui::Image::from_rgba(c.w, c.h, quarters(c.w, c.h))).width(c.width).height(c.height));
    EXPECT_EQ(h.layout().bounds().size(), c.node) << c.name;
    h.draw();
    // The quarters land in the quarters of the drawn picture.
    const float qw = c.node.width / 4, qh = c.node.height / 4;
    // The probes sit a quarter and three quarters along each side, in the middle of the coloured
    // quarters and away from the seams, where scaling blends colours. For the 50 x 25 node they
    // are x 12 and 37, y 6 and 18.
    expect_color(h.renderer().pixel(int(qw), int(qh)), red, c.name);
    expect_color(h.renderer().pixel(int(3 * qw), int(qh)), green, c.name);
    expect_color(h.renderer().pixel(int(qw), int(3 * qh)), blue, c.name);
    expect_color(h.renderer().pixel(int(3 * qw), int(3 * qh)), gui::white, c.name);
  }
}

TEST(Image, RoundsEachCornerByItsOwnRadius) {
  const gui::Color background = gui::Theme{}.palette.background;
  const struct {
    const char* name;
    std::uint32_t w;
    gui::ContentFit fit;
    gui::Radius radius;
    bool top_left, top_right, bottom_right, bottom_left;  // whether the corner is cut
  } cases[] = {
      {"all corners", 40, gui::ContentFit::Contain, 10, true, true, true, true},
      {"top corners only", 40, gui::ContentFit::Contain, {10, 10, 0, 0}, true, true, false, false},
      {"bottom right only", 40, gui::ContentFit::Contain, {0, 0, 10, 0}, false, false, true, false},
      // A wider picture covering the box is rounded at the box, where it is cut.
      {"covered box", 120, gui::ContentFit::Cover, {10, 0, 0, 10}, true, false, false, true},
  };
  for (const auto& c : cases) {
    gui::Harness<M> h({60, 60});
    h.show(gui::Column<M>(gui::elements<M>(
                              gui::image(solid(c.w, 40, red)).width(40).height(40).content_fit(c.fit).border_radius(c.radius)))
               .padding(10));
    h.draw();
    // The box spans 10 to 50. The centre of pixel 11 lies 8.5 from the arc's centre at 20 on both
    // axes, about 12 away, so a radius of 10 cuts it; six pixels further in the distance is about
    // 3.5 and the picture shows.
    const auto corner = [&](int x, int y, bool cut, const char* which) {
      expect_color(h.renderer().pixel(x, y), cut ? background : red, which);
      // Away from the corner the picture is always there.
      expect_color(h.renderer().pixel(x < 30 ? x + 6 : x - 6, y < 30 ? y + 6 : y - 6), red, which);
    };
    SCOPED_TRACE(c.name);
    corner(11, 11, c.top_left, "top left");
    corner(48, 11, c.top_right, "top right");
    corner(48, 48, c.bottom_right, "bottom right");
    corner(11, 48, c.bottom_left, "bottom left");
    // Outside the box nothing of a covering picture shows.
    expect_color(h.renderer().pixel(5, 30), background, "left of the box");
  }
}

// Bytes the C heap has handed out, mapped blocks included.
std::size_t heap_in_use() {
  // glibc counts large blocks that it maps separately in hblkhd, not in uordblks, so a 4 MiB pixel
  // buffer could be missed without the sum.
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(Image, PixelsGoWithTheLastElementThatHoldsTheHandle) {
  constexpr std::uint32_t side = 1024;
  constexpr std::size_t bytes = std::size_t(side) * side * 4;
  gui::Harness<M> h({100, 100});
  h.show(gui::Space(Length::fill(), Length::fill()));
  h.draw();
  // Measured after a first draw, so that what the harness allocates for that frame is already in
  // the baseline.
  const std::size_t before = heap_in_use();
  auto image = gui::Image::from_rgba(side, side, quarters(side, side));
  ASSERT_TRUE(image);
  h.show(gui::image(std::move(*image)).width(Length::fill()));
  // Replaces whatever the moved-from handle may still hold, which leaves the shown element as the
  // one holder on the test's side.
  image = gui::Image::from_rgba(1, 1, std::vector<std::uint8_t>(4));
  h.draw();
  h.draw();
  EXPECT_GE(heap_in_use(), before + bytes);  // the shown element still holds the pixels
  h.show(gui::Space(Length::fill(), Length::fill()));
  h.draw();
  // Half the buffer, 2 MiB, is left as room for unrelated allocations.
  EXPECT_LT(heap_in_use(), before + bytes / 2);  // neither the renderer nor the widget tree kept them
}

}  // namespace

namespace {

TEST(Image, DefaultHandleIsAnEmptyPictureThatTakesNoRoom) {
  gui::Harness<M> h({50, 50});
  h.show(gui::image(gui::Image{}));
  EXPECT_EQ(h.layout().bounds().size(), (gui::Size{0, 0}));
  // Drawing has to get through with no pixels to read.
  h.draw();
  EXPECT_EQ(gui::Image{}.id(), 0u);
  EXPECT_TRUE(gui::Image{}.pixels().empty());
}

}  // namespace
