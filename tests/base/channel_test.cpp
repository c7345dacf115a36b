/*
 * Checks a channel whose buffer holds one item: a send waits while it is full, and gives false
 * once the receiver is gone or closed. Where a sender has to get stuck first, run_for gives it
 * time, and then the other side acts.
 */
#include "base/channel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace asio = boost::asio;

TEST(Channel, ASendWaitsWhileFullAndItemsKeepTheirOrder) {
  asio::io_context io;
  auto [tx, rx] = base::channel::make<int>(io.get_executor(), 1);
  std::vector<int> sent;
  asio::co_spawn(io, [&, tx = tx]() -> asio::awaitable<void> {
    for (int i = 0; i < 4; ++i) {
      co_await tx.send(i);
      sent.push_back(i);
    }
  }, asio::detached);
  io.run_for(std::chrono::milliseconds(20));
  // One item fits in the buffer; the second send is waiting.
  EXPECT_EQ(sent, (std::vector<int>{0}));

  std::vector<int> got;
  // Clears the stopped state that run_for leaves if it ran out of work; a later run would
  // otherwise return at once.
  io.restart();
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 4; ++i) got.push_back(*co_await rx.receive());
  }, asio::detached);
  io.run();
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Channel, SendsAfterTheReceiverIsGoneDropTheirItem) {
  asio::io_context io;
  auto pair = base::channel::make<int>(io.get_executor(), 1);
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  // Starts as true, so the false checked below must come from the send.
  bool delivered = true;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { delivered = co_await tx.send(1); }, asio::detached);
  io.run();
  EXPECT_FALSE(delivered);
}

TEST(Channel, ClosingWakesAWaitingSender) {
  asio::io_context io;
  auto [tx, rx] = base::channel::make<int>(io.get_executor(), 1);
  std::vector<bool> results;
  asio::co_spawn(io, [&, tx = tx]() -> asio::awaitable<void> {
    co_await tx.send(1);
    co_await tx.send(2);  // waits: the buffer holds the first item
    results.push_back(co_await tx.send(3));
  }, asio::detached);
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(results.empty());
  rx.close();
  io.restart();
  io.run();
  // The single entry is from the third send, begun after the close; what the woken second send
  // returned is not recorded.
  EXPECT_EQ(results, (std::vector<bool>{false}));
}

}  // namespace
