#pragma once
// One clock constraint bound in one 32-bit integer, and the small records built on it.
//
// raw = (c << 1) | weak, where c is the bound value and weak is 1 for "<=" and 0 for "<".
// The order of raw values is the order of constraints: a smaller raw value is tighter, so
// strict c < weak c < strict c + 1. Finite bound values lie strictly between
// BOUND_MINUS_INFINITY and BOUND_INFINITY.

#include <cstdint>

namespace dbm {

/// A bound and its strictness, encoded as above.
using rawbound_t = std::int32_t;

/// Bound value standing for +infinity (no upper limit).
inline constexpr std::int32_t BOUND_INFINITY = 0x3fffffff;
/// Bound value standing for -infinity; in bound arrays it marks a clock that is never compared.
inline constexpr std::int32_t BOUND_MINUS_INFINITY = -0x3fffffff;
/// No constraint: strictly below BOUND_INFINITY. Never used as an arithmetic operand.
inline constexpr rawbound_t RAW_UNBOUNDED = 0x7ffffffe;
/// "<= 0": the diagonal entries and the lower bounds x >= 0 of the unconstrained zone.
inline constexpr rawbound_t RAW_WEAK_ZERO = 1;
/// "< -infinity": the tightest value a derived entry can take. A sum of two in-range bounds
/// that falls below it saturates here; since any in-range opposite entry contradicts it, the
/// emptiness of a zone is decided exactly as with the unrounded sum.
inline constexpr rawbound_t RAW_MINUS_INFINITY = -0x7ffffffe;

/// Raw value of bound c with the given strictness; c must lie within the bound range.
constexpr rawbound_t makeRaw(std::int32_t c, bool weak) {
  return static_cast<rawbound_t>(static_cast<std::uint32_t>(c) << 1) | (weak ? 1 : 0);
}
/// Bound value of a raw value (arithmetic shift).
constexpr std::int32_t boundOf(rawbound_t raw) { return raw >> 1; }
constexpr bool isWeak(rawbound_t raw) { return (raw & 1) != 0; }
constexpr bool isStrict(rawbound_t raw) { return (raw & 1) == 0; }
/// The weak form of a raw value ("<" read as "<="); RAW_UNBOUNDED stays unbounded.
constexpr rawbound_t weakOf(rawbound_t raw) { return raw == RAW_UNBOUNDED ? raw : raw | 1; }
/// The strict form of a raw value ("<=" read as "<").
constexpr rawbound_t strictOf(rawbound_t raw) { return raw & ~1; }

/// Sum of two raw values, neither RAW_UNBOUNDED: the bounds add, and the sum is weak only when
/// both are. Exact over the whole bound range (computed in 64 bits); a sum outside the finite
/// range saturates at RAW_MINUS_INFINITY below and RAW_UNBOUNDED above.
constexpr rawbound_t addRaw(rawbound_t a, rawbound_t b) {
  const std::int64_t s = std::int64_t{a} + b - ((a | b) & 1);
  return s < RAW_MINUS_INFINITY ? RAW_MINUS_INFINITY
                                : (s > RAW_UNBOUNDED ? RAW_UNBOUNDED : static_cast<rawbound_t>(s));
}

/// True when a on x_i - x_j and b on x_j - x_i admit no common valuation (1 - a >= b).
constexpr bool contradicts(rawbound_t a, rawbound_t b) {
  return b != RAW_UNBOUNDED && 1 - std::int64_t{a} >= b;
}

/// True when the raw bound holds for the integer difference d (raw >= 2d + 1).
constexpr bool holdsForDifference(rawbound_t raw, std::int64_t d) {
  return raw == RAW_UNBOUNDED || std::int64_t{raw} >= 2 * d + 1;
}

/// One constraint x_i - x_j (< or <=) c.
struct diffconstraint_t {
  std::uint32_t i;
  std::uint32_t j;
  rawbound_t value;
};

/// Relation of two zones or federations; the codes combine bitwise (Equal = Subset | Superset).
enum Relation : std::int32_t {
  Different = 0,
  Superset = 1, ///< the first operand includes the second
  Subset = 2,   ///< the first operand is included in the second
  Equal = 3,
};

/// "Different", "Superset", "Subset" or "Equal" for the codes 0 to 3, "Error" for any other.
const char *relationName(std::int32_t code);

} // namespace dbm
