#include "data/replay/json_stream_feed.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/async.hpp"
#include "base/heap.hpp"
#include "base/log.hpp"
#include "data/replay/json_stream.hpp"

namespace data::json_stream {

namespace {

constexpr const char* target = "data::json_stream";

// Text is handed to the pool in runs of at least this many bytes: enough for a large
// stream to keep every thread busy while it arrives, and far more than a hand-over costs.
constexpr std::size_t run_size = 16 * 1024;

// A reader that has emptied the queue waits this long for the next run before it returns:
// while a body arrives runs come every few tens of microseconds, and waking a pool thread
// anew costs the transfer thread that hands the run over far more than that on a virtual
// machine, and the run a millisecond or more before it is read. It gives way to other
// threads while it waits.
constexpr auto linger = std::chrono::microseconds(200);

// Pool jobs reading one stream at once: all threads but two, which the transfer that brings
// the text and the rest of the program keep for themselves.
std::size_t readers_at_most() {
  static const std::size_t count = std::max(3u, std::thread::hardware_concurrency()) - 2;
  return count;
}

}  // namespace

// A run of whole lines, read by whichever thread takes it first. The runs cut from one
// push share its text, which goes when the last of them has been read.
struct Feed::Run {
  std::shared_ptr<const std::string> block;
  std::string_view text;  // within `block`
  Read parsed;
  bool done = false;  // under Shared::mutex
};

// The runs handed out and not yet taken, and the pool jobs taking them in turn.
struct Feed::Shared : std::enable_shared_from_this<Feed::Shared> {
  explicit Shared(race_state::Topic t) : topic(t) {}

  race_state::Topic topic;
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::shared_ptr<Run>> waiting;
  std::size_t readers = 0;
  bool dropped = false;
  bool closed = false;  // no run will come any more: the last text has come, or the feed is dropped
  // Whether a run waits, or the feed is closed; read without the lock by lingering readers.
  std::atomic<bool> ready = false;

  // Under the lock.
  void close() {
    closed = true;
    ready = true;
  }

  // Under the lock: no run waiting is read any more; the runs being read end on their own.
  void drop() {
    dropped = true;
    for (const auto& run : waiting) run->done = true;
    waiting.clear();
    close();
    finished.notify_all();
  }

  // Reads waiting runs until none is left; a pool job (`reader`) lingers for more first,
  // then counts itself out.
  void read_waiting(bool reader) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (dropped) break;
      if (waiting.empty()) {
        if (!reader || !wait_for_run(lock)) break;
        continue;
      }
      auto run = std::move(waiting.front());
      waiting.pop_front();
      ready = !waiting.empty() || closed;
      const bool helper = call_in();
      lock.unlock();
      if (helper) start_reader();
      run->parsed = read_run(run->text, topic);
      run->block.reset();
      lock.lock();
      run->done = true;
      finished.notify_all();
    }
    if (reader) --readers;
  }

  // Under the lock: whether another reader is wanted for the runs waiting; counts it in.
  bool call_in() {
    if (waiting.empty() || readers >= readers_at_most()) return false;
    ++readers;
    return true;
  }

  // Starts a reader that `call_in` counted.
  void start_reader() {
    boost::asio::post(base::async::blocking_pool(), [self = shared_from_this()] { self->read_waiting(true); });
  }

  // Waits up to `linger` for a run, with `lock` let go meanwhile; true when one waits.
  bool wait_for_run(std::unique_lock<std::mutex>& lock) {
    const auto until = std::chrono::steady_clock::now() + linger;
    while (!closed) {
      lock.unlock();
      bool woke = false;
      while (!(woke = ready.load(std::memory_order_acquire)) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lock.lock();
      if (!waiting.empty()) return true;
      if (!woke) return false;
      // Another reader took the run first; `ready` is clear again.
    }
    return false;
  }
};

Feed::Feed(race_state::Topic topic) : shared_(std::make_shared<Shared>(topic)) {}

Feed::~Feed() {
  std::lock_guard lock(shared_->mutex);
  shared_->drop();
}

void Feed::hand_out(std::shared_ptr<Run> run) {
  runs_.push_back(run);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.push_back(std::move(run));
    shared_->ready = true;
    // Waking a pool thread costs the waker up to a tenth of a millisecond: a reader at work
    // calls in the others as runs pile up, and the transfer's thread, which hands the runs
    // out, wakes one only when none is at work.
    if (shared_->readers > 0) return;
    ++shared_->readers;
  }
  shared_->start_reader();
}

void Feed::push(std::string text) {
  const std::size_t searched = pending_.size();
  if (pending_.empty()) {
    pending_ = std::move(text);
  } else {
    base::heap::make_room(pending_, text.size());
    pending_ += text;
  }
  // Only the new text is searched for the last line break: a line of many pushes would
  // otherwise be searched again in whole at each of them.
  const std::size_t found = std::string_view(pending_).substr(searched).rfind('\n');
  if (found != std::string_view::npos) last_break_ = searched + found;
  if (pending_.size() < run_size) return;
  const std::size_t last = last_break_;
  if (last == std::string::npos || last + 1 < run_size) return;
  last_break_ = std::string::npos;
  // The whole lines become runs of about equal size, each at least `run_size` and ending
  // after a line feed, however much text came at once: runs read side by side then end
  // together, with no long one left for last. Only the part of a line after them is
  // copied, to wait for the rest of its line.
  auto block = std::make_shared<const std::string>(std::move(pending_));
  pending_.assign(*block, last + 1);
  std::string_view lines(block->data(), last + 1);
  const std::size_t share = lines.size() / (lines.size() / run_size);
  while (!lines.empty()) {
    const std::size_t end =
        lines.size() < share + share / 2 ? lines.size() : lines.find('\n', share - 1) + 1;
    hand_out(std::make_shared<Run>(Run{block, lines.substr(0, end), {}, false}));
    lines.remove_prefix(end);
  }
}

std::vector<std::vector<race_state::KnownUpdate>> Feed::finish_runs(std::stop_token stop) {
  const std::stop_callback dropping(stop, [shared = shared_] {
    std::lock_guard lock(shared->mutex);
    shared->drop();
  });
  {
    std::lock_guard lock(shared_->mutex);
    if (!pending_.empty() && !shared_->dropped) {
      auto block = std::make_shared<const std::string>(std::move(pending_));
      pending_.clear();
      auto run = std::make_shared<Run>(Run{block, *block, {}, false});
      runs_.push_back(run);
      shared_->waiting.push_back(std::move(run));
    }
    shared_->close();
  }
  shared_->read_waiting(false);
  {
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait(lock, [&] {
      for (const auto& run : runs_)
        if (!run->done) return false;
      return true;
    });
  }
  if (stop.stop_requested()) return {};
  bool failed = false;
  std::vector<std::vector<race_state::KnownUpdate>> lists;
  lists.reserve(runs_.size());
  for (auto& run : runs_) {
    failed = failed || run->parsed.failed;
    if (!run->parsed.frames.empty()) lists.push_back(std::move(run->parsed.frames));
  }
  runs_.clear();
  if (failed) CORVANE_ERROR(target, "completed parsing stream with errors, check traces");
  return lists;
}

std::vector<race_state::KnownUpdate> Feed::finish(std::stop_token stop) {
  auto lists = finish_runs(std::move(stop));
  if (lists.size() == 1) return std::move(lists.front());
  std::size_t count = 0;
  for (const auto& list : lists) count += list.size();
  std::vector<race_state::KnownUpdate> frames;
  frames.reserve(count);
  for (auto& list : lists) {
    std::move(list.begin(), list.end(), std::back_inserter(frames));
    list = {};
  }
  return frames;
}

}  // namespace data::json_stream
