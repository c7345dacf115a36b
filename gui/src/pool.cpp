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

struct Free {
  Free* next;
};

// Blocks left free by threads that ended, for the others to take. Slabs are never given back,
// so a block outlives the thread that carved it.
struct Reserve {
  std::mutex mutex;
  std::array<Free*, CLASSES> lists{};
};
Reserve& reserve() {
  static Reserve* r = new Reserve;
  return *r;
}

struct Lists {
  std::array<Free*, CLASSES> free{};
  char* at = nullptr;
  char* end = nullptr;

  ~Lists() {
    Reserve& r = reserve();
    std::lock_guard lock(r.mutex);
    for (std::size_t c = 0; c < CLASSES; ++c)
      while (Free* f = free[c]) {
        free[c] = f->next;
        f->next = r.lists[c];
        r.lists[c] = f;
      }
  }

  Free* refill(std::size_t c) {
    {
      Reserve& r = reserve();
      std::lock_guard lock(r.mutex);
      if (Free* taken = r.lists[c]) {
        r.lists[c] = nullptr;
        return taken;
      }
    }
    const std::size_t size = (c + 1) * GRAIN;
    Free* list = nullptr;
    for (std::size_t k = 0; k < BATCH; ++k) {
      if (std::size_t(end - at) < size) {
        at = static_cast<char*>(::operator new(SLAB));
        end = at + SLAB;
      }
      auto* f = reinterpret_cast<Free*>(at);
      at += size;
      f->next = list;
      list = f;
    }
    return list;
  }
};

thread_local Lists lists;

std::size_t class_of(std::size_t size) { return (size + GRAIN - 1) / GRAIN - 1; }

}  // namespace

void* allocate(std::size_t size) {
  if (size == 0 || size > LARGEST) return ::operator new(size);
  const std::size_t c = class_of(size);
  Free* f = lists.free[c];
  if (!f) f = lists.refill(c);
  lists.free[c] = f->next;
  return f;
}

void release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size == 0 || size > LARGEST) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = class_of(size);
  auto* f = static_cast<Free*>(block);
  f->next = lists.free[c];
  lists.free[c] = f;
}

}  // namespace gui::pool
