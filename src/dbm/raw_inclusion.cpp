#include "dbm/raw_inclusion.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace dbm {

const char *relationName(std::int32_t code) {
  switch (code) {
  case Different:
    return "Different";
  case Superset:
    return "Superset";
  case Subset:
    return "Subset";
  case Equal:
    return "Equal";
  default:
    return "Error";
  }
}

Relation compareMatrices(const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  if (n < 2 || a == b)
    return Equal;
  const std::size_t end = std::size_t{n} * n - 1;
  std::size_t k = 1;
  while (k < end && a[k] == b[k])
    ++k;
  if (k == end)
    return Equal;
  if (b[k] < a[k]) {
    // b is tighter somewhere: a can only include b.
    for (++k; k < end; ++k)
      if (a[k] < b[k])
        return Different;
    return Superset;
  }
  for (++k; k < end; ++k)
    if (b[k] < a[k])
      return Different;
  return Subset;
}

namespace {

/// Bit j of the result: row[j] is at most `limit` (n <= 64).
std::uint64_t rowAtMost(const rawbound_t *row, std::uint32_t n, rawbound_t limit) {
  std::uint64_t bits = 0;
  for (std::uint32_t j = 0; j < n; ++j)
    bits |= std::uint64_t{row[j] <= limit} << j;
  return bits;
}

} // namespace

std::uint64_t inclusionSignature(const rawbound_t *m, std::uint32_t n) {
  if (n < 2)
    return 0;
  // The clock orders take the first bits, each a bit of its own up to 8 clocks; the bounds of
  // single clocks share what is left (or, past 8 clocks, everything folds onto 64 bits).
  const std::uint32_t orders = (n - 1) * (n - 2);
  const std::uint32_t rest = orders < 64 ? 64 - orders : 64;
  const std::uint32_t restStart = orders < 64 ? orders : 0;
  std::uint64_t signature = 0;
  std::uint32_t fact = 0;
  if (n <= 64) {
    // Row by row: the orders of clock i with the other clocks, without clocks 0 and i.
    for (std::uint32_t i = 1; i < n; ++i) {
      const std::uint64_t clocks = rowAtMost(m + i * n, n, RAW_WEAK_ZERO) >> 1;
      const std::uint64_t below = (std::uint64_t{1} << (i - 1)) - 1;
      const std::uint64_t others = (clocks & below) | ((clocks >> 1) & ~below);
      // Rotating folds the bits that pass the 64th onto the first ones.
      signature |= std::rotl(others, static_cast<int>(fact & 63));
      fact += n - 2;
    }
  } else {
    for (std::uint32_t i = 1; i < n; ++i)
      for (std::uint32_t j = 1; j < n; ++j)
        if (i != j) {
          signature |= std::uint64_t{m[i * n + j] <= RAW_WEAK_ZERO} << (fact & 63);
          ++fact;
        }
  }
  fact = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    signature |= std::uint64_t{m[i * n] < RAW_UNBOUNDED} << (restStart + fact % rest);
    ++fact;
    signature |= std::uint64_t{m[i] < RAW_WEAK_ZERO} << (restStart + fact % rest);
    ++fact;
  }
  return signature;
}

bool matrixIsSubset(const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  if (n <= 1 || a == b)
    return true;
  const std::size_t end = std::size_t{n} * n - 1;
  for (std::size_t k = 1; k < end; ++k)
    if (a[k] > b[k])
      return false;
  return true;
}

void convexUnionMatrix(rawbound_t *dst, const rawbound_t *src, std::uint32_t n) {
  if (n < 2)
    return;
  const std::size_t end = std::size_t{n} * n - 1;
  for (std::size_t k = 1; k < end; ++k)
    dst[k] = std::max(dst[k], src[k]);
}

bool matrixHasOrigin(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 1; i < n; ++i)
    if (m[i] <= 0)
      return false;
  return true;
}

bool matrixUnboundedAbove(const rawbound_t *m, std::uint32_t n) {
  for (std::uint32_t i = 1; i < n; ++i)
    if (m[std::size_t{i} * n] != RAW_UNBOUNDED)
      return false;
  return true;
}

} // namespace dbm
