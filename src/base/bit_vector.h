#pragma once
#include <cstddef>
#include <cstdint>

namespace base {

/// Bit vectors of n words: bit p is bit (p mod 32) of word (p / 32). They carry clock sets,
/// stopped clocks and pivot sets. None of these allocates.

/// For every set bit p in increasing order, table[p] := its rank among the set bits (0, 1, ...).
/// `table` needs an entry for every bit position up to the highest set bit. Returns the number
/// of set bits.
std::uint32_t bitsToIndexTable(const std::uint32_t *bits, std::size_t words,
                               std::uint32_t *table) noexcept;
/// True when table[p] is the rank of p for every set bit p and `count` is the number of set bits.
bool checkIndexTable(const std::uint32_t *bits, std::size_t words, const std::uint32_t *table,
                     std::uint32_t count) noexcept;
/// Fills the words with rand() values OR-ed with `extra`, then adjusts them to hold exactly
/// min(count, 32 * words) set bits: surplus bits are cleared from bit 31 of the word where the
/// running total passes `count` (later words cleared); missing bits are set from bit 0 upwards.
void randomBits(std::uint32_t *bits, std::size_t words, std::uint32_t count,
                std::uint32_t extra) noexcept;
/// Clears every set bit at or above `position` and sets as many clear bits below it, taken from
/// position - 1 downwards (as far as there are clear bits below).
void moveBitsBelow(std::uint32_t *bits, std::size_t words, std::uint32_t position) noexcept;

} // namespace base
