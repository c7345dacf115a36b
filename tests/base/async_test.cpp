#include "base/async.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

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

TEST(Offload, AJobOwnsWhatItCaptures) {
  auto result = run([]() -> boost::asio::awaitable<std::string> {
    std::string text(100, 'x');
    auto job = [text, more = std::vector<std::string>(3, text)] { return text + more.back(); };
    auto r = co_await base::async::offload(std::move(job));
    co_return r.has_value() ? *r : std::string();
  }());
  EXPECT_EQ(result, std::string(200, 'x'));
}

}  // namespace
