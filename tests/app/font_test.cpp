/*
 * Checks the embedded fonts: they load in a fixed order, a handle keeps the first family it is
 * given, and icon names resolve to characters through a map read from the icon font itself.
 * Lookups go through font::icon, whose fallback character and stderr line are both checked.
 * Altered copies of the icon font, built in memory, drive the map reader into its errors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support.hpp"

namespace {

namespace font = corvane::font;

TEST(Font, EmbeddedFilesRegisterInTheirOrder) {
  struct Expected {
    const char* family;
    gui::Weight weight;
  };
  const Expected expected[] = {
      {"Geist", gui::Weight::Normal},      {"Geist", gui::Weight::Medium},     {"Geist", gui::Weight::Bold},
      {"Geist", gui::Weight::Semibold},    {"Geist Mono", gui::Weight::Normal}, {"Geist Mono", gui::Weight::Bold},
      {"corvane-icons", gui::Weight::Normal},
  };
  const auto files = font::files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    auto loaded = gui::font::load_static(files[i]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (gui::Font{expected[i].family, expected[i].weight}));
  }
}

TEST(Font, HandleKeepsItsFirstFamily) {
  font::Handle h(gui::Weight::Semibold);
  // The death test runs get in a child process, so h is still unset when set is called below. It
  // has to come before the first set, after which get returns a font.
  EXPECT_DEATH((void)h.get(), "font is set on startup");
  h.set("Geist");
  h.set("Geist Mono");
  EXPECT_EQ(h.get(), (gui::Font{"Geist", gui::Weight::Semibold, gui::Stretch::Normal, gui::FontStyle::Normal}));
}

TEST(Font, IconMapHoldsEveryIconAndTheFallbackGlyph) {
  auto map = font::read_icon_map(font::icon_font());
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 19u);
  EXPECT_EQ(map->at(".notdef"), U'\uFFFF');
  EXPECT_EQ(map->at("layout-left"), U'\uE003');
}

TEST(Font, IconLookup) {
  app_test::load_fonts();
  struct Case {
    const char* name;
    const char* bytes;
    bool reported;
  };
  // The bytes are UTF-8: U+E011 is written EE 80 91. An unknown name gives U+FFFD and a report,
  // while .notdef is in the map and gives U+FFFF without one.
  const Case cases[] = {
      {"settings", "\xEE\x80\x91", false},      {"arrow-down-tag", "\xEE\x80\x80", false},
      {"rewind-solid", "\xEE\x80\x90", false},  {"minus", "\xEE\x80\x87", false},
      {"plus", "\xEE\x80\x8E", false},          {".notdef", "\xEF\xBF\xBF", false},
      {"Settings", "\xEF\xBF\xBD", true},       {"", "\xEF\xBF\xBD", true},
      {"steering-wheel", "\xEF\xBF\xBD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const gui::Text t = font::icon(c.name);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.content(), c.bytes);
    EXPECT_EQ(err, c.reported ? "icon '" + std::string(c.name) + "' not found\n" : "");
    EXPECT_FALSE(t.text_size());
  }
}

// A copy of the icon font with one table's tag renamed, or cut short.
std::vector<std::uint8_t> damaged(const char* tag, std::size_t keep = 0) {
  const auto file = font::icon_font();
  std::vector<std::uint8_t> bytes(file.begin(), file.end());
  if (keep) bytes.resize(keep);
  // A 12-byte header comes before 16-byte table records that start with their tag, so "cmap" turns
  // into "xmap" and is no longer found. A null tag skips the loop.
  for (std::size_t i = 12; tag && i + 4 <= bytes.size(); i += 16)
    if (std::equal(tag, tag + 4, bytes.begin() + long(i))) bytes[i] = 'x';
  return bytes;
}

TEST(Font, UnreadableIconFontsGiveAReadError) {
  EXPECT_EQ(font::read_icon_map(damaged("cmap")).error(), font::ReadError::MissingCmap);
  EXPECT_EQ(font::read_icon_map(damaged("post")).error(), font::ReadError::MissingPost);
  // Forty bytes hold the header, one whole record and 12 bytes of the next.
  EXPECT_EQ(font::read_icon_map(damaged(nullptr, 40)).error(), font::ReadError::ShortDirectory);
  EXPECT_EQ(font::read_icon_map(std::vector<std::uint8_t>{}).error(), font::ReadError::ShortDirectory);
}

}  // namespace
