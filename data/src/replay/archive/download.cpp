#include "data/replay/archive/download.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/async.hpp"
#include "base/join.hpp"
#include "base/log.hpp"
#include "base/setting.hpp"
#include "data/replay/json_stream.hpp"
#include "data/replay/json_stream_feed.hpp"

namespace data::archive {

namespace {

namespace asio = boost::asio;
using race_state::Topic;
using Runs = replay::Recording::Runs;
using Outcome = base::expected<Runs, Error>;
using Outcomes = asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>;

constexpr const char* target = "data::archive";

Error job_failed(Topic topic) {
  return Error::parse_task(std::string(topic.name()), std::string(base::async::JobFailed::text));
}

asio::awaitable<Outcome> fetch_topic(std::string path, Topic topic, std::string stream_path) {
  // The text is parsed on the pool while it arrives, a run of lines at a time.
  // Named: g++ 12 destroys a temporary inside a co_await expression twice.
  auto feed = std::make_shared<json_stream::Feed>(topic);
  std::function<void(std::string)> take = [feed](std::string text) { feed->push(std::move(text)); };
  const std::uint64_t cap = max_topic_bytes();
  auto read = co_await f1::timing_static::stream_lines(std::move(path), std::move(stream_path),
                                                       std::move(take), cap);
  if (!read && read.error().http.kind == f1::http::Error::Kind::TooLarge)
    co_return base::unexpected(Error::too_large(std::string(topic.name()), cap));
  if (!read && read.error().http.kind == f1::http::Error::Kind::TooSlow)
    co_return base::unexpected(Error::too_slow(std::string(topic.name()), std::move(read.error().http.message)));
  if (!read) co_return base::unexpected(Error::from_io(std::move(read.error())));
  // The runs go to the recording as read: it puts them in time order.
  auto job = [feed](std::stop_token stop) { return feed->finish_runs(std::move(stop)); };
  auto frames = co_await base::async::offload(std::move(job));
  if (!frames) co_return base::unexpected(job_failed(topic));
  co_return std::move(*frames);
}

// Fetches one topic and hands its outcome to the download; a job that threw counts as a
// failed parse.
asio::awaitable<void> deliver_topic(std::shared_ptr<Outcomes> outcomes, std::string path, Topic topic,
                                    std::string stream_path) {
  Outcome outcome = base::unexpected(job_failed(topic));
  try {
    auto fetching = fetch_topic(std::move(path), topic, std::move(stream_path));
    outcome = co_await std::move(fetching);
  } catch (const std::exception&) {
  }
  outcomes->try_send(boost::system::error_code{}, std::move(outcome));
}

// What the topics gave, in the order they finished.
struct Gathered {
  std::vector<Runs> topics;
  std::optional<Error> first_failure;
  std::uint32_t failed = 0;
  bool stopped = false;  // a topic beyond a limit ended the download before the others
};

// What the gathering part throws to stop the topics still loading.
struct Stop : std::exception {};

// Takes the `total` outcomes as the topics finish, with a percentage after each. A topic
// beyond a limit fails the replay whatever the others give, so it stops them: the download
// ends at 100 % with that failure instead of loading on until the last topic is in.
asio::awaitable<void> gather(std::shared_ptr<Outcomes> outcomes, base::channel::Sender<std::uint32_t> progress,
                             std::uint32_t total, std::shared_ptr<Gathered> gathered) {
  for (std::uint32_t done = 1; done <= total; ++done) {
    Outcome outcome = co_await outcomes->async_receive(asio::use_awaitable);
    if (outcome) {
      gathered->topics.push_back(std::move(*outcome));
    } else {
      CORVANE_ERROR_WITH(target, (base::log::field("error", outcome.error().text())),
                         "Failed to download or parse archive topic");
      // The first failure, unless a later topic was beyond a limit.
      const auto& first = gathered->first_failure;
      if (!first || (outcome.error().names_limit() && !first->names_limit()))
        gathered->first_failure = std::move(outcome.error());
      ++gathered->failed;
    }
    const auto percent = static_cast<std::uint32_t>(std::uint64_t{done} * 100 / total);
    co_await progress.send(percent);
    if (done < total && gathered->first_failure && gathered->first_failure->names_limit()) {
      co_await progress.send(100);
      gathered->stopped = true;
      throw Stop{};
    }
  }
}

}  // namespace

Error Error::from_io(f1::timing_static::Error error) {
  Error out;
  out.kind = Kind::Io;
  out.io = std::move(error);
  return out;
}

Error Error::parse_task(std::string topic, std::string message) {
  Error out;
  out.kind = Kind::ParseTask;
  out.topic = std::move(topic);
  out.message = std::move(message);
  return out;
}

Error Error::too_large(std::string topic, std::uint64_t limit) {
  Error out;
  out.kind = Kind::TooLarge;
  out.topic = std::move(topic);
  out.message = "its stream file is larger than " + std::to_string(limit) +
                " bytes, the limit that CORVANE_REPLAY_MAX_TOPIC sets";
  return out;
}

Error Error::too_slow(std::string topic, std::string slowness) {
  Error out;
  out.kind = Kind::TooSlow;
  out.topic = std::move(topic);
  out.message = std::move(slowness) +
                ", the floor that CORVANE_HTTP_LOW_SPEED_BYTES and CORVANE_HTTP_IDLE_TIMEOUT set";
  return out;
}

bool Error::names_limit() const { return kind == Kind::TooLarge || kind == Kind::TooSlow; }

std::string Error::text() const {
  switch (kind) {
    case Kind::Io: return "API error: " + io.text();
    case Kind::TooLarge: return "archive topic '" + topic + "' is too large: " + message;
    case Kind::TooSlow: return "archive topic '" + topic + "' came too slowly: " + message;
    case Kind::ParseTask: return "archive parse task failed for topic '" + topic + "': " + message;
  }
  return {};
}

base::debug::Value Error::debug_value() const {
  if (kind == Kind::Io) return base::debug::tuple("Io", {io});
  const char* name = kind == Kind::TooLarge ? "TooLarge" : kind == Kind::TooSlow ? "TooSlow" : "ParseTask";
  return base::debug::record(name, {{"topic", topic}, {"message", message}});
}

std::uint64_t max_topic_bytes() {
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, base::setting::integer("replay_max_topic", 256LL * 1024 * 1024)));
}

asio::awaitable<Result> download(base::channel::Sender<std::uint32_t> progress, std::string path) {
  auto index = co_await f1::timing_static::index(path);
  if (!index) co_return base::unexpected(Error::from_io(std::move(index.error())));

  const auto total = static_cast<std::uint32_t>(index->Feeds.size());
  if (total == 0) {
    co_await progress.send(100);
    co_return replay::Recording();
  }

  // Every topic at once; outcomes arrive in the order the topics finish, and the channel
  // holds all of them so no job waits on the download. The topic jobs are parts of the
  // download: cancelling it, or the gathering part stopping, cancels them, and it ends only
  // once they all have.
  auto executor = co_await asio::this_coro::executor;
  auto outcomes = std::make_shared<Outcomes>(executor, total);
  auto gathered = std::make_shared<Gathered>();
  std::vector<asio::awaitable<void>> parts;
  parts.reserve(total + 1);
  for (auto& [topic, feed] : index->Feeds)
    parts.push_back(deliver_topic(outcomes, path, topic, std::move(feed.StreamPath)));
  parts.push_back(gather(outcomes, std::move(progress), total, gathered));
  auto joining = base::join::until_fault(executor, std::move(parts));
  const base::join::Outcomes<void> joined = co_await std::move(joining);
  // Else the gathering part fails only when the download was cancelled; it ends with it.
  if (joined.faults.back() && !gathered->stopped) std::rethrow_exception(joined.faults.back());

  const bool beyond = gathered->first_failure && gathered->first_failure->names_limit();
  const bool failed = gathered->failed == total || beyond;
  if (failed) co_return base::unexpected(std::move(*gathered->first_failure));
  co_return replay::Recording(std::move(gathered->topics));
}

DownloadTask download_task(asio::any_io_executor executor, std::string path) {
  return base::channel::progress_task<std::uint32_t>(std::move(executor), [&](auto sender) {
    return download(std::move(sender), std::move(path));
  });
}

}  // namespace data::archive
