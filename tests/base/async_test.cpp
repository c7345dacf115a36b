#include "base/async.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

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
