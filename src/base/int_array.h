#pragma once
#include <cstddef>
#include <cstdint>

namespace base {

/// Word-array primitives of the zone and storage inner loops. None allocates. Copy, fill and
/// compare handle n mod 8 leading words, then eight words per step.

/// Copies n words; the areas must not overlap.
void copyInts(std::int32_t *dst, const std::int32_t *src, std::size_t n) noexcept;
/// Sets n words to `value`.
void fillInts(std::int32_t *dst, std::size_t n, std::int32_t value) noexcept;
/// True when both arrays hold the same n words; true for the same pointer (both null included),
/// false when exactly one is null. Compares the first words first, so most unequal matrices are
/// rejected at once.
bool equalInts(const std::int32_t *a, const std::int32_t *b, std::size_t n) noexcept;
/// 0 when all n words equal `value`, otherwise a non-zero word (OR of every word XOR value).
std::uint32_t anyDiffers(const std::int32_t *array, std::size_t n, std::int32_t value) noexcept;
/// Copies n words with memmove (for long copies; the areas may overlap).
void copyWordsLarge(std::int32_t *dst, const std::int32_t *src, std::size_t n) noexcept;
/// Sorts n unsigned words ascending in place.
void sortUInts(std::uint32_t *array, std::size_t n) noexcept;
/// Sets n words to successive values of the C library's rand().
void fillRandom(std::int32_t *array, std::size_t n) noexcept;

// The same on unsigned words (signed and unsigned words may alias each other).
inline void copyInts(std::uint32_t *dst, const std::uint32_t *src, std::size_t n) noexcept {
  copyInts(reinterpret_cast<std::int32_t *>(dst), reinterpret_cast<const std::int32_t *>(src), n);
}
inline void fillInts(std::uint32_t *dst, std::size_t n, std::uint32_t value) noexcept {
  fillInts(reinterpret_cast<std::int32_t *>(dst), n, static_cast<std::int32_t>(value));
}
inline bool equalInts(const std::uint32_t *a, const std::uint32_t *b, std::size_t n) noexcept {
  return equalInts(reinterpret_cast<const std::int32_t *>(a),
                   reinterpret_cast<const std::int32_t *>(b), n);
}
inline std::uint32_t anyDiffers(const std::uint32_t *array, std::size_t n,
                                std::uint32_t value) noexcept {
  return anyDiffers(reinterpret_cast<const std::int32_t *>(array), n,
                    static_cast<std::int32_t>(value));
}
inline void copyWordsLarge(std::uint32_t *dst, const std::uint32_t *src, std::size_t n) noexcept {
  copyWordsLarge(reinterpret_cast<std::int32_t *>(dst), reinterpret_cast<const std::int32_t *>(src),
                 n);
}

} // namespace base
