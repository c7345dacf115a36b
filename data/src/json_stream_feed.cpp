#include "data/json_stream_feed.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>

#include "base/async.hpp"
#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "data/archive/decode.hpp"
#include "data/json_stream.hpp"
#include "data/race_state/inflate.hpp"

namespace data::json_stream {

namespace {

constexpr const char* target = "data::json_stream";

// Text is handed to the pool in runs of at least this many bytes: enough for a large
// stream to keep every thread busy while it arrives, and far more than a hand-over costs.
constexpr std::size_t run_size = 64 * 1024;

struct Parsed {
  std::vector<race_state::KnownUpdate> frames;
  bool failed = false;
};

// The frames of a run of lines as `parse` makes them, and whether any line failed.
Parsed parse_run(std::string_view text, race_state::Topic topic) {
  Parsed out;
  std::vector<Line> lines;
  const bool compressed = race_state::compressed_kind(topic).has_value();
  const auto lines_in = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (compressed) {
    lines.reserve(lines_in);
  } else {
    out.frames.reserve(lines_in);
  }
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::text::trim(line).empty()) continue;
    auto parsed = parse_line(line);
    if (!parsed) {
      out.failed = true;
      CORVANE_TRACE_WITH(target, (base::log::Field{"line", base::debug::quoted(line)}),
                         "failed to parse line: {}", parsed.error().text());
    } else if (compressed) {
      lines.push_back(std::move(*parsed));
    } else {
      out.frames.push_back(
          race_state::KnownUpdate{topic, std::move(parsed->value), frame_time(parsed->elapsed)});
    }
  }
  if (compressed) archive::decode_compressed_frames(out.frames, topic, lines);
  return out;
}

}  // namespace

// A run of whole lines, read by whichever thread takes it first.
struct Feed::Run {
  std::string text;
  Parsed parsed;
  std::atomic<bool> taken = false;
  bool done = false;  // under Shared::mutex
};

struct Feed::Shared {
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<bool> dropped = false;

  void read(Run& run, race_state::Topic topic) {
    run.parsed = parse_run(run.text, topic);
    std::string().swap(run.text);
    {
      std::lock_guard lock(mutex);
      run.done = true;
    }
    finished.notify_all();
  }
};

Feed::Feed(race_state::Topic topic) : topic_(topic), shared_(std::make_shared<Shared>()) {}

Feed::~Feed() { shared_->dropped = true; }

void Feed::hand_out(std::shared_ptr<Run> run) {
  runs_.push_back(run);
  boost::asio::post(base::async::blocking_pool(),
                    [run = std::move(run), shared = shared_, topic = topic_] {
                      if (shared->dropped || run->taken.exchange(true)) return;
                      shared->read(*run, topic);
                    });
}

void Feed::push(std::string text) {
  if (pending_.empty()) {
    pending_ = std::move(text);
  } else {
    pending_ += text;
  }
  // Runs of `run_size` to twice that, each ending after a line feed, however much text came
  // at once. Text that makes one run alone is taken over whole.
  if (pending_.size() < run_size) return;
  const std::size_t last = pending_.rfind('\n');
  if (last == std::string::npos || last + 1 < run_size) return;
  std::size_t at = 0;
  while (at <= last) {
    std::size_t end = last;
    if (last + 1 - at >= 2 * run_size) end = pending_.find('\n', at + run_size);
    auto run = std::make_shared<Run>();
    if (at == 0 && end == last) {
      run->text = std::move(pending_);
      pending_.assign(run->text, end + 1);
      run->text.resize(end + 1);
      hand_out(std::move(run));
      return;
    }
    run->text.assign(pending_, at, end + 1 - at);
    hand_out(std::move(run));
    at = end + 1;
  }
  pending_.erase(0, at);
}

std::vector<race_state::KnownUpdate> Feed::finish() {
  if (!pending_.empty()) {
    auto run = std::make_shared<Run>();
    run->text = std::move(pending_);
    pending_.clear();
    runs_.push_back(std::move(run));
  }
  for (auto& run : runs_) {
    if (!run->taken.exchange(true)) shared_->read(*run, topic_);
  }
  {
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait(lock, [&] {
      for (const auto& run : runs_)
        if (!run->done) return false;
      return true;
    });
  }
  bool failed = false;
  std::size_t count = 0;
  for (const auto& run : runs_) {
    failed = failed || run->parsed.failed;
    count += run->parsed.frames.size();
  }
  if (failed) CORVANE_ERROR(target, "completed parsing stream with errors, check traces");
  if (runs_.size() == 1) return std::move(runs_.front()->parsed.frames);
  std::vector<race_state::KnownUpdate> frames;
  frames.reserve(count);
  for (auto& run : runs_) {
    std::move(run->parsed.frames.begin(), run->parsed.frames.end(), std::back_inserter(frames));
  }
  return frames;
}

}  // namespace data::json_stream
