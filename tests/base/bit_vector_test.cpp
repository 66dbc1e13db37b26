#include "base/bit_vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::uint32_t countBits(const std::vector<std::uint32_t> &bits) {
  std::uint32_t n = 0;
  for (std::uint32_t w : bits) {
    n += static_cast<std::uint32_t>(std::popcount(w));
  }
  return n;
}

TEST(BitVector, IndexTableRanksSetBits) {
  const std::uint32_t bits[2] = {(1u << 3) | (1u << 5), 1u << 8}; // bits 3, 5, 40
  std::vector<std::uint32_t> table(64, 99);
  EXPECT_EQ(base::bitsToIndexTable(bits, 2, table.data()), 3u);
  EXPECT_EQ(table[3], 0u);
  EXPECT_EQ(table[5], 1u);
  EXPECT_EQ(table[40], 2u);
  EXPECT_EQ(table[4], 99u); // clear bits are not written
  EXPECT_TRUE(base::checkIndexTable(bits, 2, table.data(), 3));
  EXPECT_FALSE(base::checkIndexTable(bits, 2, table.data(), 2));
  table[40] = 1;
  EXPECT_FALSE(base::checkIndexTable(bits, 2, table.data(), 3));
}

// randomBits ends with exactly min(count, all bits) set, for counts below, at and above what
// rand() happened to give; count 0 clears everything.
TEST(BitVector, RandomBitsHoldExactlyTheCount) {
  const unsigned seed = 12345;
  std::srand(seed);
  for (std::uint32_t words : {1u, 3u}) {
    for (std::uint32_t count : {0u, 1u, 16u, 31u, 32u, 47u, 80u, 96u, 200u}) {
      for (std::uint32_t extra : {0u, 0xf0f0f0f0u}) {
        std::vector<std::uint32_t> bits(words, 0xdeadbeefu);
        base::randomBits(bits.data(), words, count, extra);
        EXPECT_EQ(countBits(bits), std::min(count, words * 32))
            << "seed " << seed << " words " << words << " count " << count;
      }
    }
  }
}

TEST(BitVector, RandomBitsSurplusIsClearedFromTheTop) {
  std::srand(1);
  std::vector<std::uint32_t> bits(2);
  base::randomBits(bits.data(), 2, 3, 0xffffffffu); // every word full: keep bits 0..2 only
  EXPECT_EQ(bits[0], 0x7u);
  EXPECT_EQ(bits[1], 0u);
}

struct MoveCase {
  std::uint32_t before;
  std::uint32_t position;
  std::uint32_t after;
};

TEST(BitVector, MoveBitsBelowPosition) {
  const MoveCase cases[] = {
      {0b1100'0000u, 4, 0b0000'1100u}, // two bits move to 3 and 2
      {0b1010'0101u, 4, 0b0000'1111u}, // only the clear bits below are taken
      {0b0000'0011u, 4, 0b0000'0011u}, // nothing at or above: unchanged
      {0b1111'0001u, 2, 0b0000'0011u}, // more bits than room: as many as fit
  };
  for (const MoveCase &c : cases) {
    std::uint32_t bits = c.before;
    base::moveBitsBelow(&bits, 1, c.position);
    EXPECT_EQ(bits, c.after) << c.before << " at " << c.position;
  }
  std::uint32_t two[2] = {0x0000ffffu, 0x3u}; // bits 32, 33 move down across the word edge
  base::moveBitsBelow(two, 2, 32);
  EXPECT_EQ(two[0], 0xc000ffffu);
  EXPECT_EQ(two[1], 0u);
}

} // namespace
