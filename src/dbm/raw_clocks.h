#pragma once
// Raw matrices, second half: time elapse (also with stopped clocks), clock resets, copies,
// shifts, swaps and freeing, relaxation of strict bounds, point membership and carrying a
// matrix over to another set of clocks. Same conventions as dbm/raw_matrix.h: in place, closed in
// and closed out unless a function says otherwise, indices checked by the caller, no heap.

#include <cstdint>

#include "dbm/raw_matrix.h"

namespace dbm {

// ---- Time elapse

/// Lets time pass: every upper bound (i, 0), i >= 1, becomes RAW_UNBOUNDED. Stays closed.
void delayMatrix(rawbound_t *m, std::uint32_t n);

/// Time passes for the running clocks only (clear bits of `stopped`): a running clock loses
/// its upper bound; a stopped clock i loses every bound (j, i) from a running clock j >= 1.
void delayMatrixWithStopped(rawbound_t *m, std::uint32_t n, const std::uint32_t *stopped);

/// Backward time elapse for the columns first..n-1 (1 for the whole matrix): each lower bound
/// below x >= 0 is reopened to the weakest lower bound still implied by its column.
void pastMatrix(rawbound_t *m, std::uint32_t n, std::uint32_t first);

/// Backward time elapse in which the stopped clocks keep their values.
void pastMatrixWithStopped(rawbound_t *m, std::uint32_t n, const std::uint32_t *stopped);

/// Whether `past`, what pastMatrixWithStopped made of the closed matrix `zone`, is exactly the
/// set of valuations from which waiting (the stopped clocks standing still) reaches `zone`. With
/// a clock standing still that set is in general no zone (the past of x == s, y <= 2 with s
/// stopped is x <= s, s - x + y <= 2); false then, and also where this test cannot tell. Costs
/// O(r^2 s^2) for r running and s stopped clocks; allocates nothing.
bool pastWithStoppedIsExact(const rawbound_t *zone, const rawbound_t *past, std::uint32_t n,
                            const std::uint32_t *stopped);

// ---- Clock resets and copies

/// x_k := v (v >= 0 and within the bound range).
void assignClockValue(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v);

/// x_a := x_b; nothing when a = b.
void copyClock(rawbound_t *m, std::uint32_t n, std::uint32_t a, std::uint32_t b);

/// x_k := x_k + v: finite entries of row k move by +2v, of column k by -2v (saturating).
void shiftClock(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v);

/// shiftClock for v != 0; nothing for v = 0.
void incrementClock(rawbound_t *m, std::uint32_t n, std::uint32_t k, std::int32_t v);

/// x_a := x_b + v.
void assignClockSum(rawbound_t *m, std::uint32_t n, std::uint32_t a, std::uint32_t b,
                    std::int32_t v);

/// Exchanges clocks a and b (columns, then rows).
void swapClocks(rawbound_t *m, std::uint32_t n, std::uint32_t a, std::uint32_t b);

/// Removes every constraint on x_k except x_k >= 0.
void freeClock(rawbound_t *m, std::uint32_t n, std::uint32_t k);

/// Removes every upper bound of x_k: (k, i) := RAW_UNBOUNDED for i != k.
void freeUpperBounds(rawbound_t *m, std::uint32_t n, std::uint32_t k);

/// Rows 1..n-1 become unbounded (diagonal kept); row 0 is kept.
void freeAllUpperBounds(rawbound_t *m, std::uint32_t n);

/// Removes every lower bound of x_k except x_k >= 0: column k := column 0 (off the diagonal).
void freeLowerBounds(rawbound_t *m, std::uint32_t n, std::uint32_t k);

/// freeLowerBounds for every clock: each row i gets (i, j) := (i, 0) for j >= 1, j != i.
void freeAllLowerBounds(rawbound_t *m, std::uint32_t n);

// ---- Relaxation and strictness

/// Every finite strict entry (indices 1 to n*n-1) becomes weak. RAW_UNBOUNDED is untouched.
void relaxAll(rawbound_t *m, std::uint32_t n);

/// Makes the finite strict entries of column k weak, or takes a tighter path through another
/// clock where one exists. The result is not re-closed.
void relaxColumn(rawbound_t *m, std::uint32_t n, std::uint32_t k);

/// The mirror of relaxColumn for row k.
void relaxRow(rawbound_t *m, std::uint32_t n, std::uint32_t k);

/// Every weak lower bound (0, i), i >= 1, becomes strict, then the matrix is re-closed. False
/// when empty ((0, 0) := -1 when one bound contradicts its upper bound).
bool strictLowerBounds(rawbound_t *m, std::uint32_t n);

/// The mirror of strictLowerBounds for the finite upper bounds (i, 0).
bool strictUpperBounds(rawbound_t *m, std::uint32_t n);

// ---- Valuations and resizing

/// True when the integer valuation (element 0 the reference clock's value) satisfies every
/// entry. Valuation: n integers.
bool containsIntPoint(const std::int32_t *valuation, const rawbound_t *m, std::uint32_t n);

/// True when the real valuation satisfies every finite entry, with a tolerance of 1e-14 in
/// favour of weak bounds and against strict ones. Valuation: n doubles.
bool containsRealPoint(const double *valuation, const rawbound_t *m, std::uint32_t n);

/// Walks the source and target clock bit vectors (words each): for every target clock at bit
/// position p, position[p] := its target index t and source[t] := its index among the source
/// clocks, or -1 when it is new. Returns the target dimension. `position` covers 32 * words
/// entries, `source` the target dimension.
std::uint32_t buildClockMaps(const std::uint32_t *sourceBits, const std::uint32_t *targetBits,
                             std::uint32_t words, std::uint32_t *position, std::int32_t *source);

/// dst (targetN) := src (sourceN) carried over through `source` (target index -> source index,
/// -1 for a new clock). Kept clocks keep their constraints; new clocks are free and
/// non-negative. The result is closed.
void copyResized(rawbound_t *dst, const rawbound_t *src, std::uint32_t targetN,
                 std::uint32_t sourceN, const std::int32_t *source);

/// buildClockMaps then copyResized; returns the target dimension (at most MAX_DIMENSION).
std::uint32_t resizeMatrix(const rawbound_t *src, rawbound_t *dst, std::uint32_t sourceN,
                           const std::uint32_t *sourceBits, const std::uint32_t *targetBits,
                           std::uint32_t words, std::uint32_t *position);

} // namespace dbm
