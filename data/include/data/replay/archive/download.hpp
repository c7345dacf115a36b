#pragma once
// The replay download: every topic of one archived session fetched at once, parsed on the
// blocking pool while it arrives and merged into one time-ordered frame list, with a
// percentage per topic.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/debug.hpp"
#include "base/expected.hpp"
#include "data/f1/timing_static.hpp"
#include "data/race_state/known_update.hpp"
#include "data/replay/recording.hpp"

namespace data::archive {

struct Error {
  enum class Kind {
    Io,         // an archive request failed
    ParseTask,  // a topic's parse job did not complete
    TooLarge,   // a topic's stream file is over the replay's cap
    TooSlow,    // a topic's stream file came below the HTTP client's floor rate
  };
  Kind kind = Kind::Io;
  f1::timing_static::Error io;  // Io
  std::string topic;            // ParseTask, TooLarge, TooSlow: the topic's wire name
  std::string message;          // ParseTask: why the job ended; TooLarge, TooSlow: the limit and its settings

  static Error from_io(f1::timing_static::Error error);
  static Error parse_task(std::string topic, std::string message);
  static Error too_large(std::string topic, std::uint64_t limit);
  // `slowness` is the HTTP client's text, which gives the floor rate and the period.
  static Error too_slow(std::string topic, std::string slowness);

  // A topic beyond one of the replay's limits (the size cap, the floor rate): it fails the
  // whole replay, and the text, which names the limit and its settings, is shown.
  bool names_limit() const;

  // "API error: {}", "archive parse task failed for topic '{}': {}",
  // "archive topic '{}' is too large: {}", "archive topic '{}' came too slowly: {}".
  std::string text() const;
  // Io(Http(...)), ParseTask { topic: "...", message: "..." }, TooLarge { topic, message },
  // TooSlow { topic, message }.
  base::debug::Value debug_value() const;

  bool operator==(const Error&) const = default;
};

using Result = base::expected<replay::Recording, Error>;

// CORVANE_REPLAY_MAX_TOPIC: the largest stream file of one topic that a replay reads, in
// bytes (default 256 MiB, over twice the timing data of a four-hour session). The file is
// read a run of lines at a time and never held whole, so this cap is its own.
std::uint64_t max_topic_bytes();

// Downloads the session below the archive base (`path` ends in "/"). After each topic, done
// or failed, sends done * 100 / total; a session without known feeds sends 100 alone.
// Failed topics are logged and left out; when every listed topic failed, the first
// failure is the result. A topic over the cap (`TooLarge`) or below the floor rate
// (`TooSlow`) fails the whole download: a replay without it would load and play, but miss
// what that topic shows.
boost::asio::awaitable<Result> download(base::channel::Sender<std::uint32_t> progress,
                                        std::string path);

// The download with its progress channel (one buffered item); the work starts when the
// caller drives it.
using DownloadTask = base::channel::ProgressTask<std::uint32_t, Result>;

DownloadTask download_task(boost::asio::any_io_executor executor, std::string path);

}  // namespace data::archive
