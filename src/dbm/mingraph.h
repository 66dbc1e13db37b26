#pragma once
// Minimal constraint graph of a closed difference-bound matrix: the smallest set of entries
// from which closure rebuilds the whole matrix. It drives the compact stored form and the
// compact text of zones.
//
// Graph bit matrix: n*n bits in (n*n + 31) / 32 words; bit b = i*n + j (bit b % 32 of word
// b / 32) stands for entry (i, j).

#include <cstdint>

#include "dbm/raw.h"

namespace dbm {

/// Number of 32-bit words of the graph bit matrix of dimension n.
constexpr std::uint32_t graphWords(std::uint32_t n) { return (n * n + 31) / 32; }

/// Writes the minimal-graph bit matrix of a closed, non-empty matrix and returns its count of
/// set bits. n < 2: all zero, count 0; n = 2: bit (0, 1) always, bit (1, 0) when that entry is
/// finite. Scratch tables live on the stack for small n; O(r^3) in the number r of zero-cycle
/// classes.
std::uint32_t analyzeMinimalGraph(const rawbound_t *matrix, std::uint32_t n, std::uint32_t *bits);

/// Clears every set bit (0, i), i >= 1, whose lower bound is only x_i >= 0 (implied by clocks
/// being non-negative); returns the reduced count.
std::uint32_t removeImpliedLowerBounds(const rawbound_t *matrix, std::uint32_t n,
                                       std::uint32_t *bits, std::uint32_t count);

/// `removeImpliedLowerBounds` under the (always on) rule that clocks are non-negative.
std::uint32_t pruneNonNegativeBounds(const rawbound_t *matrix, std::uint32_t n, std::uint32_t *bits,
                                     std::uint32_t count);

/// Inverse repair of `removeImpliedLowerBounds` for a graph read back from a stored form:
/// re-adds the lower bounds x >= 0 that the full graph holds. Returns count plus the bits set.
std::uint32_t restoreImpliedLowerBounds(std::uint32_t *bits, const rawbound_t *matrix,
                                        std::uint32_t n, std::uint32_t count);

/// Lists the first `count` set bits in increasing order as words i | (j << 16).
void graphToIndexPairs(const std::uint32_t *bits, std::uint32_t count, std::uint32_t *out,
                       std::uint32_t n);

/// Bitwise OR of v XOR (v >> 31) over the finite entries (taken in pairs from index 0, so the
/// last diagonal entry of an odd n*n is left out). Below 32766 every finite entry fits 16 bits.
std::uint32_t boundMagnitudeMask(const rawbound_t *matrix, std::uint32_t n);

} // namespace dbm
