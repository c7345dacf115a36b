/*
 * Tests how recorded stream text becomes frames. A line is a 12-byte time followed by JSON or a
 * quoted compressed payload. parse_line reads one line and gives a value or an error, while parse
 * reads a whole text for one topic, leaves bad lines out and logs them. The small tests compare
 * timestamps with elapsed(), which counts from the reader's own base date. The large ones build
 * their text with plain_stream or test::compressed_stream and take test::one_thread as the
 * expected result, so they check order and content against a single-threaded read.
 */
#include "base/log.hpp"
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "data/replay/json_stream.hpp"
#include "json_stream_texts.hpp"

namespace {

using base::time::Duration;
using data::json_stream::Error;
using data::json_stream::parse;
using data::json_stream::parse_line;
using data::race_state::Topic;
using nlohmann::json;

// The parts are summed without a range check, so hour 24 is allowed and means the next day:
// elapsed(24, 0, 0, 100) lies 86400.1 seconds after the base date.
base::time::UtcDateTime elapsed(int h, int m, int s, int ms) {
  return data::json_stream::base_date + Duration::seconds(h * 3600 + m * 60 + s) +
         Duration::milliseconds(ms);
}

// The kind is compared only for lines that fail, so the Format given to lines that parse has no
// effect.
struct LineCase {
  const char* line;
  Error::Kind kind;
  const char* text_start;  // empty: the line parses
};

class StreamLines : public testing::TestWithParam<LineCase> {};

TEST_P(StreamLines, ParseOrFailWithTheirReason) {
  auto parsed = parse_line(GetParam().line);
  if (*GetParam().text_start == '\0') {
    // The streamed error() is evaluated only when the check fails, which is when there is an error
    // to read.
    EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
    return;
  }
  // This has to end the test on failure, because the checks after it read error(), which a parsed
  // line does not have.
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind, GetParam().kind);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message, such as the JSON parser's own words, is left open.
  EXPECT_EQ(parsed.error().text().rfind(GetParam().text_start, 0), 0u) << parsed.error().text();
}

// The time is cut off by byte count, which decides the kind of error. Nothing after 12 bytes, or a
// cut inside a two-byte character as in "31.25\xc3\xa9", is a Format error. Twelve bytes that are
// no valid time, such as "0:04:31.2500", are a Time error. A valid time followed by a lone space
// passes both steps and fails as JSON. Second 60 is accepted as a leap second.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamLines,
    testing::Values(LineCase{"00:04:31.250{\"a\":1}", Error::Kind::Format, ""},
                    LineCase{"00:04:31.250 {\"a\":1} ", Error::Kind::Format, ""},
                    LineCase{"23:59:60.999\"leap\"", Error::Kind::Format, ""},
                    LineCase{"00:04:31.250", Error::Kind::Format, "invalid format"},
                    LineCase{"00:04:3", Error::Kind::Format, "invalid format"},
                    LineCase{"00:04:31.25\xc3\xa9{}", Error::Kind::Format, "invalid format"},
                    LineCase{"24:00:00.000{}", Error::Kind::Time, "invalid time format: "},
                    LineCase{"00:60:00.000{}", Error::Kind::Time, "invalid time format: "},
                    LineCase{"0:04:31.2500{}", Error::Kind::Time, "invalid time format: "},
                    LineCase{"00:04:31,250{}", Error::Kind::Time, "invalid time format: "},
                    LineCase{"00:04:31.250{} x", Error::Kind::Json, "invalid JSON data: trailing"},
                    LineCase{"00:04:31.250{\"a\":", Error::Kind::Json, "invalid JSON data: "},
                    LineCase{"00:04:31.250 ", Error::Kind::Json, "invalid JSON data: "}));

// A stream checks its lines' JSON without building it and keeps the text as the frame's
// update: it must take and refuse the lines `parse_line` takes and refuses, and the text
// must read back to the value `parse_line` gives.
TEST(JsonStream, StreamFramesHoldTheTextOfTheValueParseLineReads) {
  // 127 and 128 nested arrays, one level apart. The loop does not state which depth is accepted,
  // only that parse and parse_line must agree on both.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  // The first line repeats the key "a" and holds the largest unsigned 64-bit number, where a check
  // that builds nothing could differ from a real parse. The line with the NUL byte gives its
  // length, 12 bytes of time and 9 of JSON, because a string made from the bare literal would end
  // at the NUL.
  const std::vector<std::string> lines = {
      "00:00:01.000{\"a\":1,\"a\":{\"b\":[1,-2,3.5e2,18446744073709551615]}}",
      "00:00:01.000 {\"x\":\"\xc3\xa9\"} ",
      "00:00:01.000" + deepest,
      "00:00:01.000" + too_deep,
      "00:00:01.000" + std::string(5000, '[') + std::string(5000, ']'),
      "00:00:01.000{\"a\":1} x",
      "00:00:01.000{\"a\":\"\xff\"}",
      std::string("00:00:01.000{\"a\":\"\0\"}", 21),
      "00:00:01.000",
  };
  for (const std::string& line : lines) {
    // A new capture for each line, so an error found in it was logged for this line and not for an
    // earlier one.
    base::log::Capture capture;
    const auto frames = parse(line, Topic::TimingData);
    const auto parsed = parse_line(line);
    // Stops the test on a mismatch, as frames[0] is read below.
    ASSERT_EQ(frames.size(), parsed ? 1u : 0u) << line.substr(0, 40);
    if (!parsed) {
      EXPECT_TRUE(capture.contains(parsed.error().text())) << parsed.error().text();
      continue;
    }
    // No built JSON value is held by the frame; value() has to get it from the kept text.
    EXPECT_EQ(frames[0].data.held(), nullptr);
    EXPECT_EQ(frames[0].data.value(), parsed->value);
  }
}

TEST(JsonStream, LineEndingsAndBlankLinesDoNotChangeTheFrames) {
  const std::string lines = "00:00:01.000{\"a\":1}\n\n   \n00:00:02.500{\"a\":2}";
  const auto plain = parse(lines, Topic::TimingData);
  ASSERT_EQ(plain.size(), 2u);
  // The first line holds only U+2003, a three-byte space, so blank lines are recognised by Unicode
  // white space and not just by ASCII.
  std::string crlf = "\xe2\x80\x83\r\n00:00:01.000{\"a\":1}\r\n \t\r\n00:00:02.500{\"a\":2}\r\n";
  const auto other = parse(crlf, Topic::TimingData);
  ASSERT_EQ(other.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(plain[i].data, other[i].data);
    EXPECT_EQ(plain[i].timestamp, other[i].timestamp);
  }
  EXPECT_EQ(parse(lines + "\n", Topic::TimingData).size(), 2u);
  EXPECT_TRUE(parse("", Topic::TimingData).empty());
  EXPECT_TRUE(parse("\n\r\n  \n", Topic::TimingData).empty());
}

TEST(JsonStream, FramesLieOnTheArchiveTimeLineInLineOrder) {
  // Two equal times and then an earlier one: frames are neither sorted nor merged by time, they
  // stay in line order.
  const auto frames = parse("01:02:03.456{\"n\":1}\n01:02:03.456{\"n\":2}\n00:00:00.000{\"n\":3}\n",
                            Topic::RaceControlMessages);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].timestamp, elapsed(1, 2, 3, 456));
  // elapsed() uses base_date too and would move along with it, so the year is also checked as a
  // plain number.
  EXPECT_EQ(frames[0].timestamp.year(), -262143);
  EXPECT_EQ(frames[1].timestamp, frames[0].timestamp);
  EXPECT_EQ(frames[1].data.value()["n"], 2);
  EXPECT_EQ(frames[2].timestamp, elapsed(0, 0, 0, 0));
  EXPECT_EQ(frames[2].topic, Topic::RaceControlMessages);
}

TEST(JsonStream, BadLinesAreTracedOnceEachAndSummarisedOnce) {
  base::log::Capture capture;
  // Six lines, three of them bad: hour 24, a time with nothing after it, and a character split by
  // the 12-byte cut. That gives the three traces and three frames counted below.
  const auto frames = parse(
      "00:00:01.000{\"n\":1}\n24:00:00.000{}\n00:00:02.000{\"n\":2}\n00:00:03.000\n"
      "00:00:03.00\xc3\xa9{}\n00:00:04.000{\"n\":3}",
      Topic::TimingData);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].data.value()["n"], 3);
  int traces = 0;
  int errors = 0;
  for (const auto& event : capture.events()) {
    // The capture may hold events of other targets, which must not be counted.
    if (event.target != "data::json_stream") {
      continue;
    }
    if (event.level == base::log::Level::trace) {
      ++traces;
      EXPECT_EQ(event.message.rfind("failed to parse line: ", 0), 0u);
      ASSERT_EQ(event.fields.size(), 1u);
      EXPECT_EQ(event.fields[0].name, "line");
      // The bad line is logged in quotes, so its field value starts with one.
      EXPECT_EQ(event.fields[0].value.front(), '"');
    }
    if (event.level == base::log::Level::error) {
      ++errors;
      EXPECT_EQ(event.message, "completed parsing stream with errors, check traces");
    }
  }
  EXPECT_EQ(traces, 3);
  EXPECT_EQ(errors, 1);
}

// A TimingData stream of `lines` lines, every 997th of them bad, numbered from `first`.
std::string plain_stream(int lines, int first) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const int ms = i % 1000;
    text += "00:" + std::to_string(10 + i / 60000) + ":" + std::to_string(10 + (i / 1000) % 50) + "." +
            std::string(ms < 10 ? "00" : ms < 100 ? "0" : "") + std::to_string(ms);
    // Bad lines end in a bare line feed and good ones in a carriage return and line feed, so both
    // endings are mixed in one text. The number n is unique to its line, so a lost or swapped
    // frame shows in the data.
    text += i % 997 == 5 ? std::string("{bad\n") : "{\"Lines\":{\"" + std::to_string(i % 20) + "\":{\"n\":" + std::to_string(first + i) + "}}}\r\n";
  }
  return text;
}

// A stream large enough to be read in runs in parallel gives exactly the frames, in the
// order, that one thread gives, with its bad lines left out and summarised once.
TEST(JsonStream, LargeStreamReadInRunsKeepsTheOrderOfOneThread) {
  const std::string text = plain_stream(40000, 0);
  ASSERT_GT(text.size(), 1u << 20);
  // Read before the capture starts, so whatever this read logs cannot be counted as the summary of
  // parse.
  const auto one = test::one_thread(text, Topic::TimingData);
  base::log::Capture capture;
  const auto pooled = parse(text, Topic::TimingData);
  ASSERT_EQ(one.size(), 40000u - 41u);
  test::expect_same_frames(pooled, one);
  EXPECT_EQ(test::stream_summaries(capture), 1u);
}

// Compressed lines of a large stream are decoded where their run is read; the frames
// still come out as one thread gives them, entry by entry.
TEST(JsonStream, LargeCompressedStreamDecodedInRunsKeepsTheOrderOfOneThread) {
  const std::string text = test::compressed_stream(1u << 19, 500);
  base::log::Capture capture;
  const auto one = test::one_thread(text, Topic::CarData);
  const auto pooled = parse(text, Topic::CarData);
  // Keeps the comparison from passing on two empty or nearly empty lists.
  ASSERT_GT(one.size(), 1000u);
  test::expect_same_frames(pooled, one);
}

// Streams read at the same time on the pool, the runs of each read by the pool's threads
// and by the job that parses it, each get their own frames in their own order.
TEST(JsonStream, StreamsReadAtOnceOnThePoolKeepTheirOwnFrames) {
  // The number ranges of the plain streams do not overlap, so a frame that ends up in another
  // stream's result is seen by its n. Streams of 60 and 3 lines run beside the large ones.
  std::vector<std::pair<Topic, std::string>> streams = {
      {Topic::TimingData, plain_stream(30000, 0)},
      {Topic::TimingAppData, plain_stream(25000, 1000000)},
      {Topic::CarData, test::compressed_stream(1u << 19, 500)},
      {Topic::TimingData, plain_stream(60, 2000000)},
      {Topic::DriverList, plain_stream(30000, 3000000)},
      {Topic::TrackStatus, plain_stream(3, 4000000)},
  };
  // Sized before any job is posted: each job writes its own element, so the vector needs no lock
  // and must not grow meanwhile.
  std::vector<std::vector<data::race_state::KnownUpdate>> pooled(streams.size());
  for (int round = 0; round < 3; ++round) {
    // Made anew in each round, since a latch cannot be reset once it has reached zero.
    std::latch done(static_cast<std::ptrdiff_t>(streams.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // i is captured by copy because the loop changes it while jobs are still waiting; the rest
      // is shared by reference, and done.wait() holds the round until the jobs have counted down.
      boost::asio::post(base::async::blocking_pool(), [&, i] {
        pooled[i] = parse(streams[i].second, streams[i].first);
        // Comes after the result is stored, so that wait() returning means every element can be
        // read here.
        done.count_down();
      });
    }
    done.wait();
    for (std::size_t i = 0; i < streams.size(); ++i) {
      SCOPED_TRACE(i);
      test::expect_same_frames(pooled[i], test::one_thread(streams[i].second, streams[i].first));
    }
  }
}

TEST(JsonStream, CompressedLinesKeepTheSpacingOfTheirEntries) {
  // The entries are listed later one first. The earliest takes the line's time and the others keep
  // their distance to it: n = 1 at 00:10:00.000 and n = 2 at 00:10:00.250.
  const std::string line = test::compressed(R"({"Entries":[
      {"Utc":"2024-06-22T14:03:05.500Z","Cars":{"n":2}},
      {"Utc":"2024-06-22T14:03:05.250Z","Cars":{"n":1}}]})");
  const std::string late = test::compressed(R"({"Entries":[
      {"Utc":"2024-06-22T14:03:05.000Z","Cars":{"n":3}},
      {"Utc":"2024-06-22T14:03:05.200Z","Cars":{"n":4}}]})");
  base::log::Capture capture;
  const auto frames = parse("00:10:00.000\"" + line + "\"\n00:10:01.000\"bad\"\n23:59:59.900\"" +
                                late + "\"\n",
                            Topic::CarData);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].data.value()["n"], 1);
  EXPECT_EQ(frames[1].data.value()["n"], 2);
  // A line's frames hold its payload as served, one copy for all its entries.
  EXPECT_TRUE(frames[0].data.compressed());
  EXPECT_EQ(frames[0].data.text(), line);
  // Equal data pointers, not just equal text, show that both frames share one buffer.
  EXPECT_EQ(frames[1].data.text().data(), frames[0].data.text().data());
  EXPECT_EQ(frames[0].timestamp, elapsed(0, 10, 0, 0));
  EXPECT_EQ(frames[1].timestamp, elapsed(0, 10, 0, 250));
  EXPECT_EQ(frames[1].topic, Topic::CarData);
  EXPECT_EQ(frames[2].timestamp, elapsed(23, 59, 59, 900));
  // Past midnight the entry runs on into the next day instead of wrapping to the start.
  EXPECT_EQ(frames[3].timestamp, elapsed(24, 0, 0, 100));
  EXPECT_GT(frames[3].timestamp, frames[2].timestamp);
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::archive", "Failed to parse archive frame"));
}

TEST(JsonStream, PartlyDecodedCompressedLineKeepsItsGoodEntries) {
  // The second entry has no Timestamp and cannot be placed in time; it is dropped alone, without
  // losing the first.
  const std::string line = test::compressed(R"({"Position":[
      {"Timestamp":"2024-06-22T14:03:05Z","Entries":{"n":1}}, {"Entries":{}}]})");
  base::log::Capture capture;
  const auto frames = parse("00:00:05.000\"" + line + "\"", Topic::Position);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].timestamp, elapsed(0, 0, 5, 0));
  EXPECT_TRUE(capture.contains(base::log::Level::error, "data::archive", "Partially parsed archive frame"));
  EXPECT_TRUE(capture.contains("Dropped 1 malformed timing entries"));
  EXPECT_TRUE(capture.contains("topic=Position.z"));
}

}  // namespace
