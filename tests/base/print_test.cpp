/*
 * Pins down the exact text of the size, path and debug printers. Each writer is run on a string
 * stream and its whole output compared, so spaces, newlines and terminal colour sequences are part
 * of the contract. The first two tests walk tables of cases and print the failing input; the
 * others build the expected text by hand or bit by bit.
 */
#include "base/print.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

struct SizeCase {
  std::uint64_t bytes;
  const char *text;
};

TEST(PrintSize, ReadableForms) {
  const SizeCase cases[] = {
      {0, "0B"},
      {999, "999B"},
      {1536, "1.5kB"},
      {1048576, "1.0MB"},
      {3u * 1073741824u + 536870912u, "3.5GB"},
      {2047, "2.0kB"},               // a decimal that rounds to ten carries
      {16776184, "16.0MB"},          // the same one unit up
      {1000, "1.0kB"},               // above 999 but below one kB
      {5ull << 40, "5.0TB"},         // 64-bit amounts get larger units
      {~std::uint64_t{0}, "16.0EB"}, // largest amount
  };
  for (const SizeCase &c : cases) {
    std::ostringstream out;
    base::printSize(out, c.bytes);
    EXPECT_EQ(out.str(), c.text) << c.bytes;
  }
}

struct TailCase {
  const char *path;
  const char *marker;
  const char *tail;
};

// A third component is kept only when the marker equals the directory just above the file name:
// "tests" gives dbm/tests/zone.cpp, otherwise dbm/zone.cpp. A path with fewer components comes
// back whole.
TEST(SourcePathTail, LastTwoOrThreeComponents) {
  const TailCase cases[] = {
      {"a/b/c", "x", "b/c"},
      {"a/b/c", "b", "a/b/c"},
      {"/src/dbm/tests/zone.cpp", "tests", "dbm/tests/zone.cpp"},
      {"/src/dbm/zone.cpp", "tests", "dbm/zone.cpp"},
      {"zone.cpp", "x", "zone.cpp"},
      {"b/c", "b", "b/c"},
      {"a/b/c", "", "b/c"},
  };
  for (const TailCase &c : cases) {
    EXPECT_STREQ(base::sourcePathTail(c.path, c.marker), c.tail) << c.path << " " << c.marker;
  }
}

// Each call gets a fresh stream, so no text or formatting state passes from one check to the next.
template <typename Write> std::string textOf(Write write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

TEST(DebugWriters, ArraysAndSets) {
  const std::int32_t ints[] = {3, -1, 7};
  const double doubles[] = {0.5, -2};
  // Members are numbered across words: bits 0 and 31 of the first word, then bit 1 of the second
  // as 32 + 1 = 33. The leading (2) in the output counts words, not members.
  const std::uint32_t bits[2] = {(1u << 0) | (1u << 31), 1u << 1};
  EXPECT_EQ(textOf([&](std::ostream &o) { base::printIntArray(o, ints, 3); }), "(3)[ 3 -1 7 ]");
  EXPECT_EQ(textOf([&](std::ostream &o) { base::printIntArray(o, ints, 0); }), "(0)[ ]");
  EXPECT_EQ(textOf([&](std::ostream &o) { base::printDoubleArray(o, doubles, 2); }),
            "(2)[ 0.5 -2 ]");
  EXPECT_EQ(textOf([&](std::ostream &o) { base::printBitSet(o, bits, 2); }), "(2){ 0 31 33 }");
  // Nine bits packed row by row from the lowest: bits 0, 4 and 8 are set, which are (0,0), (1,1)
  // and (2,2) of a 3 by 3 matrix.
  const std::uint32_t matrix[1] = {0b100'010'001u};
  EXPECT_EQ(textOf([&](std::ostream &o) { base::printBitMatrix(o, matrix, 3); }),
            "1 0 0 \n0 1 0 \n0 0 1 \n");
}

TEST(DebugWriters, DifferencesInRed) {
  const std::int32_t a[] = {1, 2};
  const std::int32_t b[] = {1, 5};
  // Both arrays are printed in full, one per line; the colour starts before the separating space
  // and is reset after the number.
  EXPECT_EQ(textOf([&](std::ostream &o) { base::printIntArrayDiff(o, a, b, 2); }),
            "[ 1\33[1;31m 2\033[0;0m ]\n[ 1\33[1;31m 5\033[0;0m ]\n");
}

TEST(DebugWriters, BitsInColouredGroups) {
  const std::string plain = "\033[0;0m";
  const std::string blue = "\033[0;34m";
  const std::string red = "\33[0;31m";
  std::string expected;
  // Bits come out lowest first, so the value 1 reads "1000" in the first group. The colour is
  // written once per group of four, alternating from plain.
  for (int group = 0; group < 8; ++group) {
    expected += (group % 2 == 0 ? plain : blue) + (group == 0 ? "1000" : "0000");
  }
  expected += plain;
  EXPECT_EQ(textOf([](std::ostream &o) { base::printBits(o, 1u); }), expected);
  EXPECT_EQ(textOf([](std::ostream &o) {
              const std::uint32_t w[2] = {1u, 1u};
              base::printBitsArray(o, w, 2);
            }),
            expected + " " + expected);

  // Diff of 1 against 3: bit 1 differs (red), every other bit carries its group's colour.
  std::string diff;
  // Here the colour is written before each single bit, unlike in printBits. The digits are those
  // of the first argument, so the differing bit 1 shows as a red 0.
  for (int bit = 0; bit < 32; ++bit) {
    diff += bit == 1 ? red : ((bit / 4) % 2 == 0 ? plain : blue);
    diff += bit == 0 ? '1' : '0';
  }
  diff += plain;
  EXPECT_EQ(textOf([](std::ostream &o) { base::printBitsDiff(o, 1u, 3u); }), diff);
  const std::uint32_t a[1] = {1u};
  const std::uint32_t b[1] = {3u};
  const std::string both = textOf([&](std::ostream &o) { base::printBitsArrayDiff(o, a, b, 1); });
  // The first line must match the single-word diff of a against b, followed by a newline.
  EXPECT_EQ(both.substr(0, diff.size() + 1), diff + "\n");
  EXPECT_EQ(both.back(), '\n');
}

} // namespace
