#pragma once
// Concrete clock valuations against single zones: membership, the delay after which a
// valuation enters a zone, how long it can stay, how far it can go back in time, the choice of
// one valuation inside a zone (integers preferred), and the constraint text of a zone.
//
// An integer valuation is n int32 values and a real valuation n doubles, entry 0 being the
// reference clock's value; every clock value is taken relative to it. A stopped-clock bit
// vector (null: none) names clocks that keep their value while time passes. The optional
// outputs `exact` and `strict` are written only when both are given: `exact` is the delay at
// which the deciding bound is reached exactly and `strict` tells whether that bound excludes
// its value (the delay is then nudged past it).

#include <cstdint>
#include <string>

#include "dbm/zone.h"

namespace dbm {

class ClockAccessor;

/// False when the zone is empty or n is not its dimension.
bool containsIntValuation(const zone_t &zone, const std::int32_t *values);
bool containsIntValuation(const zone_t &zone, const std::int32_t *values, std::uint32_t n);
/// Real membership with a tolerance of 1e-14 (in favour of weak bounds, against strict ones).
bool containsValuation(const zone_t &zone, const double *values);
bool containsValuation(const zone_t &zone, const double *values, std::uint32_t n);

/// Smallest delay d after which v + d lies in the zone (stopped clocks do not move); false
/// (delay +infinity) when no lower bound leads into the zone.
bool minDelayToEnter(const zone_t &zone, const double *v, std::uint32_t n, double *delay,
                     double *exact = nullptr, bool *strict = nullptr,
                     const std::uint32_t *stopped = nullptr);
/// Largest delay for which v stays below every upper bound of the running clocks; false when
/// v is already above one (or the zone is empty); +infinity when there is none.
bool maxDelayToStay(const zone_t &zone, const double *v, std::uint32_t n, double *delay,
                    double *exact = nullptr, bool *strict = nullptr,
                    const std::uint32_t *stopped = nullptr);
/// Largest backward delay, at most cap, after which v is still in the zone; true when above 0.
/// v is changed during the call and restored.
bool maxPastDelay(const zone_t &zone, double *v, std::uint32_t n, double *delay, double cap);
/// Writes a valuation of the zone into v (entry 0 := 0), integers preferred. Clocks whose flag
/// is false keep their given values and bound the others; the chosen clocks' flags are
/// cleared. Null flags: every clock is chosen. Throws std::out_of_range for the empty zone and
/// when the given values leave no valuation. Returns v.
double *pickValuation(const zone_t &zone, double *v, bool *freeClocks = nullptr);

/// "false", "true", or the conjunction "(c1 && c2 ...)" of the minimal constraints (every
/// finite constraint when full); clocks >= 0 are left out unless full.
std::string toConstraintString(const zone_t &zone, const ClockAccessor &accessor,
                               bool full = false);

} // namespace dbm
