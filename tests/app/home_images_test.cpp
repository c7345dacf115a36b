/*
 * Fetches home page pictures from a fake HTTPS server and checks that the bytes decode into images
 * or end in the right error. The fixture points the picture origin at that server through an
 * environment variable, so a test needs just its routes and a path.
 */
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

  // Must be declared before origin, whose initializer reads the server's authority.
  fakes::HttpServer server;
  test_support::ScopedVariable origin{"CORVANE_TV_ORIGIN",
                                      ("https://" + server.authority()).c_str()};
};

// A 6 x 4 PNG picture.
std::string png() {
  gui::raster::Renderer renderer({6, 4});
  renderer.clear(gui::white);
  const auto bytes = renderer.png();
  return {bytes.begin(), bytes.end()};
}

TEST_F(HomeImages, PictureBytesBecomeImages) {
  const std::string png = ::png();
  server.route("GET", "/image-resizer/image/a/b/landscape_hero_web",
               fakes::Reply::text(200, png, "image/png"));
  server.route("GET", "/image-resizer/image/c/landscape_web",
               fakes::Reply::text(200, png, "image/png"));
  // The hero route exists only under landscape_hero_web, so success shows that the last part of
  // the path was replaced.
  auto hero = run(corvane::home::hero_image("a/b/landscape_web"));
  ASSERT_TRUE(hero) << base::debug::compact(hero.error());
  EXPECT_EQ(hero->size(), (gui::Size{6, 4}));
  // The outer slashes are dropped and landscape_web is added, so "/c/" is requested as
  // c/landscape_web.
  auto card = run(corvane::home::meeting_image("/c/"));
  ASSERT_TRUE(card) << base::debug::compact(card.error());
  EXPECT_NE(card->id(), hero->id());
}

TEST_F(HomeImages, BytesThatAreNoPictureAreAnError) {
  // The PNG signature is intact but no image data follows it, so the download succeeds and the
  // decoding fails.
  server.route("GET", "/image-resizer/image/c/landscape_web",
               fakes::Reply::text(200, "\x89PNG\r\n\x1a\nfake", "image/png"));
  auto card = run(corvane::home::meeting_image("/c/"));
  ASSERT_FALSE(card);
  EXPECT_EQ(card.error().kind, data::home::Error::Kind::Picture);
  EXPECT_EQ(base::debug::compact(card.error()), "Picture(\"the bytes are no PNG, JPEG or WebP picture we can read\")");
}

TEST_F(HomeImages, ErrorsAreTheHomeTvError) {
  auto missing = run(corvane::home::hero_image(""));
  ASSERT_FALSE(missing);
  EXPECT_EQ(base::debug::compact(missing.error()), "Tv(MissingImagePath)");
  // No route is set for this path, so the error comes from the server's status.
  auto failed = run(corvane::home::meeting_image("gone"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, data::home::Error::Kind::Tv);
  EXPECT_EQ(failed.error().tv.http.kind, data::f1::http::Error::Kind::HttpStatus);
}

}  // namespace
