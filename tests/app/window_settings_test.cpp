/*
 * Checks that the window settings keep the toolkit's defaults apart from an icon, that bad bytes
 * give no icon, and that the embedded picture is decoded into separate copies with the expected
 * size and transparency.
 */
#include "src/window/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "src/main/embedded_image.hpp"

// The encoded welcome picture as the build embeds it.
extern "C" {
// The first byte and the one past the last, used below as a half-open range.
extern const std::uint8_t corvane_welcome_image_start[], corvane_welcome_image_end[];
}

namespace {

namespace w = corvane::window;

TEST(WindowSettings, AreTheToolkitDefaultsWithTheEmbeddedIcon) {
  const gui::window::Settings s = w::settings();
  const gui::window::Settings defaults;
  EXPECT_EQ(s.size, defaults.size);
  EXPECT_EQ(s.exit_on_close_request, defaults.exit_on_close_request);
  EXPECT_EQ(s.min_size, defaults.min_size);
  ASSERT_TRUE(s.icon);
  // The 950 x 950 picture is kept at the size windows are given.
  EXPECT_EQ(s.icon->width, 237u);
  EXPECT_EQ(s.icon->height, 237u);
  // Four bytes a pixel without row padding: 224676 bytes.
  EXPECT_EQ(s.icon->rgba.size(), 237u * 237u * 4u);
}

TEST(WindowSettings, BytesThatAreNoPictureGiveNoIcon) {
  const std::span<const std::uint8_t> png(corvane_welcome_image_start, corvane_welcome_image_end);
  // The whole picture decodes, so its first 100 bytes fail below because of the cut.
  ASSERT_TRUE(gui::window::icon_from_image(png));
  const std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  const std::vector<std::vector<std::uint8_t>> bad = {
      {}, not_png, std::vector<std::uint8_t>(png.begin(), png.begin() + 100), std::vector<std::uint8_t>(4096, 0xFF)};
  for (const auto& bytes : bad) EXPECT_FALSE(gui::window::icon_from_image(bytes)) << bytes.size() << " bytes";
}

TEST(EmbeddedImage, IsAFreshCopyWithANewIdOnEveryCall) {
  const gui::Image first = corvane::main::embedded_image(), second = corvane::main::embedded_image();
  EXPECT_NE(first.id(), second.id());
  EXPECT_TRUE(std::ranges::equal(first.pixels(), second.pixels()));
  // Both images are alive here, so different addresses mean separate storage.
  EXPECT_NE(first.pixels().data(), second.pixels().data());
}

TEST(EmbeddedImage, IsThe711By244WelcomePictureWithTransparency) {
  const gui::Image picture = corvane::main::embedded_image();
  EXPECT_EQ(picture.width(), 711u);
  EXPECT_EQ(picture.height(), 244u);
  const auto pixels = picture.pixels();
  std::size_t clear = 0, solid = 0;
  // Starts at 3 to visit the alpha byte of each pixel. With four bytes a pixel, size / 8 is half
  // the pixel count: 86742 of 173484.
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    clear += pixels[i] == 0;
    solid += pixels[i] == 255;
  }
  EXPECT_GT(clear, pixels.size() / 8);  // mostly see-through around the artwork
  EXPECT_GT(solid, 1000u);
}

}  // namespace
