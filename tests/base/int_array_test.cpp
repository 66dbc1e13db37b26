/*
 * Checks the copy, fill, compare, sort and random-fill helpers for 32-bit integers. Each length is
 * tried with one spare element behind the range, so a write past the end is noticed, and a
 * difference is planted at each position in turn to show that no part of the range is skipped.
 */
#include "base/int_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Lengths around the eight-word step, so that the leading part and the unrolled part both run.
const std::size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 100};

TEST(IntArray, CopyFillCompareAtEveryLength) {
  std::mt19937 engine(31);
  for (std::size_t n : kLengths) {
    // The spare element keeps data() usable at length 0, and its -7 in dst must survive both the
    // copy and the fill.
    std::vector<std::int32_t> src(n + 1), dst(n + 1, -7);
    for (auto &v : src) {
      v = static_cast<std::int32_t>(engine());
    }
    base::copyInts(dst.data(), src.data(), n);
    EXPECT_TRUE(std::equal(src.begin(), src.begin() + n, dst.begin())) << n;
    EXPECT_EQ(dst[n], -7) << "wrote past the end, n=" << n;
    EXPECT_TRUE(base::equalInts(src.data(), dst.data(), n)) << n;
    for (std::size_t k = 0; k < n; ++k) { // a difference anywhere is seen
      // Flipping the lowest bit makes the smallest possible difference; flipping it again restores
      // the element for the next round.
      dst[k] ^= 1;
      EXPECT_FALSE(base::equalInts(src.data(), dst.data(), n)) << n << " at " << k;
      dst[k] ^= 1;
    }
    base::fillInts(dst.data(), n, 5);
    EXPECT_EQ(std::count(dst.begin(), dst.begin() + n, 5), static_cast<long>(n));
    EXPECT_EQ(dst[n], -7) << n;
    EXPECT_EQ(base::anyDiffers(dst.data(), n, 5), 0u) << n;
    if (n > 0) {
      dst[n - 1] = 4;
      EXPECT_NE(base::anyDiffers(dst.data(), n, 5), 0u) << n;
    }
  }
}

TEST(IntArray, EqualityOfNullPointers) {
  const std::int32_t a[2] = {1, 2};
  // The cast gives the compiler a type to choose the overload by. Two null pointers count as equal
  // whatever the length, and one null pointer never equals an array.
  EXPECT_TRUE(base::equalInts(static_cast<const std::int32_t *>(nullptr), nullptr, 3));
  EXPECT_FALSE(base::equalInts(a, nullptr, 2));
  EXPECT_FALSE(base::equalInts(nullptr, a, 2));
  EXPECT_TRUE(base::equalInts(a, a, 2));
}

TEST(IntArray, LargeCopyMayOverlap) {
  std::vector<std::int32_t> words(300);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::int32_t>(i);
  }
  // Source 0 to 199 overlaps target 10 to 209. A plain forward copy would overwrite word 10 before
  // reading it and repeat the first ten values.
  base::copyWordsLarge(words.data() + 10, words.data(), 200);
  for (std::int32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(words[static_cast<std::size_t>(i) + 10], i);
  }
}

TEST(IntArray, SortAndRandomFill) {
  // Two values have the top bit set; compared as signed numbers they would sort before 0.
  std::uint32_t values[] = {5, 0xffffffffu, 0, 3, 0x80000000u};
  base::sortUInts(values, 5);
  EXPECT_TRUE(std::is_sorted(std::begin(values), std::end(values)));
  EXPECT_EQ(values[4], 0xffffffffu);
  std::srand(17);
  std::int32_t filled[4];
  base::fillRandom(filled, 4);
  // Seeding again with the same value replays the sequence, so the fill must take one rand()
  // result per element, in order.
  std::srand(17);
  for (std::int32_t v : filled) {
    EXPECT_EQ(v, std::rand());
  }
}

TEST(IntArray, UnsignedOverloadsMatch) {
  // Nine elements are one eight-word step and one left over, so both parts run for the unsigned
  // versions too.
  std::uint32_t a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0xffffffffu};
  std::uint32_t b[9];
  base::copyInts(b, a, 9);
  EXPECT_TRUE(base::equalInts(a, b, 9));
  base::fillInts(b, 9, 0xffffffffu);
  EXPECT_EQ(base::anyDiffers(b, 9, 0xffffffffu), 0u);
}

} // namespace
