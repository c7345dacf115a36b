#include "base/heap.hpp"

#include <malloc.h>

#include <algorithm>

namespace base::heap {

namespace {

constexpr int mib = 1024 * 1024;

// Blocks up to `mapped_above` come from the heap: a parsed stream's frame list and the chunks
// it is joined from would otherwise be mapped and unmapped on every parse. glibc takes
// no larger value.
constexpr int mmap_threshold = int(mapped_above);
// Free memory at the top of a heap is given back only beyond this much. A replay
// download frees and allocates tens of megabytes at a time, and every page given back
// is a page fault on its next use; more than this stays out of the resident set
// (`archive_download` download_vs_curl).
constexpr int trim_threshold = 64 * mib;
// Each time a heap grows it grows by this much more, so fewer calls grow it.
constexpr int top_pad = 16 * mib;
// No fast bins: a frame list freed by one thread fills the fast bins of the threads that
// built it, and their next large request would first merge every chunk in them. Small
// blocks are still kept per thread for quick reuse (`race_state_stream_parse`).
constexpr int max_fast = 0;
// Two heaps for all threads, not one per thread: what one thread built and freed (a
// download's runs, the keyframe build's own state) stays resident in that thread's heap,
// where no later step on another thread reuses it. Nothing is trimmed instead, so this is
// how a replay keeps within its memory (`replay_memory` SyntheticRace, 2.1-2.3 bytes a byte
// of text with a heap per thread, 1.7-1.8 with two).
constexpr int arenas = 2;

}  // namespace

bool configure() {
  // Setting the thresholds also stops glibc from moving them by itself.
  const bool mmap = ::mallopt(M_MMAP_THRESHOLD, mmap_threshold) == 1;
  const bool trim = ::mallopt(M_TRIM_THRESHOLD, trim_threshold) == 1;
  const bool pad = ::mallopt(M_TOP_PAD, top_pad) == 1;
  const bool fast = ::mallopt(M_MXFAST, max_fast) == 1;
  const bool shared = ::mallopt(M_ARENA_MAX, arenas) == 1;
  return mmap && trim && pad && fast && shared;
}

void make_room(std::string& text, std::size_t more) {
  const std::size_t size = text.size() + more;
  if (size > text.capacity() && size > std::size_t(mib))
    text.reserve(std::max({2 * text.capacity(), size, mapped_above + 1}));
}

}  // namespace base::heap
