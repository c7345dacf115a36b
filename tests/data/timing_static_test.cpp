/*
 * Tests the client that reads a live timing archive over HTTP: the season index, a session's feed
 * index, its archive status and its raw stream text. A test registers replies on a local fake
 * server, runs one call to its end through run, and checks the parsed value, the kind of error or
 * the path requested. The fixture points CORVANE_LIVETIMING_HOST at that server, so it has to be
 * set before a request is made. Bodies for the season tests start from a valid JSON document that
 * is then changed in one place at a time.
 */
#include "data/f1/timing_static.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "support/environment.hpp"
#include "support/realdata.hpp"

namespace {

namespace ts = data::f1::timing_static;
using data::race_state::Topic;
using fakes::Reply;
using fakes::run;
using json = nlohmann::json;
using Kind = data::f1::http::Error::Kind;

// A session record that the reader accepts as it stands. SeasonFieldsAreStrict edits single
// members of it, so the rest must stay valid or a case would fail for another reason than its own.
json session() {
  return {{"Key", 9558},
          {"Type", "Practice"},
          {"Number", 1},
          {"Name", "Practice 1"},
          {"StartDate", "2024-07-05T12:30:00"},
          {"EndDate", "2024-07-05T13:30:00"},
          {"GmtOffset", "01:00:00"},
          {"Path", "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/"}};
}

// One meeting with one session. The json::array calls force arrays of one element, since a plain
// brace list around a single json value may be taken as a copy of that value.
json season() {
  json meeting = {{"Sessions", json::array({session()})},
                  {"Key", 1240},
                  {"Code", "GBR"},
                  {"Number", 12},
                  {"Location", "Silverstone"},
                  {"OfficialName", "FORMULA 1 QATAR AIRWAYS BRITISH GRAND PRIX 2024"},
                  {"Name", "British Grand Prix"},
                  {"Country", {{"Key", 2}, {"Code", "GBR"}, {"Name", "Great Britain"}}},
                  {"Circuit", {{"Key", 2}, {"ShortName", "Silverstone"}}}};
  return {{"Year", 2024}, {"Meetings", json::array({meeting})}};
}

class TimingStatic : public testing::Test {
 protected:
  // The addresses are https ones, as index_url shows below, so the test authority has to be in
  // place before the first request.
  void SetUp() override { fakes::use_test_ca(); }

  base::expected<ts::Season, ts::Error> season_reply(Reply reply) {
    // Called repeatedly within one test: the reply registered last has to take the place of the
    // former one for the same path.
    server.route("GET", "/static/2024/Index.json", std::move(reply));
    return run(ts::season(2024));
  }
  base::expected<ts::Season, ts::Error> season_body(const std::string& body) {
    return season_reply(Reply::text(200, body, "application/json"));
  }
  // The path ends in a slash because it is joined to the file name as it is: "s/" and "Index.json"
  // give /static/s/Index.json.
  base::expected<ts::Index, ts::Error> index_body(const std::string& body) {
    server.route("GET", "/static/s/Index.json", Reply::json(body));
    return run(ts::index("s/"));
  }

  // Must stay above host, which reads the server's authority when it is built. Members are
  // destroyed in reverse order, so the setting goes before the server does.
  fakes::HttpServer server;
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};
};

TEST_F(TimingStatic, ReadsTheSeasonIndexRecords) {
  auto got = season_body(season().dump());
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Year, 2024);
  ASSERT_EQ(got->Meetings.size(), 1u);
  const auto& meeting = got->Meetings[0];
  EXPECT_EQ(meeting.Key, 1240);
  EXPECT_EQ(meeting.Number, 12);
  EXPECT_EQ(meeting.Country.Name, "Great Britain");
  EXPECT_EQ(meeting.Circuit.ShortName, "Silverstone");
  ASSERT_EQ(meeting.Sessions.size(), 1u);
  // The field is an optional signed eight-bit number, so the expected value is wrapped in the same
  // type; its largest value is 127.
  EXPECT_EQ(meeting.Sessions[0].Number, std::optional<std::int8_t>(1));
  EXPECT_EQ(meeting.Sessions[0].Path, "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/");
}

// Byte order marks are dropped only at the very start of the body, even when there are two. White
// space after the value is accepted, other text is not, and white space alone holds no value to
// read.
TEST_F(TimingStatic, ByteOrderMarksAndTrailingText) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string body = season().dump();
  struct Case {
    std::string name;
    std::string body;
    bool reads;
  } cases[] = {
      {"two marks", bom + bom + body, true},
      {"mark after a space", " " + bom + body, false},
      {"trailing line feed", body + "\n", true},
      {"trailing letter", body + "x", false},
      {"only white space", " \r\n\t", false},
  };
  for (const auto& c : cases) {
    auto got = season_body(c.body);
    EXPECT_EQ(bool(got), c.reads) << c.name;
    if (!got) {
      // The transfer went well here, but a body that cannot be parsed is still reported through
      // the http part of the error, under a kind of its own.
      EXPECT_EQ(got.error().http.kind, Kind::Parsing) << c.name;
    }
  }
}

TEST_F(TimingStatic, StatusesOutsideTwoHundredsFailWithoutReadingTheBody) {
  for (int status : {404, 500}) {
    // Both bodies would be readable under status 200, so nothing but the status can make the two
    // calls fail.
    server.route("GET", "/static/s/a.jsonStream", Reply::text(status, "00:00:00.000{}"));
    // The leading colons reach the helper function: the variable being declared has the same name
    // and already hides it in its own initializer.
    auto season = season_reply(Reply::json(::season().dump(), status));
    auto stream = run(ts::stream("s/", "a.jsonStream"));
    ASSERT_FALSE(season);
    ASSERT_FALSE(stream);
    for (const auto* error : {&season.error(), &stream.error()}) {
      EXPECT_EQ(error->http.kind, Kind::HttpStatus);
      EXPECT_EQ(error->http.status, status);
    }
  }
  auto got = season_reply(Reply::json("{}", 404));
  EXPECT_EQ(got.error().text(),
            "HTTP error: unexpected status 404 Not Found for " + ts::season_url(2024));
  // The display text and the debug form are built separately, and both have to carry the address
  // and the status.
  EXPECT_EQ(base::debug::compact(got.error()),
            "Http(HttpStatus { url: \"" + ts::season_url(2024) + "\", status: 404 })");
}

// Status 204 lies within the two hundreds, so both calls go on to the body. An empty text is not a
// JSON value and fails, while a stream is handed over as text, and empty text is a valid result.
TEST_F(TimingStatic, NoContentIsAParseFaultForJsonAndEmptyForAStream) {
  auto season = season_reply(Reply::text(204, ""));
  ASSERT_FALSE(season);
  EXPECT_EQ(season.error().http.kind, Kind::Parsing);

  server.route("GET", "/static/s/a.jsonStream", Reply::text(204, ""));
  auto stream = run(ts::stream("s/", "a.jsonStream"));
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_EQ(*stream, "");
}

// Stream text is not parsed here. Time prefixes and the carriage return and line feed pairs come
// back byte for byte; just the mark in front is removed.
TEST_F(TimingStatic, StreamTextComesWholeWithoutLeadingMarks) {
  const std::string lines = "00:00:01.000{\"a\":1}\r\n00:00:02.000{\"a\":2}\r\n";
  server.route("GET", "/static/s/TimingData.jsonStream",
               Reply::text(200, "\xEF\xBB\xBF" + lines, "application/json"));
  auto got = run(ts::stream("s/", "TimingData.jsonStream"));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, lines);
}

// Feeds is keyed by Topic, so an entry under an unknown name such as Nope has no key and is left
// out. A topic given twice keeps the later entry, whereas a record field given twice is an error,
// as SeasonFieldsAreStrict shows.
TEST_F(TimingStatic, FeedsKeepKnownTopicsAndTheLaterDuplicate) {
  // Written as text because a json object cannot hold the same key twice.
  auto got = index_body(
      R"({"Feeds":{"CarData.z":{"StreamPath":"CarData.z.jsonStream"},)"
      R"("TimingData":{"StreamPath":"first"},"Nope":{"StreamPath":"x","KeyFramePath":"y"},)"
      R"("TimingData":{"StreamPath":"second"}}})");
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->Feeds.size(), 2u);
  EXPECT_EQ(got->Feeds.at(Topic::CarData).StreamPath, "CarData.z.jsonStream");
  EXPECT_EQ(got->Feeds.at(Topic::TimingData).StreamPath, "second");

  auto empty = index_body(R"({"Feeds":{}})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Feeds.empty());

  // An unknown name does not spare an entry from being read: Nope without its StreamPath fails the
  // whole index. Feeds itself is required and must be an object, and StreamPath must be a string.
  for (const char* bad : {R"({"Feeds":{"Nope":{"KeyFramePath":"y"}}})", R"({"Other":{}})",
                          R"({"Feeds":[]})", R"({"Feeds":{"timingdata":{"StreamPath":1}}})"}) {
    auto failed = index_body(bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error().http.kind, Kind::Parsing) << bad;
  }
}

TEST_F(TimingStatic, SeasonFieldsAreStrict) {
  using Edit = std::function<void(json&)>;
  // These narrow an edit to the one session or the one meeting. The edit is captured by value
  // because the returned lambda lives on after the parameter is gone.
  auto on_session = [](Edit edit) {
    return [edit](json& s) { edit(s["Meetings"][0]["Sessions"][0]); };
  };
  auto on_meeting = [](Edit edit) { return [edit](json& s) { edit(s["Meetings"][0]); }; };
  // Numbers are tried at the edges of their ranges: a session's Number takes -1 but not 128, a
  // meeting's Number refuses 256 and its Key 65536, and Year takes -2147483648 but not 2147483648.
  // Absent and null are different things: a session's Name may be missing but not null. A nested
  // record may also come as an array of its fields in order, provided the count fits.
  struct Case {
    std::string name;
    Edit edit;
    bool reads;
  } cases[] = {
      {"Number null", on_session([](json& s) { s["Number"] = nullptr; }), true},
      {"Number absent", on_session([](json& s) { s.erase("Number"); }), true},
      {"Number -1", on_session([](json& s) { s["Number"] = -1; }), true},
      {"Number 128", on_session([](json& s) { s["Number"] = 128; }), false},
      {"Path null", on_session([](json& s) { s["Path"] = nullptr; }), true},
      {"Name null", on_session([](json& s) { s["Name"] = nullptr; }), false},
      // The real archive lists placeholder sessions with the key -1 and no name, and
      // sessions without an end.
      {"session Key -1", on_session([](json& s) { s["Key"] = -1; }), true},
      {"Name absent", on_session([](json& s) { s.erase("Name"); }), true},
      {"EndDate absent", on_session([](json& s) { s.erase("EndDate"); }), true},
      {"StartDate absent", on_session([](json& s) { s.erase("StartDate"); }), false},
      {"StartDate a number", on_session([](json& s) { s["StartDate"] = 5; }), false},
      {"Code absent", on_meeting([](json& m) { m.erase("Code"); }), false},
      {"Key 65536", on_meeting([](json& m) { m["Key"] = 65536; }), false},
      {"Key 1.0", on_meeting([](json& m) { m["Key"] = 1.0; }), false},
      {"Key \"1\"", on_meeting([](json& m) { m["Key"] = "1"; }), false},
      {"Number 256", on_meeting([](json& m) { m["Number"] = 256; }), false},
      {"Country as an array", on_meeting([](json& m) { m["Country"] = {2, "GBR", "GB"}; }), true},
      {"Circuit array too long", on_meeting([](json& m) { m["Circuit"] = {2, "S", 3}; }), false},
      {"Sessions an object", on_meeting([](json& m) { m["Sessions"] = json::object(); }), false},
      {"Year 2^31", [](json& s) { s["Year"] = 2147483648LL; }, false},
      {"Year -2^31", [](json& s) { s["Year"] = -2147483648LL; }, true},
  };
  for (const auto& c : cases) {
    // Built anew for each case so that edits do not add up.
    json body = season();
    c.edit(body);
    auto got = season_body(body.dump());
    EXPECT_EQ(bool(got), c.reads) << c.name << ": " << (got ? "" : got.error().text());
    if (!got) {
      EXPECT_EQ(got.error().http.kind, Kind::Parsing) << c.name;
    }
  }

  // A field given twice fails; an unknown member is skipped whatever it nests.
  std::string meeting_start = R"({"Meetings":[{)";
  std::string twice = season().dump();
  // The json type writes its keys in sorted order, so the dump begins with Meetings and the
  // searched text is found at position 0. The new Key lands in front of the meeting's own Key,
  // 1240, which makes it the repeated field.
  twice.replace(twice.find(meeting_start), meeting_start.size(), meeting_start + R"("Key":1,)");
  EXPECT_FALSE(season_body(twice));
  std::string nested = season().dump();
  // A hundred arrays inside each other under an unknown name must be skipped without running into
  // a nesting limit.
  nested.replace(nested.find(meeting_start), meeting_start.size(),
                 meeting_start + R"("Extra":)" + std::string(100, '[') + std::string(100, ']') +
                     ",");
  EXPECT_TRUE(season_body(nested));
}

// A state may be a plain string or an object with the state's name as key and null as value. The
// name is case sensitive, and a value other than null under it is refused.
TEST_F(TimingStatic, ArchiveStates) {
  struct Case {
    const char* body;
    std::optional<ts::ArchiveState> state;
  } cases[] = {
      {R"({"Status":"Generating"})", ts::ArchiveState::Generating},
      {R"({"Status":"Complete"})", ts::ArchiveState::Complete},
      {R"({"Status":{"Complete":null}})", ts::ArchiveState::Complete},
      {R"({"Status":"complete"})", std::nullopt},
      {R"({"Status":{"Complete":1}})", std::nullopt},
      {R"({"Status":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    server.route("GET", "/static/s/ArchiveStatus.json", Reply::json(c.body));
    auto got = run(ts::archive_status("s/"));
    // Stops the test on a mismatch, because the comparison below opens both got and c.state.
    ASSERT_EQ(bool(got), c.state.has_value()) << c.body;
    if (got) {
      EXPECT_EQ(got->Status, *c.state) << c.body;
    }
  }
}

// No slash is added between path and file name: "2024/a" leads to 2024/aIndex.json, so a caller
// has to end the path with a slash.
TEST_F(TimingStatic, AddressesJoinThePathWithoutASeparator) {
  for (const char* path : {"/static/2024/Index.json", "/static/2024/a/Index.json",
                           "/static/2024/aIndex.json", "/static/2024/a/ArchiveStatus.json",
                           "/static/2024/a/x.jsonStream", "/static/2024/ax.jsonStream"}) {
    // A 404 is enough, since the recorded requests are examined and the results are dropped.
    server.route("GET", path, Reply::json("{}", 404));
  }
  (void)run(ts::season(2024));
  (void)run(ts::index("2024/a/"));
  (void)run(ts::index("2024/a"));
  (void)run(ts::archive_status("2024/a/"));
  (void)run(ts::stream("2024/a/", "x.jsonStream"));
  (void)run(ts::stream("2024/a", "x.jsonStream"));
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  // Comparing the whole list also proves that each call sends exactly one request, in the order of
  // the calls, with no retry after the 404.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/static/2024/Index.json", "/static/2024/a/Index.json",
                       "/static/2024/aIndex.json", "/static/2024/a/ArchiveStatus.json",
                       "/static/2024/a/x.jsonStream", "/static/2024/ax.jsonStream"}));
  EXPECT_EQ(ts::index_url("2024/a/"), "https://" + server.authority() + "/static/2024/a/Index.json");
}

// Runs the strict reader over archive files kept on disk, so that its rules are also held against
// data that was not written for these tests.
TEST_F(TimingStatic, ReadsRealArchiveFiles) {
  const std::filesystem::path realdata = test_support::realdata();
  fakes::serve_static_archive(server, realdata / "fastf1-test-data/static");
  for (std::int32_t year : {2019, 2021, 2022, 2023}) {
    auto season = run(ts::season(year));
    ASSERT_TRUE(season) << year << ": " << season.error().text();
    EXPECT_EQ(season->Year, year);
    EXPECT_FALSE(season->Meetings.empty()) << year;
  }

  fakes::HttpServer singapore;
  fakes::serve_static_archive(singapore, realdata / "exhumer-f1-live-timing/tests/fixtures");
  // Overrides the fixture's value while it lives, so the calls from here on go to the second
  // server.
  test_support::ScopedVariable other{"CORVANE_LIVETIMING_HOST", singapore.authority().c_str()};
  auto index = run(ts::index("singapore-2026-race/"));
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(index->Feeds.at(Topic::SessionInfo).StreamPath, "SessionInfo.jsonStream");
  auto status = run(ts::archive_status("singapore-2026-race/"));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(status->Status, ts::ArchiveState::Complete);
}

}  // namespace
