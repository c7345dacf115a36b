#pragma once
// Resident memory of this process, for the memory benchmarks.

#include <fstream>
#include <unistd.h>

// Resident memory of this process in MiB.
inline double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
