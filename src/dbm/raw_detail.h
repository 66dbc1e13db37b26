#pragma once
// Helpers shared by the raw-matrix sources; not part of the library's interface.

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "dbm/raw_matrix.h"

namespace dbm::detail {

/// A wide raw value clamped to the representable range [RAW_MINUS_INFINITY, RAW_UNBOUNDED].
inline rawbound_t saturateRaw(std::int64_t raw) {
  return raw < RAW_MINUS_INFINITY
             ? RAW_MINUS_INFINITY
             : (raw > RAW_UNBOUNDED ? RAW_UNBOUNDED : static_cast<rawbound_t>(raw));
}

/// Finite entry moved by delta raw units, saturating; RAW_UNBOUNDED stays.
inline rawbound_t shiftedRaw(rawbound_t raw, std::int64_t delta) {
  return raw == RAW_UNBOUNDED ? raw : saturateRaw(std::int64_t{raw} + delta);
}

inline bool testBit(const std::uint32_t *bits, std::uint32_t i) {
  return ((bits[i >> 5] >> (i & 31)) & 1u) != 0;
}
inline void setBit(std::uint32_t *bits, std::uint32_t i) { bits[i >> 5] |= 1u << (i & 31); }

/// Clock bit vector on the stack, large enough for any dimension up to MAX_DIMENSION; only the
/// words that dimension n needs are cleared.
class ClockSet {
public:
  explicit ClockSet(std::uint32_t n) : words_(clockWords(n)) {
    assert(n <= MAX_DIMENSION);
    for (std::uint32_t w = 0; w < words_; ++w)
      bits_[w] = 0;
  }
  ClockSet(const ClockSet &) = delete;
  ClockSet &operator=(const ClockSet &) = delete;
  std::uint32_t *data() { return bits_; }

private:
  std::uint32_t words_;
  std::uint32_t bits_[clockWords(MAX_DIMENSION)];
};

/// Collects tightenings of single entries and re-closes once at the end: one change costs
/// O(n^2) (closeOneEntry), several a closure through the touched clocks only.
class Tightener {
public:
  Tightener(rawbound_t *m, std::uint32_t n) : m_(m), n_(n), touched_(n) {}

  /// Stores raw in (i, j) when tighter. False, with (0, 0) := -1, when it contradicts (j, i).
  bool offer(std::uint32_t i, std::uint32_t j, rawbound_t raw) {
    const std::size_t ij = std::size_t{i} * n_ + j;
    if (raw >= m_[ij])
      return true;
    m_[ij] = raw;
    if (contradicts(raw, m_[std::size_t{j} * n_ + i])) {
      m_[0] = -1;
      return false;
    }
    setBit(touched_.data(), i);
    setBit(touched_.data(), j);
    last_ = ij;
    ++changes_;
    return true;
  }

  /// Re-closes after the offers; false when the closure finds the zone empty ((0, 0) is then
  /// not written).
  bool finish() {
    if (changes_ == 0)
      return true;
    if (changes_ == 1) {
      if (n_ > 2)
        closeOneEntry(m_, n_, static_cast<std::uint32_t>(last_ / n_),
                      static_cast<std::uint32_t>(last_ % n_));
      return true;
    }
    return closeMatrixPivots(m_, n_, touched_.data());
  }

private:
  rawbound_t *m_;
  std::uint32_t n_;
  ClockSet touched_;
  std::size_t last_ = 0;
  std::uint32_t changes_ = 0;
};

} // namespace dbm::detail
