/*
 * Pins the 32-bit MurmurHash2 to known results and checks that length, seed and contents decide
 * the hash, while the alignment of the data does not.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct WordCase {
  std::uint32_t word;
  std::uint32_t hash;
};

TEST(MurmurHash2, KnownValuesOfOneWord) {
  const WordCase cases[] = {{0u, 0xb469b2ccu}, {1u, 0x27cc91b6u}};
  for (const WordCase &c : cases) {
    EXPECT_EQ(base::murmurHash2(&c.word, sizeof c.word, 0), c.hash) << c.word;
  }
}

TEST(MurmurHash2, EmptyRangeWithSeedZeroIsZero) { EXPECT_EQ(base::murmurHash2(nullptr, 0, 0), 0u); }

TEST(MurmurHash2, SeedAndLengthBothEnterTheHash) {
  // All words are zero, so the longer range can differ from the shorter one through its length and
  // extra mixing alone.
  const std::uint32_t words[2] = {0, 0};
  const std::uint32_t one = base::murmurHash2(words, 4, 0);
  EXPECT_NE(one, base::murmurHash2(words, 8, 0));
  EXPECT_NE(one, base::murmurHash2(words, 4, 1));
}

TEST(MurmurHash2, UnalignedDataHashesLikeAligned) {
  // Aligning the buffer to 4 guarantees that buffer + 1 is misaligned. Its 13 bytes hold that
  // offset and the 12 bytes hashed.
  alignas(4) unsigned char buffer[13] = {};
  const std::uint32_t words[3] = {7, 0xdeadbeef, 42};
  std::memcpy(buffer + 1, words, sizeof words);
  EXPECT_EQ(base::murmurHash2(buffer + 1, 12, 0), base::murmurHash2(words, 12, 0));
}

} // namespace
