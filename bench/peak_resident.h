#pragma once
// The high-water mark of the process's resident memory, for the benchmarks that report it.

#include <malloc.h>

#include <fstream>
#include <string>

namespace bench {

/// Peak resident memory of the process in KiB (VmHWM), 0 when it cannot be read.
inline double peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

/// The high-water mark of the resident size restarts from the current size (Linux 4.0 and
/// later; elsewhere it keeps the process's peak), after the heap gave back what earlier runs
/// freed, so that each run shows its own peak.
inline void restartPeakResident() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

} // namespace bench
