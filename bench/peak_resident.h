#pragma once
// The high-water mark of the process's resident memory, for the benchmarks that report it.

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

} // namespace bench
