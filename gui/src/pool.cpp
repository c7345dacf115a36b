#include "gui/pool.hpp"

#include <array>
#include <mutex>
#include <new>

namespace gui::pool {

namespace {

constexpr std::size_t GRAIN = 16;
constexpr std::size_t LARGEST = 512;
constexpr std::size_t CLASSES = LARGEST / GRAIN;
constexpr std::size_t SLAB = 64 * 1024;
// Blocks carved from a slab at once when a list runs dry.
constexpr std::size_t BATCH = 32;
// Free blocks of a class a thread keeps; past this it hands half of them to the others, so
// that a thread freeing what another builds does not hoard them while that one carves more.
constexpr std::size_t KEPT = 1024;

struct Free {
  Free* next;
};

// A list of free blocks and its length.
struct Chain {
  Free* head = nullptr;
  std::size_t count = 0;

  void push(Free* f) {
    f->next = head;
    head = f;
    ++count;
  }
  // Takes the first block; the chain must not be empty.
  Free* pop() {
    Free* f = head;
    head = f->next;
    --count;
    return f;
  }
  // Moves up to `n` blocks from the front of this chain to the front of `to`.
  void move_front(std::size_t n, Chain& to) {
    if (n == 0 || head == nullptr) return;
    Free* first = head;
    Free* last = head;
    std::size_t moved = 1;
    while (moved < n && last->next != nullptr) {
      last = last->next;
      ++moved;
    }
    head = last->next;
    count -= moved;
    last->next = to.head;
    to.head = first;
    to.count += moved;
  }
};

// Blocks given up by threads that ended or kept too many, for the others to take. Slabs are
// never given back, so a block outlives the thread that carved it.
struct Reserve {
  std::mutex mutex;
  std::array<Chain, CLASSES> lists{};
};
Reserve& reserve() {
  static Reserve* r = new Reserve;
  return *r;
}

struct Lists {
  std::array<Chain, CLASSES> free{};
  char* at = nullptr;
  char* end = nullptr;

  ~Lists() {
    Reserve& r = reserve();
    std::lock_guard lock(r.mutex);
    for (std::size_t c = 0; c < CLASSES; ++c) free[c].move_front(free[c].count, r.lists[c]);
  }

  // Fills an empty list: from the reserve if it has blocks of the class, else from a slab.
  void refill(std::size_t c) {
    {
      Reserve& r = reserve();
      std::lock_guard lock(r.mutex);
      r.lists[c].move_front(KEPT / 2, free[c]);
    }
    if (free[c].head != nullptr) return;
    const std::size_t size = (c + 1) * GRAIN;
    for (std::size_t k = 0; k < BATCH; ++k) {
      if (std::size_t(end - at) < size) {
        at = static_cast<char*>(::operator new(SLAB));
        end = at + SLAB;
      }
      free[c].push(reinterpret_cast<Free*>(at));
      at += size;
    }
  }

  void give_up_half(std::size_t c) {
    Reserve& r = reserve();
    std::lock_guard lock(r.mutex);
    free[c].move_front(KEPT / 2, r.lists[c]);
  }
};

thread_local Lists lists;

std::size_t class_of(std::size_t size) { return (size + GRAIN - 1) / GRAIN - 1; }

}  // namespace

void* allocate(std::size_t size) {
  if (size == 0 || size > LARGEST) return ::operator new(size);
  const std::size_t c = class_of(size);
  Chain& list = lists.free[c];
  if (list.head == nullptr) lists.refill(c);
  return list.pop();
}

void release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size == 0 || size > LARGEST) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = class_of(size);
  lists.free[c].push(static_cast<Free*>(block));
  if (lists.free[c].count > KEPT) lists.give_up_half(c);
}

}  // namespace gui::pool
