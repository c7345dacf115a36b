#include "base/async.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>
#include <utility>

namespace {

template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr, T value) { out = std::move(value); });
  io.run();
  return std::move(*out);
}

TEST(Offload, RunsOnThePoolAndResumesOnTheCaller) {
  auto caller = std::this_thread::get_id();
  auto result = run([&]() -> boost::asio::awaitable<std::pair<bool, bool>> {
    auto worker = co_await base::async::offload([] { return std::this_thread::get_id(); });
    co_return std::pair{worker.has_value() && *worker != caller, std::this_thread::get_id() == caller};
  }());
  EXPECT_TRUE(result.first);
  EXPECT_TRUE(result.second);
}

TEST(Offload, AThrowingJobIsAFailedJob) {
  auto result = run([]() -> boost::asio::awaitable<bool> {
    auto r = co_await base::async::offload([]() -> int { throw std::runtime_error("boom"); });
    co_return !r.has_value();
  }());
  EXPECT_TRUE(result);
}

boost::asio::awaitable<int> offload_slow_job() {
  auto job = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 7;
  };
  auto done = co_await base::async::offload(std::move(job));
  co_return done ? *done : -1;
}

TEST(Offload, ACallerCancelledWhileTheJobRunsGetsItsResult) {
  // The job cannot be interrupted: the cancelled caller waits for it and takes its result.
  boost::asio::io_context io;
  boost::asio::cancellation_signal signal;
  std::optional<int> out;
  boost::asio::co_spawn(io, offload_slow_job(),
                        boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr, int value) {
                          out = value;
                        }));
  io.run_for(std::chrono::milliseconds(50));
  signal.emit(boost::asio::cancellation_type::terminal);
  io.restart();
  io.run();
  EXPECT_EQ(out, 7);
}

// A job that takes a stop learns that its caller was cancelled, and may end early; one whose
// caller runs on never sees it asked for.
boost::asio::awaitable<std::string> offload_stoppable_job(std::atomic<bool>& started) {
  auto job = [&started](std::stop_token stop) {
    started = true;
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
    return std::string(stop.stop_requested() ? "stopped" : "ran to its end");
  };
  auto done = co_await base::async::offload(std::move(job));
  co_return done ? *done : "failed";
}

TEST(Offload, ACancelledCallerAsksItsJobToStop) {
  boost::asio::io_context io;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> started = false;
  std::optional<std::string> out;
  boost::asio::co_spawn(io, offload_stoppable_job(started),
                        boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr, std::string value) {
                          out = std::move(value);
                        }));
  while (!started) io.run_for(std::chrono::milliseconds(10));
  signal.emit(boost::asio::cancellation_type::terminal);
  io.restart();
  io.run();
  EXPECT_EQ(out, "stopped");

  auto quick = [](std::stop_token stop) { return stop.stop_requested(); };
  EXPECT_EQ(run([&]() -> boost::asio::awaitable<bool> {
              auto asked = co_await base::async::offload(quick);
              co_return !asked || *asked;
            }()),
            false);
}

TEST(Offload, AJobOwnsWhatItCaptures) {
  auto result = run([]() -> boost::asio::awaitable<std::string> {
    std::string text(100, 'x');
    auto job = [text, more = std::vector<std::string>(3, text)] { return text + more.back(); };
    auto r = co_await base::async::offload(std::move(job));
    co_return r.has_value() ? *r : std::string();
  }());
  EXPECT_EQ(result, std::string(200, 'x'));
}

using namespace std::chrono_literals;

// Ends after `wait`, or at once when it is cancelled; says which.
boost::asio::awaitable<std::string> sleeper(std::chrono::milliseconds wait) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  boost::system::error_code ec;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  co_return ec ? "cancelled" : "slept";
}

TEST(Within, GivesTheResultInTimeAndCancelsWhatIsLate) {
  EXPECT_EQ(run(base::async::within(sleeper(1ms), 10s)), "slept");
  // The late work is cancelled, not waited for: the 10 s sleeper ends with the limit.
  std::string late;
  auto none = run([&]() -> boost::asio::awaitable<std::optional<std::string>> {
    auto work = [&]() -> boost::asio::awaitable<std::string> { co_return late = co_await sleeper(10s); };
    co_return co_await base::async::within(work(), 20ms);
  }());
  EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(late, "cancelled");
  EXPECT_EQ(run(base::async::within(sleeper(1ms), std::chrono::steady_clock::now() + 10s)), "slept");
}

// A blocking job that waits until it is let go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool ended = false;

  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
  bool wait_ended() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [this] { return ended; });
  }
};

// A job that throws is a failure at once, not a time-out after the whole limit.
TEST(OffloadWithin, GivesTheAnswerInTimeAndAFailureForAThrowingJob) {
  auto quick = [] { return std::string("done"); };
  EXPECT_EQ(run(base::async::offload_within(quick, 10s)).value(), "done");
  auto throws = []() -> int { throw std::runtime_error("boom"); };
  const auto failed = run(base::async::offload_within(throws, 60s));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), base::async::NoAnswer::Failed);
}

// Tells the gate when the last of its moves is gone.
struct Ending {
  std::shared_ptr<Gate> gate;
  Ending() = default;
  explicit Ending(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
  Ending(Ending&& other) noexcept : gate(std::exchange(other.gate, nullptr)) {}
  Ending& operator=(Ending&& other) noexcept {
    std::swap(gate, other.gate);
    return *this;
  }
  ~Ending() {
    if (gate) gate->end();
  }
};

// The job outlives its caller and the caller's context; its late answer goes to a channel of
// the pool, which drops it there and touches nothing of them (held under memcheck too).
TEST(OffloadWithin, ALateAnswerAfterItsCallerEndedTouchesNothingOfIt) {
  auto gate = std::make_shared<Gate>();
  {
    auto job = [gate] {
      gate->pass();
      return Ending(gate);
    };
    const auto late = run(base::async::offload_within(std::move(job), 20ms));
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), base::async::NoAnswer::TimedOut);
  }
  gate->let_go();
  EXPECT_TRUE(gate->wait_ended());
}

}  // namespace
