#pragma once
// Small blocks for widgets from per-thread free lists: a view builds and drops hundreds of
// widgets on every frame, and the general allocator spends more on that than building them.

#include <cstddef>

namespace gui::pool {

// A block of `size` bytes, aligned for any widget.
void* allocate(std::size_t size);
// Gives back a block taken with allocate(size), from any thread.
void release(void* block, std::size_t size) noexcept;

}  // namespace gui::pool
