#pragma once
// Extrapolation of raw matrices: widening every bound beyond the largest constant that its
// clocks are compared with, so that exploration meets only finitely many zones.
//
// Bound arrays hold n bound values (not raw values), one per clock: the largest constant the
// clock is compared with, or BOUND_MINUS_INFINITY for a clock that is never compared (it is
// freed). Element 0, the reference clock, is 0. The matrix must be closed and non-empty; the
// result is closed and contains the input (extrapolation only widens, so emptiness is never
// tested). Each is one O(n^2) pass, plus a re-closure only when a relevant bound changed.

#include <cstdint>

#include "dbm/raw_matrix.h"

namespace dbm {

/// Extrapolation by one maximal constant per clock (bounds above M_i dropped, lower bounds
/// beyond M reopened, entries below -M_j raised to -M_j).
void extrapolateMaxBounds(rawbound_t *m, std::uint32_t n, const std::int32_t *max);

/// Like extrapolateMaxBounds, but a clock whose lower bound exceeds its maximum loses every
/// upper constraint and every constraint from another clock.
void extrapolateMaxBoundsPlus(rawbound_t *m, std::uint32_t n, const std::int32_t *max);

/// Extrapolation by separate maxima for lower-bound comparisons (L, against a clock's row) and
/// upper-bound comparisons (U, against its column and its lower bound).
void extrapolateLowerUpper(rawbound_t *m, std::uint32_t n, const std::int32_t *lower,
                           const std::int32_t *upper);

/// Like extrapolateLowerUpper, but drops every upper constraint of a clock whose lower bound
/// exceeds its L, and every entry whose column clock's lower bound exceeds its U.
void extrapolateLowerUpperPlus(rawbound_t *m, std::uint32_t n, const std::int32_t *lower,
                               const std::int32_t *upper);

} // namespace dbm
