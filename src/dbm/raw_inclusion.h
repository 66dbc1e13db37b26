#pragma once
// Inclusion tests on raw matrices: the relation of two closed matrices, the subset test, the
// convex union and two shape tests. All read indices 1 to n*n-2 only where they compare whole
// matrices: the first and the last diagonal entry are RAW_WEAK_ZERO in every closed matrix.

#include <cstdint>

#include "dbm/raw_matrix.h"

namespace dbm {

/// Relation of two closed, non-empty matrices (first operand a): Equal for n < 2 or the same
/// array; otherwise decided by one scan of the entries.
Relation compareMatrices(const rawbound_t *a, const rawbound_t *b, std::uint32_t n);

/// True when a is included in b (every entry of a at most b's); true for n <= 1 or a == b.
bool matrixIsSubset(const rawbound_t *a, const rawbound_t *b, std::uint32_t n);

/// dst := entry-wise maximum of dst and src: the smallest zone containing both, already
/// closed. Nothing for n < 2.
void convexUnionMatrix(rawbound_t *dst, const rawbound_t *src, std::uint32_t n);

/// A 64-bit summary of what a closed, non-empty zone implies: for every pair of clocks whether
/// x_i <= x_j, and for every clock whether it is bounded above and whether it is above 0. Up to
/// 8 clocks every order has a bit of its own; facts beyond the bits share them (OR), which only
/// weakens the summary. 0 for n < 2. A zone inside another implies
/// all its facts, so `a` inside `b` needs every bit of b's signature in a's: two zones whose
/// signatures are not nested either way are Different. Cost: one pass over the matrix.
std::uint64_t inclusionSignature(const rawbound_t *m, std::uint32_t n);

/// False when the signatures prove that the zone of `inner` does not lie in that of `outer`.
inline bool signaturesAllowInclusion(std::uint64_t inner, std::uint64_t outer) {
  return (outer & ~inner) == 0;
}

/// True when the zone contains the valuation where every clock is 0; true for n < 2.
bool matrixHasOrigin(const rawbound_t *m, std::uint32_t n);

/// True when no clock has an upper bound.
bool matrixUnboundedAbove(const rawbound_t *m, std::uint32_t n);

} // namespace dbm
