/*
 * Numbers the set bits of a word array, checks such numberings, and fills or rearranges bits in
 * memory owned by the caller. Building and checking a table walk the set bits in the same
 * increasing order, so their ranks agree. The functions share no state, though randomBits advances
 * the global rand() sequence.
 */
#include "base/bit_vector.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace base {

std::uint32_t bitsToIndexTable(const std::uint32_t *bits, std::size_t words,
                               std::uint32_t *table) noexcept {
  std::uint32_t rank = 0;
  for (std::size_t w = 0; w < words; ++w) {
    // Each step drops the lowest set bit: 0b10100 yields positions 2 and 4, then stops. Entries of
    // clear bits stay untouched.
    for (std::uint32_t word = bits[w]; word != 0; word &= word - 1) {
      table[w * 32 + static_cast<std::size_t>(std::countr_zero(word))] = rank++;
    }
  }
  return rank;
}

bool checkIndexTable(const std::uint32_t *bits, std::size_t words, const std::uint32_t *table,
                     std::uint32_t count) noexcept {
  std::uint32_t rank = 0;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint32_t word = bits[w]; word != 0; word &= word - 1) {
      if (table[w * 32 + static_cast<std::size_t>(std::countr_zero(word))] != rank++) {
        return false;
      }
    }
  }
  return rank == count;
}

void randomBits(std::uint32_t *bits, std::size_t words, std::uint32_t count,
                std::uint32_t extra) noexcept {
  std::uint64_t total = 0;
  std::size_t w = 0;
  for (; w < words; ++w) {
    std::uint32_t word = static_cast<std::uint32_t>(std::rand()) | extra;
    const auto ones = static_cast<std::uint32_t>(std::popcount(word));
    if (total + ones > count) {
      // Clear the surplus from bit 31 downwards; every later word becomes 0.
      for (std::uint64_t surplus = total + ones - count; surplus > 0; --surplus) {
        // Before each word total <= count, so surplus never exceeds ones and word is not 0 here,
        // which keeps the shift below 32. With total 30, count 32 and ones 5, the top three set
        // bits go.
        word &= ~(0x80000000u >> std::countl_zero(word));
      }
      bits[w] = word;
      total = count;
      for (++w; w < words; ++w) {
        bits[w] = 0;
      }
      return;
    }
    bits[w] = word;
    total += ones;
  }
  // Too few: set clear bits from bit 0 upwards until `count` bits are set (or all are).
  for (w = 0; w < words && total < count; ++w) {
    for (std::uint32_t b = 0; b < 32 && total < count; ++b) {
      if ((bits[w] & (1u << b)) == 0) {
        bits[w] |= 1u << b;
        ++total;
      }
    }
  }
}

void moveBitsBelow(std::uint32_t *bits, std::size_t words, std::uint32_t position) noexcept {
  const std::size_t size = words * 32;
  std::uint32_t moved = 0;
  for (std::size_t p = position; p < size; ++p) {
    std::uint32_t &word = bits[p / 32];
    const std::uint32_t bit = 1u << (p % 32);
    if ((word & bit) != 0) {
      word &= ~bit;
      ++moved;
    }
  }
  // The minimum keeps p inside the vector when position lies past its end. For 0b110010 and
  // position 4, bits 4 and 5 are cleared, then bits 3 and 2 set, giving 0b001110.
  for (std::size_t p = std::min<std::size_t>(position, size); p-- > 0 && moved > 0;) {
    std::uint32_t &word = bits[p / 32];
    const std::uint32_t bit = 1u << (p % 32);
    if ((word & bit) == 0) {
      word |= bit;
      --moved;
    }
  }
}

} // namespace base
