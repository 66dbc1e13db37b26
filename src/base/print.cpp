#include "base/print.h"

#include <ostream>

namespace base {

void printSize(std::ostream &out, std::uint64_t bytes) {
  if (bytes < 1000) {
    out << bytes << 'B';
    return;
  }
  static const char *const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  std::uint64_t value = bytes;
  std::uint64_t rest = 0; // bits shifted out, in units of 1024^(k-1)
  int k = 0;
  while (value > 999) {
    rest = value & 1023;
    value >>= 10;
    ++k;
  }
  std::uint64_t tenths = (rest + 50) / 100;
  if (tenths >= 10) { // 950/1024 and more of a unit: carry instead of writing ".10"
    tenths -= 10;
    ++value;
  }
  out << value << '.' << tenths << kUnits[k - 1];
}

} // namespace base
