#include "data/replay/archive/download.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "data/replay/replay_buffer.hpp"
#include "data/replay/json_stream.hpp"
#include "fakes/http_server.hpp"
#include "fakes/run.hpp"
#include "fakes/static_archive.hpp"
#include "fakes/test_ca.hpp"
#include "race_state_compressed.hpp"
#include "support/environment.hpp"
#include "support/realdata.hpp"

namespace {

namespace asio = boost::asio;
namespace archive = data::archive;
using data::race_state::KnownUpdate;
using data::race_state::Topic;
using fakes::Reply;
using json = nlohmann::json;
using namespace std::chrono_literals;

base::time::UtcDateTime at(unsigned h, unsigned m, unsigned s, std::uint32_t ms = 0) {
  return data::json_stream::frame_time(*base::time::TimeOfDay::from_hms(h, m, s, ms * 1'000'000));
}

struct Downloaded {
  archive::Result result;
  std::vector<std::uint32_t> progress;
};

std::string index_of(std::initializer_list<const char*> topics) {
  json feeds = json::object();
  for (const char* topic : topics) feeds[topic] = {{"StreamPath", std::string(topic) + ".jsonStream"}};
  return json{{"Feeds", feeds}}.dump();
}

class ArchiveDownload : public testing::Test {
 protected:
  void SetUp() override { fakes::use_test_ca(); }

  void serve_index(const std::string& body) {
    server.route("GET", "/static/s/Index.json", Reply::json(body));
  }
  void serve_stream(const std::string& topic, Reply reply) {
    server.route("GET", "/static/s/" + topic + ".jsonStream", std::move(reply));
  }
  void serve_stream(const std::string& topic, const std::string& lines) {
    serve_stream(topic, Reply::text(200, "\xEF\xBB\xBF" + lines, "application/json"));
  }

  // Runs a download with a roomy progress channel and collects every item it sent.
  Downloaded download(const std::string& path = "s/") {
    asio::io_context io;
    auto [sender, receiver] = base::channel::make<std::uint32_t>(io.get_executor(), 64);
    auto done = asio::co_spawn(io, archive::download(sender, path), asio::use_future);
    io.run();
    Downloaded out{done.get(), {}};
    while (auto item = receiver.try_receive()) out.progress.push_back(*item);
    return out;
  }

  fakes::HttpServer server;
  test_support::ScopedVariable host{"CORVANE_LIVETIMING_HOST", server.authority().c_str()};
};

TEST_F(ArchiveDownload, SessionWithoutKnownFeedsSendsOneHundredAndNoFrames) {
  for (const char* index : {R"({"Feeds":{}})", R"({"Feeds":{"Nope":{"StreamPath":"x"}}})"}) {
    serve_index(index);
    auto got = download();
    ASSERT_TRUE(got.result) << index;
    EXPECT_TRUE(got.result->frames().empty()) << index;
    EXPECT_EQ(got.progress, std::vector<std::uint32_t>{100}) << index;
  }
}

TEST_F(ArchiveDownload, FailedIndexFailsAtOnce) {
  auto got = download();  // no route: 404
  ASSERT_FALSE(got.result);
  EXPECT_TRUE(got.progress.empty());
  const std::string url = "https://" + server.authority() + "/static/s/Index.json";
  EXPECT_EQ(got.result.error().text(),
            "API error: HTTP error: unexpected status 404 Not Found for " + url);
  EXPECT_EQ(base::debug::compact(got.result.error()),
            "Io(Http(HttpStatus { url: \"" + url + "\", status: 404 }))");
}

TEST_F(ArchiveDownload, FailedTopicIsLoggedAndLeftOut) {
  serve_index(index_of({"SessionInfo", "TrackStatus", "WeatherData"}));
  serve_stream("SessionInfo", "00:00:02.000{\"Meeting\":{}}\r\n");
  serve_stream("TrackStatus", "00:00:01.000{\"Status\":\"1\"}\r\n00:00:03.000{\"Status\":\"2\"}\r\n");
  serve_stream("WeatherData", Reply::text(500, "down"));
  base::log::Capture capture;
  auto got = download();
  ASSERT_TRUE(got.result) << got.result.error().text();
  EXPECT_EQ(got.progress, (std::vector<std::uint32_t>{33, 66, 100}));
  const auto& frames = got.result->frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].topic, Topic::TrackStatus);
  EXPECT_EQ(frames[0].timestamp, at(0, 0, 1));
  EXPECT_EQ(frames[1].topic, Topic::SessionInfo);
  EXPECT_EQ(frames[2].data, json({{"Status", "2"}}));

  std::vector<base::log::Event> failures;
  for (const auto& event : capture.events()) {
    if (event.target == "data::archive") failures.push_back(event);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, base::log::Level::error);
  EXPECT_EQ(failures[0].message, "Failed to download or parse archive topic");
  ASSERT_EQ(failures[0].fields.size(), 1u);
  EXPECT_EQ(failures[0].fields[0].name, "error");
  EXPECT_TRUE(failures[0].fields[0].value.starts_with("API error: HTTP error: unexpected status 500"));
}

// A topic redirected to a plain http server is refused, not read from it: the replay goes
// on without it, and the log says why.
TEST_F(ArchiveDownload, TopicRedirectedToPlainHttpIsLeftOut) {
  fakes::HttpServer plain(fakes::HttpServer::Scheme::Http);
  plain.route("GET", "/WeatherData.jsonStream", Reply::text(200, "00:00:02.000{\"AirTemp\":\"20\"}\r\n"));
  serve_index(index_of({"TrackStatus", "WeatherData"}));
  serve_stream("TrackStatus", "00:00:01.000{\"Status\":\"1\"}\r\n");
  Reply hop = Reply::text(302, "");
  hop.headers.push_back({"Location", plain.url("/WeatherData.jsonStream")});
  serve_stream("WeatherData", hop);
  base::log::Capture capture;
  auto got = download();
  ASSERT_TRUE(got.result) << got.result.error().text();
  ASSERT_EQ(got.result->frames().size(), 1u);
  EXPECT_EQ((got.result->frames())[0].topic, Topic::TrackStatus);
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_TRUE(capture.contains("refused to follow a redirect from https to http"));
}

TEST_F(ArchiveDownload, EveryListedTopicFailingIsAnError) {
  serve_index(index_of({"SessionInfo", "TrackStatus"}));
  base::log::Capture capture;
  auto got = download();
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().kind, archive::Error::Kind::Io);
  EXPECT_EQ(got.progress, (std::vector<std::uint32_t>{50, 100}));
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::archive",
                               "Failed to download or parse archive topic"));
}

// A topic's stream file has a cap of its own; one over it fails the whole replay with a text
// that names the limit and its setting, announced or not, however the other topics fare.
TEST_F(ArchiveDownload, TopicOverTheCapFailsTheReplay) {
  std::string timing;
  for (int s = 10; s < 60; ++s) timing += "00:00:" + std::to_string(s) + ".000{\"Lines\":{\"1\":{\"Position\":\"1\"}}}\r\n";
  ASSERT_GT(timing.size(), 1500u);
  serve_index(index_of({"TrackStatus", "TimingData"}));
  serve_stream("TrackStatus", "00:00:01.000{\"Status\":\"1\"}\r\n");
  for (bool announced : {true, false}) {
    Reply reply = Reply::text(200, timing, "application/json");
    if (!announced) {
      reply.framing = Reply::Framing::Chunked;
      reply.chunk_size = 100;
    }
    serve_stream("TimingData", reply);
    {
      test_support::ScopedVariable cap{"CORVANE_REPLAY_MAX_TOPIC", "1000"};
      auto got = download();
      ASSERT_FALSE(got.result) << announced;
      EXPECT_EQ(got.result.error().text(),
                "archive topic 'TimingData' is too large: its stream file is larger than 1000 bytes, "
                "the limit that CORVANE_REPLAY_MAX_TOPIC sets") << announced;
      EXPECT_EQ(got.progress, (std::vector<std::uint32_t>{50, 100})) << announced;
    }
    // Under the default cap the same session plays.
    auto got = download();
    ASSERT_TRUE(got.result) << got.result.error().text();
    EXPECT_EQ(got.result->frames().size(), 51u) << announced;
  }
}

// A topic beyond a limit stops the topics still loading: the failure comes at once, not
// once the slowest of them is in (here a minute of steady transfer).
TEST_F(ArchiveDownload, TopicOverTheCapStopsTheOthers) {
  test_support::ScopedVariable cap{"CORVANE_REPLAY_MAX_TOPIC", "1000000"};
  std::string timing;
  while (timing.size() <= 1'000'000) timing += "00:00:10.000{\"Lines\":{\"1\":{\"Position\":\"1\"}}}\r\n";
  // Under the cap, at 20 kB a second: 45 s.
  std::string status;
  while (status.size() < 900'000) status += "00:00:01.000{\"Status\":\"1\"}\r\n";
  serve_index(index_of({"TrackStatus", "TimingData"}));
  serve_stream("TrackStatus", Reply::trickle(status, 2000, 100ms));
  serve_stream("TimingData", Reply::text(200, timing, "application/json"));
  const auto started = std::chrono::steady_clock::now();
  auto got = download();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(got.result);
  EXPECT_EQ(got.result.error().text(),
            "archive topic 'TimingData' is too large: its stream file is larger than 1000000 bytes, "
            "the limit that CORVANE_REPLAY_MAX_TOPIC sets");
  EXPECT_EQ(got.progress, (std::vector<std::uint32_t>{50, 100}));
  EXPECT_LT(seconds, 20) << "the other topic was loaded to its end";
}

// A topic that stays below the HTTP client's floor rate for the period fails the whole
// replay with a text that names the rate, the period and their settings (the old check, one
// byte a second, let a drip of four bytes a second run on until it ended); a topic above the
// floor loads, however long past the period it takes. The settings hold from the next
// request on, whichever test built the shared client.
TEST_F(ArchiveDownload, TopicBelowTheFloorRateFailsTheReplay) {
  test_support::ScopedVariable period{"CORVANE_HTTP_IDLE_TIMEOUT", "2"};
  test_support::ScopedVariable floor{"CORVANE_HTTP_LOW_SPEED_BYTES", "1024"};
  serve_index(index_of({"TrackStatus", "TimingData"}));
  serve_stream("TrackStatus", "00:00:01.000{\"Status\":\"1\"}\r\n");
  // Two lines at four bytes a second.
  serve_stream("TimingData", Reply::trickle("00:00:10.000{\"Lines\":{}}\r\n00:00:11.000{\"Lines\":{}}\r\n", 4, 1000ms));
  base::log::Capture capture;
  const auto started = std::chrono::steady_clock::now();
  auto slow = download();
  ASSERT_FALSE(slow.result) << "loaded after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s";
  EXPECT_EQ(slow.result.error().text(),
            "archive topic 'TimingData' came too slowly: the transfer stayed below 1024 bytes a second for 2 s, "
            "the floor that CORVANE_HTTP_LOW_SPEED_BYTES and CORVANE_HTTP_IDLE_TIMEOUT set");
  EXPECT_EQ(base::debug::compact(slow.result.error()).rfind("TooSlow { topic: \"TimingData\"", 0), 0u);
  EXPECT_EQ(slow.progress, (std::vector<std::uint32_t>{50, 100}));
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::archive", "Failed to download or parse archive topic"));

  // About 45 kB at 8 kB a second: near three times the period, eight times the floor, so
  // that a busy machine's slow start does not take it below.
  std::string timing;
  for (int s = 10; s < 60; ++s)
    for (int ms = 0; ms < 1000; ms += 50)
      timing += fmt::format("00:00:{}.{:03}{{\"Lines\":{{\"1\":{{\"Position\":\"1\"}}}}}}\r\n", s, ms);
  ASSERT_GT(timing.size(), 44000u);
  serve_stream("TimingData", Reply::trickle(timing, 800, 100ms));
  auto steady = download();
  ASSERT_TRUE(steady.result) << steady.result.error().text();
  EXPECT_EQ(steady.result->frames().size(), 1001u);
}

TEST_F(ArchiveDownload, TopicWithOnlyBadLinesSucceedsEmpty) {
  serve_index(index_of({"TrackStatus"}));
  serve_stream("TrackStatus", "garbage\r\n00:00:0x.000{}\r\n00:00:01.000{broken\r\n");
  auto got = download();
  ASSERT_TRUE(got.result) << got.result.error().text();
  EXPECT_TRUE(got.result->frames().empty());
  EXPECT_EQ(got.progress, std::vector<std::uint32_t>{100});
}

TEST_F(ArchiveDownload, EqualTimesKeepTheOrderTopicsFinishedIn) {
  struct Case {
    std::chrono::milliseconds track_delay;
    std::chrono::milliseconds status_delay;
    Topic first;
  } cases[] = {{300ms, 0ms, Topic::SessionStatus}, {0ms, 300ms, Topic::TrackStatus}};
  serve_index(index_of({"TrackStatus", "SessionStatus"}));
  for (const auto& c : cases) {
    Reply track = Reply::text(200, "00:00:05.000{\"Status\":\"1\"}\n00:00:01.000{\"Status\":\"0\"}\n");
    track.delay = c.track_delay;
    Reply status = Reply::text(200, "00:00:05.000{\"Status\":\"Started\"}\n");
    status.delay = c.status_delay;
    serve_stream("TrackStatus", std::move(track));
    serve_stream("SessionStatus", std::move(status));
    auto got = download();
    ASSERT_TRUE(got.result);
    const auto& frames = got.result->frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].timestamp, at(0, 0, 1));
    EXPECT_EQ(frames[1].topic, c.first);
    EXPECT_NE(frames[2].topic, c.first);
    EXPECT_EQ(frames[2].timestamp, at(0, 0, 5));
  }
}

// Three topics finishing one after another, their times interleaved and shared: the list is
// what one stable sort of their frames, in the order they finished, gives.
TEST_F(ArchiveDownload, TopicsJoinInTimeOrderAndInFinishingOrderAmongEqualTimes) {
  serve_index(index_of({"LapCount", "TrackStatus", "SessionStatus"}));
  const auto stream = [](std::chrono::milliseconds delay, std::vector<std::pair<int, const char*>> lines) {
    std::string text;
    for (const auto& [second, tag] : lines)
      text += "00:00:0" + std::to_string(second) + ".000{\"Tag\":\"" + tag + "\"}\n";
    Reply reply = Reply::text(200, text);
    reply.delay = delay;
    return reply;
  };
  serve_stream("TrackStatus", stream(0ms, {{1, "t1"}, {3, "t3a"}, {3, "t3b"}, {7, "t7"}}));
  serve_stream("SessionStatus", stream(150ms, {{0, "s0"}, {3, "s3"}, {5, "s5"}, {7, "s7"}}));
  // Out of order in its file: the topic is put in order first, keeping its equal times' order.
  serve_stream("LapCount", stream(300ms, {{2, "l2"}, {3, "l3"}, {7, "l7"}, {9, "l9"}, {4, "l4"}, {8, "l8"}}));
  auto got = download();
  ASSERT_TRUE(got.result) << got.result.error().text();
  std::vector<std::string> tags;
  for (const auto& frame : got.result->frames()) tags.push_back(frame.data.value()["Tag"].get<std::string>());
  EXPECT_EQ(tags, (std::vector<std::string>{"s0", "t1", "l2", "t3a", "t3b", "s3", "l3", "l4", "s5", "t7", "s7",
                                            "l7", "l8", "l9"}));
}

// Topics long enough to be read in many runs join as one stable sort of their frames, in the
// order the topics finished, gives: equal times across a run's end keep that order, and a
// topic whose one late line sits in a later run than the frames it precedes is put in
// order first.
TEST_F(ArchiveDownload, TopicsReadInManyRunsJoinAsOneStableSort) {
  serve_index(index_of({"LapCount", "TrackStatus"}));
  struct Line {
    int tenths;
    std::string tag;
  };
  const auto text_of = [](const std::vector<Line>& lines) {
    std::string text;
    for (const auto& [tenths, tag] : lines)
      text += fmt::format("00:{:02}:{:02}.{}00{{\"Tag\":\"{}\"}}\n", tenths / 600, tenths / 10 % 60, tenths % 10, tag);
    return text;
  };
  std::vector<Line> track;
  std::vector<Line> laps;
  for (int i = 0; i < 6000; ++i) {
    track.push_back({i, "t" + std::to_string(i)});
    if (i % 3 == 0) laps.push_back({i, "l" + std::to_string(i)});
  }
  laps.push_back({5, "late"});
  Reply first = Reply::text(200, text_of(track));
  Reply second = Reply::text(200, text_of(laps));
  second.delay = 300ms;
  serve_stream("TrackStatus", std::move(first));
  serve_stream("LapCount", std::move(second));
  ASSERT_GT(text_of(track).size(), 10u * 16 * 1024);
  std::vector<Line> expected = track;
  expected.insert(expected.end(), laps.begin(), laps.end());
  std::stable_sort(expected.begin(), expected.end(), [](const Line& a, const Line& b) { return a.tenths < b.tenths; });
  auto got = download();
  ASSERT_TRUE(got.result) << got.result.error().text();
  std::vector<std::string> tags;
  for (const auto& frame : got.result->frames()) tags.push_back(frame.data.value()["Tag"].get<std::string>());
  std::vector<std::string> expected_tags;
  for (const auto& line : expected) expected_tags.push_back(line.tag);
  EXPECT_EQ(tags, expected_tags);
}

// An entry past midnight stays after its line instead of wrapping to the replay's start.
TEST_F(ArchiveDownload, CompressedEntriesAreSpacedFromTheLineTime) {
  const std::string car_line =
      test::compressed(R"({"Entries":[{"Utc":"2024-07-05T12:00:00.2Z","Cars":{"b":2}},)"
                       R"({"Utc":"2024-07-05T12:00:00Z","Cars":{"a":1}}]})");
  const std::string position_line = test::compressed(
      R"({"Position":[{"Timestamp":"2024-07-05T14:03:05.250Z","Entries":{"p":1}},)"
      R"({"Timestamp":"2024-07-05T14:03:05.500Z","Entries":{"p":2}}]})");
  serve_index(index_of({"CarData.z", "Position.z", "TrackStatus"}));
  serve_stream("CarData.z", "23:59:59.900\"" + car_line + "\"\r\n00:00:03.000{\"not\":\"text\"}\r\n");
  serve_stream("Position.z", "00:10:00.000\"" + position_line + "\"\r\n");
  serve_stream("TrackStatus", "00:00:01.000{\"Status\":\"1\"}\r\n");
  base::log::Capture capture;
  auto got = download();
  ASSERT_TRUE(got.result) << got.result.error().text();
  struct Expected {
    Topic topic;
    base::time::UtcDateTime time;
    json data;
  } expected[] = {
      {Topic::TrackStatus, at(0, 0, 1), {{"Status", "1"}}},
      {Topic::Position, at(0, 10, 0), {{"p", 1}}},
      {Topic::Position, at(0, 10, 0, 250), {{"p", 2}}},
      {Topic::CarData, at(23, 59, 59, 900), {{"a", 1}}},
      {Topic::CarData, at(23, 59, 59, 900) + base::time::Duration::milliseconds(200), {{"b", 2}}},
  };
  const auto& frames = got.result->frames();
  ASSERT_EQ(frames.size(), std::size(expected));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].topic, expected[i].topic) << i;
    EXPECT_EQ(frames[i].timestamp, expected[i].time) << i;
    EXPECT_EQ(frames[i].data, expected[i].data) << i;
  }
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::archive",
                               "Failed to parse archive frame"));
}

TEST_F(ArchiveDownload, WholeRealSessionInOneSortedList) {
  const std::filesystem::path archive = test_support::realdata("fastf1-test-data/static");
  const std::string path = "2024/2024-07-07_British_Grand_Prix/2024-07-05_Practice_1/";
  fakes::serve_static_archive(server, archive);
  std::size_t lines = 0;
  for (const auto& file : std::filesystem::directory_iterator(archive / path)) {
    std::ifstream in(file.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) lines += line.size() > 12;
  }
  auto got = download(path);
  ASSERT_TRUE(got.result) << got.result.error().text();
  EXPECT_EQ(got.progress, (std::vector<std::uint32_t>{12, 25, 37, 50, 62, 75, 87, 100}));
  data::replay::Recording recording = std::move(*got.result);
  EXPECT_EQ(recording.frames().size(), lines);
  EXPECT_TRUE(std::is_sorted(recording.frames().begin(), recording.frames().end(), data::race_state::earlier));
  // The buffer takes the download's frames over as they are, with no copy.
  const data::race_state::KnownUpdate* first = recording.frames().data();
  data::buffer::ReplayBuffer buffer;
  buffer.load(std::move(recording));
  EXPECT_EQ(buffer.frames().data(), first);
  EXPECT_EQ(buffer.frames().size(), lines);
}

TEST_F(ArchiveDownload, TaskGoesOnWhenNobodyReadsProgress) {
  serve_index(index_of({"SessionInfo", "TrackStatus", "WeatherData"}));
  serve_stream("SessionInfo", "00:00:02.000{}\n");
  serve_stream("TrackStatus", "00:00:01.000{}\n");
  serve_stream("WeatherData", "00:00:03.000{}\n");
  asio::io_context io;
  auto task = archive::download_task(io.get_executor(), "s/");
  task.progress.close();
  auto done = asio::co_spawn(io, std::move(task.work), asio::use_future);
  io.run();
  auto result = done.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->frames().size(), 3u);
}

}  // namespace
