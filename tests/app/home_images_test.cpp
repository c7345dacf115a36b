#include <gtest/gtest.h>

#include <string>

#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/test_ca.hpp"
#include "gui/raster.hpp"
#include "src/home/images.hpp"
#include "support/environment.hpp"

namespace {

using fakes::run;

class HomeImages : public testing::Test {
 protected:
  void SetUp() override { fakes::use_test_ca(); }

  fakes::HttpServer server;
  test_support::ScopedVariable origin{"CORVANE_TV_ORIGIN",
                                      ("https://" + server.authority()).c_str()};
};

std::string png_picture() {
  gui::raster::Renderer renderer({16, 9});
  renderer.clear(gui::Color::rgb8(0x20, 0x40, 0xE0));
  const auto png = renderer.png();
  return {png.begin(), png.end()};
}

TEST_F(HomeImages, PictureBytesBecomeImages) {
  const std::string png = png_picture();
  server.route("GET", "/image-resizer/image/a/b/landscape_hero_web",
               fakes::Reply::text(200, png, "image/png"));
  server.route("GET", "/image-resizer/image/c/landscape_web",
               fakes::Reply::text(200, png, "image/png"));
  auto hero = run(corvane::home::hero_image("a/b/landscape_web"));
  ASSERT_TRUE(hero) << hero.error().debug();
  EXPECT_EQ(std::string(hero->bytes().begin(), hero->bytes().end()), png);
  auto card = run(corvane::home::meeting_image("/c/"));
  ASSERT_TRUE(card) << card.error().debug();
  EXPECT_NE(card->id(), hero->id());
}

// A reply that is no picture we can draw (an AVIF, a truncated file, an error page sent
// with 200) fails instead of giving a picture that shows nothing.
TEST_F(HomeImages, UndecodableBytesAreAFailure) {
  const std::string png = png_picture();
  for (const std::string& body : {std::string("\x89PNG\r\n\x1a\nfake"), png.substr(0, png.size() / 2),
                                  std::string("<html>moved</html>"), std::string()}) {
    server.route("GET", "/image-resizer/image/c/landscape_web", fakes::Reply::text(200, body, "image/png"));
    auto card = run(corvane::home::meeting_image("c"));
    ASSERT_FALSE(card) << body.size();
    EXPECT_EQ(card.error().debug(), "Tv(UndecodableImage)");
  }
}

TEST_F(HomeImages, ErrorsAreTheHomeTvError) {
  auto missing = run(corvane::home::hero_image(""));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(), "Tv(MissingImagePath)");
  auto failed = run(corvane::home::meeting_image("gone"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, data::home::Error::Kind::Tv);
  EXPECT_EQ(failed.error().tv.http.kind, data::f1::http::Error::Kind::HttpStatus);
}

}  // namespace
