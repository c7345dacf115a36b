/*
 * Tests the fetch of a circuit's track geometry from the backend, against a local fake server. The
 * fixture sets the backend's base address, registers a reply at the expected path and runs the
 * fetch, which gives a shared response or an error. An error is of kind Request when no complete
 * reply was had, and of kind Parsing when the body could not be decoded.
 */
#include "data/track.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"

namespace {

namespace track = data::track;
using fakes::Reply;
using fakes::run;
using Kind = track::Error::Kind;

// Holds the largest signed 64-bit number as a coordinate, which a detour through a double would
// change, and an unknown member, extra, that must be skipped.
const std::string reply_body =
    R"({"fallback":false,"year":2024,"extra":{"any":[1,2]},"data":{)"
    R"("track":[{"x":-12,"y":5,"z":9223372036854775807},{"x":1,"y":2,"z":3}],)"
    R"("sectors":[{"start":{"x":-12,"y":5,"z":0},"end":{"x":1,"y":2,"z":3}}]}})";

class Track : public testing::Test {
 protected:
  void SetUp() override { fakes::use_test_ca(); }

  base::expected<track::SharedResponse, track::Error> fetch(Reply reply) {
    // The two arguments become path segments behind the base address: /api with 2024 and 63 gives
    // /api/track/2024/63.
    server.route("GET", "/api/track/2024/63", std::move(reply));
    return run(track::fetch(2024, 63));
  }

  // Must be built before backend, which takes its address.
  fakes::HttpServer server;
  test_support::ScopedVariable backend{"CORVANE_SERVER_URL", server.url("/api").c_str()};
};

TEST_F(Track, ReadsTheCircuitFromItsAddress) {
  auto got = fetch(Reply::json(reply_body));
  ASSERT_TRUE(got) << base::debug::compact(got.error());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/track/2024/63");
  // The first star opens the expected value, the second the shared pointer inside it.
  const auto& response = **got;
  EXPECT_EQ(response.year, 2024);
  ASSERT_EQ(response.data.track.size(), 2u);
  EXPECT_EQ(response.data.track[0].x, -12);
  EXPECT_EQ(response.data.track[0].z, 9223372036854775807);
  ASSERT_EQ(response.data.sectors.size(), 1u);
  EXPECT_EQ(response.data.sectors[0].end.z, 3);
  // The fetch must keep no reference of its own, so the caller is the sole owner.
  EXPECT_EQ(got->use_count(), 1);
}

// The body decides and not the status: a valid record under 404 is read, while an HTML page under
// the same status is a decoding error. Numbers must be whole and fit their type, so
// 9223372036854775808, one past the 64-bit range, fails.
TEST_F(Track, ReplyVariants) {
  struct Case {
    std::string name;
    Reply reply;
    bool reads;
  } cases[] = {
      {"empty geometry", Reply::json(R"({"fallback":true,"year":2024,"data":{"track":[],"sectors":[]}})"), true},
      {"valid body on 404", Reply::json(reply_body, 404), true},
      {"without fallback", Reply::json(R"({"year":2024,"data":{"track":[],"sectors":[]}})"), false},
      {"fraction", Reply::json(R"({"fallback":true,"year":1,"data":{"track":[{"x":12.5,"y":0,"z":0}],"sectors":[]}})"), false},
      {"beyond i64", Reply::json(R"({"fallback":true,"year":1,"data":{"track":[{"x":9223372036854775808,"y":0,"z":0}],"sectors":[]}})"), false},
      {"year beyond i32", Reply::json(R"({"fallback":true,"year":2147483648,"data":{"track":[],"sectors":[]}})"), false},
      {"fallback not a boolean", Reply::json(R"({"fallback":1,"year":1,"data":{"track":[],"sectors":[]}})"), false},
      {"field twice", Reply::json(R"({"fallback":true,"fallback":true,"year":1,"data":{"track":[],"sectors":[]}})"), false},
      {"trailing text", Reply::json(reply_body + " x"), false},
      {"html error page", Reply::text(404, "<html><body>Not Found</body></html>", "text/html"), false},
  };
  // Not const, because each reply is moved out and used once.
  for (auto& c : cases) {
    auto got = fetch(std::move(c.reply));
    ASSERT_EQ(bool(got), c.reads) << c.name;
    if (got) continue;
    EXPECT_EQ(got.error().kind, Kind::Parsing) << c.name;
    EXPECT_TRUE(got.error().message.starts_with("Failed to decode response: ")) << c.name;
  }
}

TEST_F(Track, TransportFaultsAreRequestErrors) {
  auto cut = Reply::json(reply_body);
  // The reply breaks off after 10 bytes, so this fails as a transfer before decoding can matter.
  cut.close_after = 10;
  auto got = fetch(std::move(cut));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Request);

  // With no backend address set, the fetch fails with the same kind as a broken transfer.
  test_support::ScopedVariable unset{"CORVANE_SERVER_URL", nullptr};
  auto unconfigured = run(track::fetch(2024, 63));
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error().kind, Kind::Request);
  EXPECT_EQ(base::debug::compact(unconfigured.error()),
            "Request { message: \"" + unconfigured.error().message + "\" }");
}

}  // namespace
