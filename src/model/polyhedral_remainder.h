#pragma once
#include <cstdint>
#include <memory>

#include "dbm/federation.h"

/// What remains of a federation once the valuations that reach given zones by letting time pass
/// are taken away, where some clocks stand still while time passes. With a clock standing still
/// such a past is in general no union of zones (from x <= s, y <= 2 with s stopped the past of
/// x == s is x <= s, s - x + y <= 2), so the remainder is kept exactly, as a union of convex
/// polyhedra over the clocks, and widened to zones only when read. The slow path of the
/// deadlock predicate; the polyhedra library stays behind this class.
class PolyhedralRemainder {
public:
  PolyhedralRemainder();
  ~PolyhedralRemainder();
  PolyhedralRemainder(const PolyhedralRemainder &) = delete;
  PolyhedralRemainder &operator=(const PolyhedralRemainder &) = delete;

  /// Starts again from the valuations of `fed`.
  void reset(const dbm::fed_t &fed);
  /// Takes away every valuation from which a valuation of `target` is reached after a delay of
  /// 0 or more, the clocks whose bit is set in `stopped` (bit i of word i / 32) standing still
  /// and the others advancing. Answers whether anything remains.
  bool removePast(const dbm::fed_t &target, const std::uint32_t *stopped);
  bool isEmpty() const;
  /// The remainder widened to zones: each polyhedron replaced by the smallest zone that holds
  /// it, so the result is never smaller than the remainder. `exact` (when given) tells whether
  /// the result is the remainder itself.
  dbm::fed_t widened(bool *exact) const;

private:
  struct Value;
  std::uint32_t dimension_ = 1;
  /// Set when a remainder grew too many pieces and was replaced by its widening.
  bool widenedEarly_ = false;
  std::unique_ptr<Value> value_;
};
