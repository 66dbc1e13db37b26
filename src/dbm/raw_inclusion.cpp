#include "dbm/raw_inclusion.h"

#include <algorithm>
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
