/*
 * Tests the check for a newer release: fetching the latest record of a channel, reading it, and
 * comparing its version with the running one. The fetch gives a record or nothing, so the fixture
 * pairs a fake backend with a log capture, where the reason for an empty result can be seen. The
 * tests of the record and of the versions need no server and call the parser and the comparison
 * directly.
 */
#include "data/version.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"

namespace {

using base::log::Level;
using data::config::Channel;
using data::version::Latest;
using fakes::HttpServer;
using fakes::Reply;
using test_support::ScopedVariable;

// The log target that the check's own events must carry; it is matched together with level and
// message.
constexpr std::string_view TARGET = "data::version";

// A valid record in object form, with an unknown member at its end. The size tests cut off its
// first or last brace to splice in another member, so it must begin and end with exactly that
// brace.
const std::string RELEASE =
    R"({"version":"0.2.0","notes":"# New","mandatory":true,"pub_date":"2024-03-01T12:00:00+02:00",)"
    R"("url":"https://host/corvane.bin","checksum":"ab","signature":"c2ln","extra":[1]})";

class ReleaseCheck : public testing::Test {
 protected:
  void SetUp() override { fakes::use_test_ca(); }

  std::optional<Latest> check(Channel channel = Channel::ga) {
    return fakes::run(data::version::latest(channel));
  }
  // Covers the ga channel, which is the default of check; another channel needs a route of its
  // own.
  void answer(Reply reply) { server.route("GET", "/api/release/ga/latest", std::move(reply)); }

  HttpServer server;
  ScopedVariable server_url{"CORVANE_SERVER_URL", server.url("/api").c_str()};
  // Collects events for the whole test. Loops clear it before each case, or an earlier case's
  // event could satisfy a later one.
  base::log::Capture log;
};

TEST_F(ReleaseCheck, ReadsTheRecordWithItsOffsetApplied) {
  answer(Reply::json(RELEASE));
  auto release = check();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->notes, "# New");
  EXPECT_TRUE(release->mandatory);
  // 12:00 at an offset of +02:00 is 10:00 in UTC, so the offset must be subtracted and not merely
  // dropped.
  EXPECT_EQ(release->pub_date, *base::time::UtcDateTime::from_civil(2024, 3, 1, 10, 0, 0));
  EXPECT_EQ(release->url, "https://host/corvane.bin");
  EXPECT_EQ(release->checksum, "ab");
  EXPECT_EQ(release->signature, "c2ln");
  EXPECT_TRUE(log.events().empty());
}

TEST_F(ReleaseCheck, BodiesThatAreNotARecordGiveNone) {
  // The array form gives the seven fields by position: version, notes, mandatory, pub_date, url,
  // checksum and signature.
  const std::string good_array =
      R"(["1.0.0","n",false,"2024-03-01T00:00:00-23:59","u","c","s"])";
  struct Case {
    std::string body;
    bool read;
  } cases[] = {
      {good_array, true},
      {" " + RELEASE + "\r\n", true},
      {R"({"version":"1","notes":"","mandatory":false,"url":"u","checksum":"c","signature":"s"})", false},
      {R"({"version":"1","notes":"","mandatory":"false","pub_date":"2024-03-01T00:00:00Z","url":"u","checksum":"c","signature":"s"})", false},
      {R"({"version":"1","version":"2","notes":"","mandatory":false,"pub_date":"2024-03-01T00:00:00Z","url":"u","checksum":"c","signature":"s"})", false},
      {R"({"version":"1","notes":"","mandatory":false,"pub_date":"2024-03-01 noon","url":"u","checksum":"c","signature":"s"})", false},
      {RELEASE + " x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    log.clear();
    answer(Reply::json(c.body));
    auto release = check();
    // Result and log must be opposites: a body that is no record gives the parse error in the log,
    // and a good one must not leave it there.
    EXPECT_EQ(release.has_value(), c.read) << c.body;
    EXPECT_EQ(log.contains(Level::error, TARGET, "failed to parse latest release from backend"),
              !c.read)
        << c.body;
  }
}

// The installer's size is a key the object form may add; the array form has no place for it.
TEST(ReleaseRecord, TheInstallersSizeIsOptional) {
  // The record without its closing brace, open for one more member.
  const std::string seven = RELEASE.substr(0, RELEASE.size() - 1);
  // The size is an unsigned 64-bit number, and its largest value, 18446744073709551615, must come
  // through exactly. Null counts as absent. A string, a negative number, a fraction or a second
  // size makes the whole record fail, not just the size.
  struct Case {
    std::string body;
    bool read;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {RELEASE, true, std::nullopt},
      {seven + R"(,"size":73400320})", true, 73400320},
      {R"({"size":18446744073709551615,)" + RELEASE.substr(1), true, 18446744073709551615u},
      {seven + R"(,"size":null})", true, std::nullopt},
      {R"(["1.0.0","n",false,"2024-03-01T00:00:00Z","u","c","s"])", true, std::nullopt},
      {seven + R"(,"size":"1000"})", false, std::nullopt},
      {seven + R"(,"size":-1})", false, std::nullopt},
      {seven + R"(,"size":1.5})", false, std::nullopt},
      {seven + R"(,"size":1,"size":2})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto release = data::version::read_latest(c.body);
    ASSERT_EQ(release.has_value(), c.read) << c.body;
    if (release) {
      EXPECT_EQ(release->size, c.size) << c.body;
    }
  }
}

// Anything but status 200 gives no release, even a 201 with a valid record. If the body parses as
// an error message, in object or array form, that message is logged; otherwise the check ends
// without a log entry.
TEST_F(ReleaseCheck, ErrorRepliesAreLoggedOnlyWhenTheyParse) {
  struct Case {
    int status;
    std::string body;
    bool logged;
  } cases[] = {
      {404, R"({"message":"no such channel"})", true},
      {503, R"(["overloaded"])", true},
      {204, "", false},
      {500, "<html>oops</html>", false},
      {201, RELEASE, false},  // a record under another 2xx is not a release
  };
  for (const auto& c : cases) {
    log.clear();
    answer(Reply::json(c.body, c.status));
    EXPECT_FALSE(check()) << c.status;
    auto events = log.events();
    if (!c.logged) {
      EXPECT_TRUE(events.empty()) << c.status;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.status;
    EXPECT_EQ(events[0].message, "error fetching latest release");
    ASSERT_EQ(events[0].fields.size(), 1u);
    EXPECT_EQ(events[0].fields[0].name, "message");
    // The logged value has to be a piece of the body: "no such channel" from the object,
    // "overloaded" from the array.
    EXPECT_NE(c.body.find(events[0].fields[0].value), std::string::npos);
  }
}

TEST_F(ReleaseCheck, ChannelGoesIntoPathAndUserAgent) {
  // Answers whatever path is asked for, so a wrong path shows in the comparison below and not as a
  // missing route.
  server.fallback([](const fakes::RecordedRequest&) { return Reply::json(RELEASE); });
  for (Channel channel : {Channel::ga, Channel::beta, Channel::dev}) {
    std::string name(data::config::text(channel));
    ASSERT_TRUE(check(channel)) << name;
    auto request = server.requests().back();
    EXPECT_EQ(request.path, "/api/release/" + name + "/latest");
    EXPECT_EQ(request.query, "arch=x86_64&platform=linux");
    EXPECT_EQ(request.header("User-Agent"), "corvane/0.1.0/" + name);
  }
}

TEST_F(ReleaseCheck, UnreachableOrSilentBackendGivesNone) {
  std::string refused;
  {
    // Destroyed at the end of this block, which leaves an address where nothing listens any more.
    HttpServer gone;
    refused = gone.url("/api");
  }
  {
    // Held in a block of its own, so that the silent reply further down is asked for at the
    // fixture's server again.
    ScopedVariable url("CORVANE_SERVER_URL", refused.c_str());
    EXPECT_FALSE(check());
    EXPECT_TRUE(log.contains(Level::error, TARGET, "failed to get latest release from backend"));
  }
  log.clear();
  // Kept short because the server never answers. The value shows up again in the logged
  // Timeout(1), which proves that the setting was used.
  ScopedVariable timeout("CORVANE_RELEASE_CHECK_TIMEOUT", "1");
  Reply silent;
  silent.never_answer = true;
  answer(silent);
  EXPECT_FALSE(check());
  EXPECT_TRUE(log.contains("Timeout(1)"));
}

// All cases are held against a running 0.1.0. A prerelease ranks below its release, so
// 0.1.0-beta.1 is not newer but 0.1.1-rc.1 is. Build metadata does not count, which is why 0.1.0+7
// is not newer. Texts that do not parse, such as v0.2.0 and 0.2, are never offered as newer.
TEST(ReleaseVersion, IsNewerThanRunning) {
  struct Case {
    std::string release;
    bool newer;
  } cases[] = {
      {"0.1.0", false},       {"0.2.0", true},         {"0.1.1", true},
      {"1.0.0", true},        {"0.0.9", false},        {"0.1.0-beta.1", false},
      {"0.1.1-rc.1", true},   {"0.1.0+7", false},      {"0.1.1+7", true},
      {"v0.2.0", false},      {"0.2", false},          {"10.0.0", true},
  };
  for (const auto& c : cases) {
    Latest release;
    release.version = c.release;
    EXPECT_EQ(data::version::is_newer(release, "0.1.0"), c.newer) << c.release;
  }
}

TEST(ReleaseVersion, UnparsableVersionsWarnOnce) {
  base::log::Capture log;
  Latest release;
  release.version = "v1.0.0";
  // Both versions are malformed, yet one event is expected: the remote version is parsed first,
  // and its failure ends the comparison.
  EXPECT_FALSE(data::version::is_newer(release, "garbage"));
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_TRUE(log.contains(Level::warn, TARGET, "failed to parse remote latest version"));
  EXPECT_EQ(log.events()[0].fields[0].name, "err");

  log.clear();
  // With a good remote version the running one gets parsed as well, and "0.1" fails for lack of a
  // third number.
  release.version = "1.0.0";
  EXPECT_FALSE(data::version::is_newer(release, "0.1"));
  EXPECT_TRUE(log.contains(Level::warn, TARGET, "failed to parse current version"));
}

// Neighbours in the ascending list are compared both ways round. Numeric identifiers compare as
// numbers, so beta.2 comes before beta.11, although as text it would come after. The last entry
// has the largest unsigned 64-bit number as its major version.
TEST(ReleaseVersion, PrecedenceFollowsSemanticVersioning) {
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.1.0",         "2.0.0",            "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = data::version::parse_semver(ascending[i]);
    auto higher = data::version::parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(data::version::compare(*lower, *higher), 0) << ascending[i];
    EXPECT_GT(data::version::compare(*higher, *lower), 0) << ascending[i];
  }
  // Build metadata is kept in the parsed version, split at its dots, but has no part in the order:
  // these two differ in it alone and compare as equal.
  auto a = data::version::parse_semver("1.0.0-rc.1+build.1");
  auto b = data::version::parse_semver("1.0.0-rc.1+build.2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->build, (std::vector<std::string>{"build", "1"}));
  EXPECT_EQ(data::version::compare(*a, *b), 0);
}

TEST(ReleaseVersion, RefusesMalformedVersions) {
  // Refused are missing or extra numbers, leading zeros, empty identifiers, characters outside
  // letters, digits and hyphen, and 18446744073709551616, one more than 64 bits can hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                           "1.2.3+", "1.2.3-a..b", "1.2.x", "1.2.3-a_b", " 1.2.3",
                           "18446744073709551616.0.0"}) {
    EXPECT_FALSE(data::version::parse_semver(text)) << text;
  }
  // The leading zeros are allowed here: 0a is not a numeric identifier, and the rule does not
  // apply to build metadata such as 001. An identifier may also consist of hyphens alone.
  EXPECT_TRUE(data::version::parse_semver("1.2.3-0a.x-y+001.--"));
}

}  // namespace
