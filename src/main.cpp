/*
 * Configures the heap before anything else runs, then hands over to the application.
 */
#include "base/heap.hpp"
#include "src/main/entry.hpp"

int main() {
  base::heap::configure();
  return corvane::main::run();
}
