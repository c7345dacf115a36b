#pragma once
// The C heap's settings for a program that builds and frees large documents again and again.

#include <cstddef>
#include <string>

namespace base::heap {

// Blocks larger than this are mapped apart from the heap, and go back to the system when
// they are freed; smaller ones stay in the heap for reuse.
inline constexpr std::size_t mapped_above = 32 * 1024 * 1024;

// Makes room in `text` for `more` bytes after it. Past a megabyte it grows into blocks that
// the heap maps: the blocks a long text grows out of would otherwise stay in the heap of the
// thread that grew it, resident and unused, where other threads cannot reuse them.
void make_room(std::string& text, std::size_t more);

// Keeps memory the heap has once obtained for reuse instead of giving it back to the system
// and faulting it in again, serves large blocks from the heap instead of fresh mappings, and
// has all threads share two heaps, so that room one thread freed serves another's next
// blocks. Called once at start, before other threads, by the program (and by benchmarks that measure it); false when the
// C library refused a setting.
bool configure();

}  // namespace base::heap
