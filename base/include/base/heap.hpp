#pragma once
// The C heap's settings for a program that builds and frees large documents again and again.

namespace base::heap {

// Keeps memory the heap has once obtained for reuse instead of giving it back to the system
// and faulting it in again, and serves large blocks from the heap instead of fresh mappings.
// Called once at start by the program (and by benchmarks that measure it); false when the
// C library refused a setting.
bool configure();

// Gives the free memory inside every thread's heap back to the system. The settings above
// keep it for reuse, but what many threads built and freed at once, as a replay's download
// does, the next work on other threads cannot reuse: it would stay resident, unused. Slow
// (milliseconds to a few hundred): call it only on the blocking pool.
void give_back();

}  // namespace base::heap
