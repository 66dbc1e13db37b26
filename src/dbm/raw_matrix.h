#pragma once
// Raw difference-bound matrices: creation, tests, closure and constraining, in place on a
// matrix that the caller owns.
//
// A raw matrix of dimension n (number of clocks plus one) is n*n raw bounds, row-major: entry
// (i, j) at index i*n + j bounds x_i - x_j. Clock 0 is the reference clock (always 0), so
// (i, 0) is the upper bound of x_i and (0, i) the negated lower bound. Clocks are never
// negative: row 0 stays at most RAW_WEAK_ZERO. A closed matrix has no entry that a path through
// a third clock tightens and RAW_WEAK_ZERO on its diagonal; operations need closed, non-empty
// inputs and keep them closed unless they say otherwise. An operation that finds the zone empty
// returns false and leaves a diagonal entry below RAW_WEAK_ZERO (most also set (0, 0) to -1);
// the caller treats such a matrix as garbage.
//
// Clock bit vectors hold clock i in bit (i % 32) of word (i / 32), (n + 31) / 32 words.
// Indices are the caller's responsibility (i, j, k < n). Nothing here touches the heap.

#include <cstddef>
#include <cstdint>

#include "dbm/bound.h"

namespace dbm {

/// Largest dimension of a matrix (the zone blocks hold it in 15 bits); scratch clock sets on
/// the stack are sized for it.
inline constexpr std::uint32_t MAX_DIMENSION = 32767;

/// Number of words of a clock bit vector for dimension n.
constexpr std::uint32_t clockWords(std::uint32_t n) { return (n + 31) / 32; }

// ---- Creation and tests

/// All valuations with non-negative clocks: row 0 and the diagonal RAW_WEAK_ZERO, the rest
/// RAW_UNBOUNDED.
void initUnconstrained(rawbound_t *m, std::uint32_t n);

/// True when m is exactly what initUnconstrained writes (for n = 1 only (0, 0) is read).
bool isUnconstrained(const rawbound_t *m, std::uint32_t n);

/// True when no pair of finite entries (i, k), (k, j) sums below (i, j). O(n^3).
bool isClosed(const rawbound_t *m, std::uint32_t n);

/// Closed, every diagonal entry above raw 0 and every row-0 entry at most RAW_WEAK_ZERO.
bool isValidMatrix(const rawbound_t *m, std::uint32_t n);

/// True when some diagonal entry is at most raw 0 (the matrix denotes the empty set).
bool hasNonPositiveDiagonal(const rawbound_t *m, std::uint32_t n);

/// True when no diagonal entry exceeds RAW_WEAK_ZERO.
bool diagonalAtMostWeakZero(const rawbound_t *m, std::uint32_t n);

/// (0, 0) is RAW_WEAK_ZERO and rows 1..n-1 are RAW_UNBOUNDED except their RAW_WEAK_ZERO diagonal.
bool allUpperBoundsFree(const rawbound_t *m, std::uint32_t n);

/// Scanning rows 0..n-1 and columns 1..n-1 (j != i) in order, the first (i, j) whose entry
/// differs from (i, 0), as i | (j << 16); 0 when every column equals column 0 off the diagonal.
std::uint32_t firstLowerBoundedEntry(const rawbound_t *m, std::uint32_t n);

// ---- Closure

/// Full O(n^3) closure through every pivot in order. False when a diagonal entry drops to raw
/// 0 or below, with (0, 0) := -1.
bool closeMatrix(rawbound_t *m, std::uint32_t n);

/// The closure loop restricted to the pivots set in the clock bit vector, in increasing order.
/// False when empty; (0, 0) is not written.
bool closeMatrixPivots(rawbound_t *m, std::uint32_t n, const std::uint32_t *pivots);

/// The closure loop for pivot k alone. False when empty, with (0, 0) := -1.
bool closeThroughClock(rawbound_t *m, std::uint32_t n, std::uint32_t k);

/// Re-closes a closed matrix after the single entry (i, j) was tightened, the zone staying
/// non-empty (callers test the opposite entry first). O(n^2).
void closeOneEntry(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j);

/// closeOneEntry for n >= 3; nothing for smaller n, where there is nothing to propagate.
void closeOneEntryChecked(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j);

/// Full closure without emptiness test that skips every pivot k with lower[k] and upper[k]
/// both BOUND_MINUS_INFINITY (clocks just freed by an extrapolation).
void closeSkippingFreeClocks(rawbound_t *m, std::uint32_t n, const std::int32_t *lower,
                             const std::int32_t *upper);

// ---- Constraining

/// Intersects with x_i - x_j ~ raw. Unchanged and true when raw is not tighter; false with
/// (0, 0) := -1 when it contradicts (j, i); else stored and re-closed in O(n^2).
bool constrainOne(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j, rawbound_t raw);

/// Stores raw in (i, j) when tighter, without closure and without writing (0, 0); on a change
/// sets bits i and j in `clocks`. False when the new entry contradicts (j, i).
bool tightenAndMark(rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j,
                    rawbound_t raw, std::uint32_t *clocks);

/// Applies the constraints in order, then re-closes: O(n^2) after one change, through the
/// touched clocks only after several. False when empty: (0, 0) := -1 when one constraint
/// contradicts its opposite entry; an emptiness found by the closure leaves only a negative
/// diagonal entry.
bool constrainMany(rawbound_t *m, std::uint32_t n, const diffconstraint_t *constraints,
                   std::size_t count);

/// constrainMany with each constraint's clocks first mapped through table (index = table[clock]).
bool constrainManyIndexed(rawbound_t *m, std::uint32_t n, const std::uint32_t *table,
                          const diffconstraint_t *constraints, std::size_t count);

/// Intersects with x_k = v. False when empty, with (0, 0) := -1 and (k, k) := -1.
bool constrainClockToValue(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v);

/// dst := dst intersected with src (entry-wise minimum), re-closed as in constrainMany; false
/// when empty, marked as there.
bool intersectMatrix(rawbound_t *dst, const rawbound_t *src, std::uint32_t n);

/// out := src1 intersected with src2 after every finite strict bound of both was made weak,
/// re-closed as in constrainMany; false when empty. out may be src1, but not src2.
bool intersectRelaxed(rawbound_t *out, const rawbound_t *src1, const rawbound_t *src2,
                      std::uint32_t n);

/// Quick disjointness test of two closed matrices in O(n^2): false when an entry of one
/// contradicts the opposite entry of the other (the zones are disjoint). True is necessary but
/// not sufficient for a shared valuation: a contradiction that needs a cycle through three or
/// more clocks of both zones passes unseen; intersectMatrix decides exactly.
bool matricesIntersect(const rawbound_t *a, const rawbound_t *b, std::uint32_t n);

/// Exact test: true when the two closed matrices share a valuation. Runs the quick test first
/// and, when it cannot decide, closes the entry-wise minimum in scratch memory (on the stack up
/// to n = 32).
bool matricesShareValuation(const rawbound_t *a, const rawbound_t *b, std::uint32_t n);

} // namespace dbm
