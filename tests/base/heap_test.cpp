#include "base/heap.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t mib = 1024 * 1024;
constexpr std::size_t filled = 48 * mib;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Fills `filled` bytes in blocks of 4 KiB, as a parse builds its lists, then frees them.
void fill_and_free() {
  std::vector<std::unique_ptr<char[]>> blocks(filled / 4096);
  for (auto& block : blocks) {
    block = std::make_unique<char[]>(4096);
    std::memset(block.get(), 1, 4096);
  }
}

// In a fresh process: the heaps have room freed by the main thread and by one other; then
// four threads, all alive together, fill and free as much one after another. Exits with 0
// when they grew the resident size by less than one of them filled.
[[noreturn]] void threads_reuse_freed_room() {
  if (!base::heap::configure()) std::exit(2);
  fill_and_free();
  std::thread(fill_and_free).join();
  const std::size_t before = resident_bytes();
  std::mutex mutex;
  std::condition_variable turned;
  int turn = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      std::unique_lock lock(mutex);
      turned.wait(lock, [&] { return turn == i; });
      lock.unlock();
      fill_and_free();
      lock.lock();
      ++turn;
      turned.notify_all();
      turned.wait(lock, [&] { return turn == 4; });
    });
  }
  for (auto& thread : threads) thread.join();
  const std::size_t growth = resident_bytes() - std::min(resident_bytes(), before);
  std::fprintf(stderr, "grew by %zu MiB\n", growth / mib);
  std::exit(growth < filled ? 0 : 1);
}

// On the program's heap settings, room one thread freed serves the next thread's blocks: a
// heap per thread would keep each thread's freed room resident and unused, and the four
// threads would grow the process by four times what each filled.
TEST(Heap, RoomOneThreadFreedServesAnother) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(threads_reuse_freed_room(), testing::ExitedWithCode(0), "");
}

}  // namespace
