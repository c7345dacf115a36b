#pragma once
// The C heap's settings for a program that builds and frees large documents again and again.

namespace base::heap {

// Keeps memory the heap has once obtained for reuse instead of giving it back to the system
// and faulting it in again, and serves large blocks from the heap instead of fresh mappings.
// Called once at start by the program (and by benchmarks that measure it); false when the
// C library refused a setting.
bool configure();

}  // namespace base::heap
