#pragma once
// The delays along which a clock valuation stays in a zone or a federation, decided exactly.
//
// A valuation v of doubles moves along a line: after a delay d every running clock holds
// v_i + d, a stopped clock keeps v_i. Every bound x_i - x_j < c (or <= c) of a zone then bounds
// d from one side, or holds or fails whatever d is. The ends of a window are sums of a bound and
// two clock values; they are compared with one another, and with 0, exactly (the sums are never
// rounded for a decision), so that a strict bound stays strict at any magnitude a double holds.
// Only the ends written out are rounded, to the nearest double.

#include <cstdint>

#include "dbm/bound.h"

namespace dbm {

class zone_t;
class fed_t;

/// A window of delays: from `lower` to `upper` (+infinity: no end), each end strict or weak.
struct LineWindow {
  double lower = 0;
  bool lowerStrict = false;
  double upper = 0;
  bool upperStrict = true;
};

/// The delays d >= 0 after which v (n clocks, the reference clock first; the clocks whose bits
/// `stopped` sets stand still, null for none) lies in `zone`. False when none does (or the zone
/// is empty, or n is not its dimension). Allocates nothing; O(n^2).
bool zoneLineWindow(const zone_t &zone, const double *v, std::uint32_t n,
                    const std::uint32_t *stopped, LineWindow *window);

/// The same for a federation: the window that begins with the earliest delay of any member and
/// runs on across the members as long as their windows meet (two windows with the same strict
/// end between them do not). False when no member holds any delay.
bool fedLineWindow(const fed_t &fed, const double *v, std::uint32_t n, const std::uint32_t *stopped,
                   LineWindow *window);

/// Writes into `m` (n x n) the closed matrix of the narrowest zone of whole-number bounds that
/// holds the line through v in both directions: two clocks that move together (both running, or
/// both standing still with the reference clock) keep their difference between the whole numbers
/// around it, or at it where it is one; every clock is at least 0. A difference beyond `limit`
/// is left unbounded. Guards of whole-number bounds cut such a band where they cut the line, into
/// as many pieces. O(n^3).
void lineBand(const double *v, std::uint32_t n, const std::uint32_t *stopped, std::int32_t limit,
              rawbound_t *m);

/// A delay of the window near its lower end: the end itself when weak, else 2e-6 (or the
/// smallest step the double allows) above it, or halfway to the upper end where that is nearer.
double insideFromBelow(const LineWindow &window);
/// A delay of the window near its upper end, likewise; +infinity for a window without one.
double insideFromAbove(const LineWindow &window);

/// The sign (-1, 0, 1) of the exact sum of `count` finite doubles (at most 8).
int exactSumSign(const double *terms, int count);

} // namespace dbm
