/*
 * Formats sizes, source paths, number arrays and bit words as readable text. The difference
 * writers take two inputs of equal length and print each against the other, so a mismatch is
 * coloured on both lines. Colours are terminal escape sequences, and each writer that sets one
 * returns to plain before it ends.
 */
#include "base/print.h"

#include <cstring>
#include <ostream>

namespace base {

namespace {
constexpr const char *kRed = "\33[1;31m";
constexpr const char *kBitRed = "\33[0;31m";
constexpr const char *kBlue = "\033[0;34m";
constexpr const char *kPlain = "\033[0;0m";

/// Colour of a bit's group of four: groups alternate plain (bits 0-3, 8-11, ...) and blue.
const char *groupColour(int bit) noexcept { return (bit / 4) % 2 == 0 ? kPlain : kBlue; }

// Only the values of the first array are printed; the caller swaps the arguments to get the second
// line.
void printDiffLine(std::ostream &out, const std::int32_t *values, const std::int32_t *other,
                   std::size_t n) {
  out << '[';
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i] == other[i]) {
      out << ' ' << values[i];
    } else {
      out << kRed << ' ' << values[i] << kPlain;
    }
  }
  out << " ]\n";
}

void printBitsLine(std::ostream &out, const std::uint32_t *a, const std::uint32_t *b,
                   std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) {
      out << ' ';
    }
    printBitsDiff(out, a[i], b[i]);
  }
  out << '\n';
}
} // namespace

void printSize(std::ostream &out, std::uint64_t bytes) {
  if (bytes < 1000) {
    out << bytes << 'B';
    return;
  }
  static const char *const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  std::uint64_t value = bytes;
  std::uint64_t rest = 0; // bits shifted out last, in units of 1024^(k-1)
  int k = 0;
  // Each step divides by 1024 and keeps only the latest remainder. A 64-bit size needs at most six
  // steps, which is the length of kUnits.
  while (value > 999) {
    rest = value & 1023;
    value >>= 10;
    ++k;
  }
  // The remainder counts 1024ths but is rounded as if it were thousandths: for 1536 bytes it is
  // 512, (512 + 50) / 100 = 5, giving "1.5kB". For 1000 bytes it is 1000, which gives ten tenths
  // and carries to "1.0kB".
  std::uint64_t tenths = (rest + 50) / 100;
  if (tenths >= 10) { // 950/1024 of a unit and more: carry instead of writing ".10"
    tenths -= 10;
    ++value;
  }
  out << value << '.' << tenths << kUnits[k - 1];
}

const char *sourcePathTail(const char *path, const char *marker) noexcept {
  // Starts of the last three components (0 when there are fewer).
  const char *starts[3] = {nullptr, nullptr, path};
  // The three starts shift left at each slash. For "a/b/c.cpp" they end at "a", "b" and "c.cpp",
  // each running on to the end of the path.
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      starts[0] = starts[1];
      starts[1] = starts[2];
      starts[2] = p + 1;
    }
  }
  const char *secondLast = starts[1];
  if (secondLast == nullptr) {
    return path;
  }
  const std::size_t markerLength = std::strlen(marker);
  // An empty marker would compare equal to any component, so it is excluded and gives the
  // two-component tail.
  if (markerLength != 0 && std::strncmp(secondLast, marker, markerLength) == 0) {
    return starts[0] != nullptr ? starts[0] : path;
  }
  return secondLast;
}

void printIntArray(std::ostream &out, const std::int32_t *values, std::size_t n) {
  out << '(' << n << ")[";
  for (std::size_t i = 0; i < n; ++i) {
    out << ' ' << values[i];
  }
  out << " ]";
}

void printDoubleArray(std::ostream &out, const double *values, std::size_t n) {
  out << '(' << n << ")[";
  for (std::size_t i = 0; i < n; ++i) {
    out << ' ' << values[i];
  }
  out << " ]";
}

void printIntArrayDiff(std::ostream &out, const std::int32_t *a, const std::int32_t *b,
                       std::size_t n) {
  printDiffLine(out, a, b, n);
  printDiffLine(out, b, a, n);
}

void printBitSet(std::ostream &out, const std::uint32_t *bits, std::size_t words) {
  out << '(' << words << "){";
  for (std::size_t p = 0; p < words * 32; ++p) {
    // Bit p sits in word p / 32 at position p % 32, so 37 is bit 5 of word 1.
    if ((bits[p / 32] >> (p % 32)) & 1u) {
      out << ' ' << p;
    }
  }
  out << " }";
}

void printBitMatrix(std::ostream &out, const std::uint32_t *bits, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      // Rows are packed without padding, so a row may start in the middle of a word.
      const std::size_t p = r * n + c;
      out << (((bits[p / 32] >> (p % 32)) & 1u) ? '1' : '0') << ' ';
    }
    out << '\n' << std::flush;
  }
}

void printBits(std::ostream &out, std::uint32_t word) {
  for (int bit = 0; bit < 32; ++bit) {
    if (bit % 4 == 0) {
      out << groupColour(bit); // the colour changes at each group of four
    }
    out << (((word >> bit) & 1u) != 0 ? '1' : '0');
  }
  out << kPlain;
}

void printBitsArray(std::ostream &out, const std::uint32_t *words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) {
      out << ' ';
    }
    printBits(out, words[i]);
  }
}

void printBitsDiff(std::ostream &out, std::uint32_t a, std::uint32_t b) {
  for (int bit = 0; bit < 32; ++bit) {
    // The colour is written for every bit, not once per group, so that the bit after a red one
    // gets its group's colour back.
    out << (((a ^ b) >> bit) & 1u ? kBitRed : groupColour(bit));
    out << (((a >> bit) & 1u) != 0 ? '1' : '0');
  }
  out << kPlain;
}

void printBitsArrayDiff(std::ostream &out, const std::uint32_t *a, const std::uint32_t *b,
                        std::size_t n) {
  printBitsLine(out, a, b, n);
  printBitsLine(out, b, a, n);
}

} // namespace base
