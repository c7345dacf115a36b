#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <vector>

#include "../../data/src/home/join.hpp"

namespace {

namespace asio = boost::asio;

// Ends at once, on whichever thread of the pool starts it: often while the group is still
// being launched.
asio::awaitable<int> hop(int value) { co_return value; }

// Joins several times in a row, as the home loaders do: each join's cancellation handler
// goes into the same slot.
asio::awaitable<std::vector<int>> joined(int count) {
  std::vector<int> last;
  for (int round = 0; round < 4; ++round) {
    std::vector<asio::awaitable<int>> tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(hop(i));
    last = co_await data::home::join_all(std::move(tasks));
  }
  co_return last;
}

// Joins on a pool of threads, under a cancellation signal as an abortable task runs them,
// with tasks that end while the group is still being launched.
TEST(HomeJoin, ManyJoinsOnAPoolOfThreadsKeepTheirResultsInOrder) {
  asio::thread_pool pool(4);
  std::vector<std::unique_ptr<asio::cancellation_signal>> signals;
  std::vector<std::future<std::vector<int>>> runs;
  for (int run = 0; run < 4000; ++run) {
    signals.push_back(std::make_unique<asio::cancellation_signal>());
    runs.push_back(asio::co_spawn(pool, joined(1 + run % 6),
                                  asio::bind_cancellation_slot(signals.back()->slot(), asio::use_future)));
  }
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const std::vector<int> values = runs[run].get();
    ASSERT_EQ(values.size(), 1 + run % 6);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], int(i));
  }
  pool.join();
}

TEST(HomeJoin, NoTasksGiveNoResults) {
  asio::thread_pool pool(2);
  EXPECT_TRUE(asio::co_spawn(pool, joined(0), asio::use_future).get().empty());
  pool.join();
}

}  // namespace
