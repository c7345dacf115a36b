#include "data/replay/json_stream_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "data/replay/json_stream.hpp"
#include "json_stream_texts.hpp"
#include "race_state_real_session.hpp"

namespace {

using data::json_stream::Feed;
using data::race_state::KnownUpdate;
using data::race_state::Topic;

// `text` fed in pieces of the given sizes in turn (the last size repeats), so that pieces
// end inside lines, inside a line's time and inside multi-byte characters.
std::vector<KnownUpdate> fed(const std::string& text, Topic topic, std::vector<std::size_t> sizes) {
  Feed feed(topic);
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t size = sizes[std::min(i, sizes.size() - 1)];
    feed.push(text.substr(at, size));
    at += size;
  }
  return feed.finish();
}

// A real timing stream with bad lines and one very long line spread through it, fed in small and in large pieces,
// gives the frames of one thread's whole-text parse in their order, and one summary.
TEST(JsonStreamFeed, FedPiecesGiveTheFramesOfOneThreadInOrder) {
  const std::string real = test::read_file(test::spanish_qualifying() / "TimingData.jsonStream");
  std::string text;
  std::size_t line = 0;
  for (std::size_t at = 0; at < real.size(); ++line) {
    const std::size_t end = std::min(real.find('\n', at), real.size() - 1);
    text.append(real, at, end + 1 - at);
    if (line % 2500 == 3) text += "00:00:01.000{broken\r\n";
    if (line == 1200) text += "00:00:02.000\"" + std::string(100 * 1024, 'x') + "\"\r\n";  // longer than a run
    at = end + 1;
  }
  ASSERT_GT(text.size(), 512u * 1024);
  base::log::Capture quiet;
  const auto one = test::one_thread(text, Topic::TimingData);
  ASSERT_GT(one.size(), 1000u);
  for (const auto& sizes : std::vector<std::vector<std::size_t>>{
           {7, 4093}, {1, 200000, 1 << 20}, {text.size()}}) {
    base::log::Capture capture;
    test::expect_same_frames(fed(text, Topic::TimingData, sizes), one);
    EXPECT_EQ(test::stream_summaries(capture), 1u);
  }
}

// Compressed lines are decoded where their run is read, entry by entry in order; a last
// line without its line feed keeps its carriage return, as in a whole-text parse.
TEST(JsonStreamFeed, CompressedStreamAndUnendedLastLine) {
  std::string text = test::compressed_stream(300u * 1024);
  text += "00:59:59.000\"x\"\r";
  base::log::Capture quiet;
  const auto one = test::one_thread(text, Topic::CarData);
  ASSERT_GT(one.size(), 2000u);
  test::expect_same_frames(fed(text, Topic::CarData, {3001}), one);
}

// The runs' lists, one after another, are the frames of the whole text: a large stream
// gives several, none of them empty.
TEST(JsonStreamFeed, RunListsOneAfterAnotherAreTheFrames) {
  const std::string text = test::read_file(test::spanish_qualifying() / "TimingData.jsonStream");
  base::log::Capture quiet;
  const auto one = test::one_thread(text, Topic::TimingData);
  Feed feed(Topic::TimingData);
  feed.push(text);
  const auto runs = feed.finish_runs();
  ASSERT_GT(runs.size(), 1u);
  std::vector<KnownUpdate> joined;
  for (const auto& run : runs) {
    EXPECT_FALSE(run.empty());
    joined.insert(joined.end(), run.begin(), run.end());
  }
  test::expect_same_frames(joined, one);
}

TEST(JsonStreamFeed, NothingFedGivesNoFrames) {
  Feed feed(Topic::TimingData);
  EXPECT_TRUE(feed.finish().empty());
}

// A finish asked to stop reads none of the text left: the download it belongs to was
// cancelled, and its frames would be dropped.
TEST(JsonStreamFeed, AStoppedFinishReadsNothingLeft) {
  const std::string text = "00:00:01.000{\"Status\":\"1\"}\r\n00:00:02.000{broken\r\n";
  for (const bool stopped : {false, true}) {
    base::log::Capture capture;
    Feed feed(Topic::TrackStatus);
    feed.push(text);
    std::stop_source stop;
    if (stopped) stop.request_stop();
    EXPECT_EQ(feed.finish(stop.get_token()).size(), stopped ? 0u : 1u) << stopped;
    EXPECT_EQ(capture.contains("failed to parse line"), !stopped) << stopped;
  }
}

}  // namespace
