#pragma once
// Stream texts for the stream reader's tests, and the checks that compare their frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "data/replay/json_stream.hpp"
#include "data/race_state/known_update.hpp"
#include "race_state_compressed.hpp"

namespace test {

// A CarData stream of at least `bytes` bytes, two entries a line; with `bad_every`, every
// such line (from the 8th) is not base64.
inline std::string compressed_stream(std::size_t bytes, int bad_every = 0) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    text += "00:" + std::to_string(10 + i / 6000) + ":" + std::to_string(10 + (i / 100) % 60) + "." +
            std::to_string(100 + i % 100 * 9) + "\"";
    text += bad_every && i % bad_every == 7
                ? std::string("not base64")
                : compressed(R"({"Entries":[{"Utc":"2024-06-22T14:03:05.500Z","Cars":{"n":)" + n +
                             R"(}},{"Utc":"2024-06-22T14:03:05.250Z","Cars":{"m":)" + n + "}}]}");
    text += "\"\n";
  }
  return text;
}

// The frames of `text` read as one run on this thread: what every way of reading it gives.
inline std::vector<data::race_state::KnownUpdate> one_thread(const std::string& text,
                                                             data::race_state::Topic topic) {
  return data::json_stream::read_run(text, topic).frames;
}

// `got` holds the frames of `one`, in its order.
inline void expect_same_frames(const std::vector<data::race_state::KnownUpdate>& got,
                               const std::vector<data::race_state::KnownUpdate>& one) {
  ASSERT_EQ(got.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_EQ(got[i].timestamp, one[i].timestamp) << i;
    ASSERT_EQ(got[i].data, one[i].data) << i;
    ASSERT_EQ(got[i].topic, one[i].topic) << i;
  }
}

// The stream reader's error events: one summary per parse with bad lines.
inline std::size_t stream_summaries(const base::log::Capture& capture) {
  const auto& events = capture.events();
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const auto& e) {
    return e.level == base::log::Level::error && e.target == "data::json_stream";
  }));
}

}  // namespace test
