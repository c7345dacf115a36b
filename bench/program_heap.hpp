#pragma once
// Running benchmarks with the heap settings the program starts with.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/heap.hpp"

namespace bench {

inline int run_with_program_heap(int argc, char** argv) {
  if (!base::heap::configure()) {
    std::fputs("the heap settings were refused\n", stderr);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
