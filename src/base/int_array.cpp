/*
 * Copies, fills, compares, sorts and randomises arrays of 32-bit words. The copy, fill and compare
 * loops share one shape: the first n mod 8 words go one at a time, so the rest is a multiple of
 * eight and the unrolled loop ends exactly at n. No state is kept here, though the random fill
 * advances the C library's generator.
 */
#include "base/int_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace base {

void copyInts(std::int32_t *dst, const std::int32_t *src, std::size_t n) noexcept {
  std::size_t i = 0;
  for (const std::size_t lead = n % 8; i < lead; ++i) {
    dst[i] = src[i];
  }
  // With n = 19 the loop above did words 0 to 2, and two steps cover 3 to 10 and 11 to 18.
  for (; i < n; i += 8) {
    dst[i] = src[i];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = src[i + 2];
    dst[i + 3] = src[i + 3];
    dst[i + 4] = src[i + 4];
    dst[i + 5] = src[i + 5];
    dst[i + 6] = src[i + 6];
    dst[i + 7] = src[i + 7];
  }
}

void fillInts(std::int32_t *dst, std::size_t n, std::int32_t value) noexcept {
  std::size_t i = 0;
  for (const std::size_t lead = n % 8; i < lead; ++i) {
    dst[i] = value;
  }
  for (; i < n; i += 8) {
    dst[i] = value;
    dst[i + 1] = value;
    dst[i + 2] = value;
    dst[i + 3] = value;
    dst[i + 4] = value;
    dst[i + 5] = value;
    dst[i + 6] = value;
    dst[i + 7] = value;
  }
}

bool equalInts(const std::int32_t *a, const std::int32_t *b, std::size_t n) noexcept {
  if (a == b) {
    return true;
  }
  if (a == nullptr || b == nullptr) {
    return false;
  }
  std::size_t i = 0;
  for (const std::size_t lead = n % 8; i < lead; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  for (; i < n; i += 8) {
    // A XOR is zero only for equal words, so one test of the OR settles eight pairs.
    const std::uint32_t diff = static_cast<std::uint32_t>(a[i] ^ b[i]) | (a[i + 1] ^ b[i + 1]) |
                               (a[i + 2] ^ b[i + 2]) | (a[i + 3] ^ b[i + 3]) |
                               (a[i + 4] ^ b[i + 4]) | (a[i + 5] ^ b[i + 5]) |
                               (a[i + 6] ^ b[i + 6]) | (a[i + 7] ^ b[i + 7]);
    if (diff != 0) {
      return false;
    }
  }
  return true;
}

// Scans all n words without an early exit, because the result is the OR of every difference; n = 0
// gives 0.
std::uint32_t anyDiffers(const std::int32_t *array, std::size_t n, std::int32_t value) noexcept {
  std::uint32_t diff = 0;
  std::size_t i = 0;
  for (const std::size_t lead = n % 8; i < lead; ++i) {
    diff |= static_cast<std::uint32_t>(array[i] ^ value);
  }
  for (; i < n; i += 8) {
    diff |= static_cast<std::uint32_t>((array[i] ^ value) | (array[i + 1] ^ value) |
                                       (array[i + 2] ^ value) | (array[i + 3] ^ value) |
                                       (array[i + 4] ^ value) | (array[i + 5] ^ value) |
                                       (array[i + 6] ^ value) | (array[i + 7] ^ value));
  }
  return diff;
}

void copyWordsLarge(std::int32_t *dst, const std::int32_t *src, std::size_t n) noexcept {
  // Keeps null pointers with a zero length away from memmove.
  if (n != 0) {
    std::memmove(dst, src, n * sizeof(std::int32_t));
  }
}

void sortUInts(std::uint32_t *array, std::size_t n) noexcept {
  if (n >= 2) {
    std::sort(array, array + n);
  }
}

void fillRandom(std::int32_t *array, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    array[i] = std::rand();
  }
}

} // namespace base
