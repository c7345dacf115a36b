#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "gui/pool.hpp"

namespace {

struct Block {
  unsigned char* at;
  std::size_t size;
};

// Live blocks of mixed sizes, each filled with its own byte: any two that overlap, or a block
// handed out twice, show as a changed byte.
TEST(Pool, LiveBlocksNeverOverlapAndFreedOnesAreReused) {
  const std::size_t sizes[] = {8, 16, 24, 100, 160, 512, 513, 4096};
  std::vector<Block> live;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 200; ++k) {
      const std::size_t size = sizes[std::size_t(k) % std::size(sizes)];
      auto* at = static_cast<unsigned char*>(gui::pool::allocate(size));
      ASSERT_EQ(std::uintptr_t(at) % 16, 0u);
      std::memset(at, int(live.size() % 251), size);
      live.push_back({at, size});
    }
    for (std::size_t i = 0; i < live.size(); ++i)
      ASSERT_TRUE(std::all_of(live[i].at, live[i].at + live[i].size, [&](unsigned char c) { return c == i % 251; }))
          << "block " << i << " of " << live[i].size << " bytes was written through another";
    // Every other block goes back, to be handed out again in the next round.
    std::vector<Block> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (i % 2) gui::pool::release(live[i].at, live[i].size);
      else kept.push_back(live[i]);
    }
    live = std::move(kept);
    for (std::size_t i = 0; i < live.size(); ++i) std::memset(live[i].at, int(i % 251), live[i].size);
  }
  for (const Block& b : live) gui::pool::release(b.at, b.size);
}

// Blocks carved on a thread that has ended are given back on another and stay usable there.
TEST(Pool, BlocksOutliveTheThreadThatTookThem) {
  std::vector<void*> taken;
  std::thread([&] {
    for (int k = 0; k < 100; ++k) taken.push_back(gui::pool::allocate(48));
    gui::pool::release(taken.back(), 48);
    taken.pop_back();
  }).join();
  for (void* p : taken) std::memset(p, 0x5A, 48);
  std::vector<void*> fresh;
  for (int k = 0; k < 100; ++k) fresh.push_back(gui::pool::allocate(48));
  for (void* p : fresh) ASSERT_EQ(std::count(taken.begin(), taken.end(), p), 0);
  for (void* p : taken) gui::pool::release(p, 48);
  for (void* p : fresh) gui::pool::release(p, 48);
}

// Blocks built on one thread and dropped on another go back to the builder for its next
// frames, instead of piling up on the dropping thread while the builder carves new ones.
TEST(Pool, BlocksDroppedOnAnotherThreadComeBackToTheBuilder) {
  constexpr std::size_t count = 20000;
  std::vector<void*> first;
  for (std::size_t k = 0; k < count; ++k) first.push_back(gui::pool::allocate(64));
  // The dropping thread lives on while the builder builds again, as a window's does.
  std::promise<void> dropped, done;
  std::thread dropper([&] {
    for (void* p : first) gui::pool::release(p, 64);
    dropped.set_value();
    done.get_future().wait();
  });
  dropped.get_future().wait();
  std::vector<void*> second;
  for (std::size_t k = 0; k < count; ++k) second.push_back(gui::pool::allocate(64));
  done.set_value();
  dropper.join();
  std::vector<void*> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  const auto reused = std::count_if(second.begin(), second.end(), [&](void* p) {
    return std::binary_search(sorted.begin(), sorted.end(), p);
  });
  EXPECT_GE(reused, static_cast<std::ptrdiff_t>(count * 9 / 10));
  for (void* p : second) gui::pool::release(p, 64);
}

}  // namespace
