#include "dbm/line_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/float_nudge.h"
#include "dbm/federation.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr int kMaxTerms = 8;

inline bool isStopped(const std::uint32_t *stopped, std::uint32_t i) {
  return stopped != nullptr && ((stopped[i >> 5] >> (i & 31)) & 1u) != 0;
}

/// a + b = sum + error exactly (round to nearest, no overflow).
inline void twoSum(double a, double b, double &sum, double &error) {
  sum = a + b;
  const double bVirtual = sum - a;
  const double aVirtual = sum - bVirtual;
  error = (a - aVirtual) + (b - bVirtual);
}

/// Adds the terms into a nonoverlapping expansion of increasing magnitude without zeros (at most
/// `count` components): its value is the exact sum, its last component carries the sign.
int expand(const double *terms, int count, double *expansion) {
  int size = 0;
  for (int t = 0; t < count; ++t) {
    double carry = terms[t];
    int kept = 0;
    for (int k = 0; k < size; ++k) {
      double sum = 0, error = 0;
      twoSum(carry, expansion[k], sum, error);
      carry = sum;
      if (error != 0)
        expansion[kept++] = error;
    }
    if (carry != 0)
      expansion[kept++] = carry;
    size = kept;
  }
  return size;
}

/// One end of a window: the exact sum of its terms (a bound and clock values), strict or weak,
/// or no end at all (`infinite`).
struct End {
  double terms[3] = {0, 0, 0};
  int count = 0;
  bool strict = false;
  bool infinite = false;

  /// The nearest double to the sum, or +infinity.
  double value() const {
    if (infinite)
      return kInfinity;
    double expansion[3];
    const int size = expand(terms, count, expansion);
    double sum = 0;
    for (int k = 0; k < size; ++k)
      sum += expansion[k];
    return sum;
  }
};

/// The sign of a + b + c: from the rounded sum where it lies beyond what rounding can move it
/// (twice the unit roundoff of each addition, over the terms' magnitudes), exactly otherwise.
int sumSign(double a, double b, double c) {
  const double sum = (a + b) + c;
  const double reach = 4 * kEpsilon * (std::fabs(a) + std::fabs(b) + std::fabs(c));
  if (sum > reach)
    return 1;
  if (sum < -reach)
    return -1;
  const double terms[3] = {a, b, c};
  return exactSumSign(terms, 3);
}

/// The sign of a - b, both finite.
int compare(const End &a, const End &b) {
  double rounded = 0, magnitude = 0;
  for (int k = 0; k < a.count; ++k) {
    rounded += a.terms[k];
    magnitude += std::fabs(a.terms[k]);
  }
  for (int k = 0; k < b.count; ++k) {
    rounded -= b.terms[k];
    magnitude += std::fabs(b.terms[k]);
  }
  // Six additions at most, each off by half a unit of the running sum at most.
  const double reach = 8 * kEpsilon * magnitude;
  if (rounded > reach)
    return 1;
  if (rounded < -reach)
    return -1;
  double terms[6];
  int count = 0;
  for (int k = 0; k < a.count; ++k)
    terms[count++] = a.terms[k];
  for (int k = 0; k < b.count; ++k)
    terms[count++] = -b.terms[k];
  return exactSumSign(terms, count);
}

/// Whether the lower end `a` lets in a delay that `b` keeps out: it lies lower, or as low and
/// weak where b is strict.
bool beginsBefore(const End &a, const End &b) {
  const int sign = compare(a, b);
  return sign < 0 || (sign == 0 && !a.strict && b.strict);
}

/// Whether the upper end `a` keeps out a delay that `b` lets in.
bool endsBefore(const End &a, const End &b) {
  if (a.infinite || b.infinite)
    return !a.infinite;
  const int sign = compare(a, b);
  return sign < 0 || (sign == 0 && a.strict && !b.strict);
}

/// Whether some delay lies between a lower and an upper end.
bool meets(const End &lower, const End &upper) {
  if (upper.infinite)
    return true;
  const int sign = compare(lower, upper);
  return sign < 0 || (sign == 0 && !lower.strict && !upper.strict);
}

struct ExactWindow {
  End lower;
  End upper;
};

/// The exact window of delays in which v lies in the zone's matrix; false when there is none.
bool exactZoneWindow(const rawbound_t *m, const double *v, std::uint32_t n,
                     const std::uint32_t *stopped, ExactWindow &window) {
  window.lower = End{{0, 0, 0}, 0, false, false};
  window.upper = End{};
  window.upper.infinite = true;
  window.upper.strict = true;
  // A bound of two clocks that move together holds at once where (v_i - v_j) - c, rounded, lies
  // below what rounding can reach: the usual case, tested first with one comparison.
  double largest = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    largest = std::max(largest, std::fabs(v[i]));
  const double reach = 4 * kEpsilon * (2 * largest);
  auto rate = [stopped](std::uint32_t i) { return i == 0 || isStopped(stopped, i) ? 0 : 1; };
  for (std::uint32_t i = 0; i < n; ++i) {
    const double vi = v[i];
    const int rateI = rate(i);
    const rawbound_t *row = m + static_cast<std::size_t>(i) * n;
    for (std::uint32_t j = 0; j < n; ++j) {
      const rawbound_t raw = row[j];
      if (i == j || raw == RAW_UNBOUNDED)
        continue;
      // (v_i - v_j) + k d against the bound c.
      const double c = boundOf(raw);
      const int k = rateI - rate(j);
      if (k == 0) {
        if ((vi - v[j]) - c < -(reach + 4 * kEpsilon * std::fabs(c)))
          continue;
        const int sign = sumSign(vi, -v[j], -c);
        if (sign > 0 || (sign == 0 && isStrict(raw)))
          return false;
        continue;
      }
      End end{{vi, -v[j], -c}, 3, isStrict(raw), false};
      if (k > 0) {
        // d < c - (v_i - v_j).
        end.terms[0] = c;
        end.terms[1] = v[j];
        end.terms[2] = -vi;
        if (endsBefore(end, window.upper))
          window.upper = end;
      } else if (beginsBefore(window.lower, end)) {
        // d > (v_i - v_j) - c.
        window.lower = end;
      }
    }
  }
  return meets(window.lower, window.upper);
}

void writeWindow(const ExactWindow &exact, LineWindow *window) {
  window->lower = exact.lower.value();
  window->lowerStrict = exact.lower.strict;
  window->upper = exact.upper.value();
  window->upperStrict = exact.upper.strict;
}

} // namespace

double insideFromBelow(const LineWindow &window) {
  if (!window.lowerStrict)
    return window.lower;
  const double above = base::nudgeUp(window.lower, 2e-6);
  if (above < window.upper || (above == window.upper && !window.upperStrict))
    return above;
  return window.lower + (window.upper - window.lower) / 2;
}

double insideFromAbove(const LineWindow &window) {
  if (!window.upperStrict || window.upper == kInfinity)
    return window.upper;
  const double below = base::nudgeDown(window.upper, 2e-6);
  if (below > window.lower || (below == window.lower && !window.lowerStrict))
    return below;
  return window.lower + (window.upper - window.lower) / 2;
}

void lineBand(const double *v, std::uint32_t n, const std::uint32_t *stopped, std::int32_t limit,
              rawbound_t *m) {
  auto fixed = [stopped](std::uint32_t i) { return i == 0 || isStopped(stopped, i); };
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      rawbound_t &entry = m[i * n + j];
      entry = i == j || i == 0 ? RAW_WEAK_ZERO : RAW_UNBOUNDED;
      if (i == j || fixed(i) != fixed(j))
        continue;
      // v_i - v_j = sum + error exactly: the difference is whole where both parts are, and lies
      // below the sum where the sum is whole and the error negative.
      double sum = 0, error = 0;
      twoSum(v[i], -v[j], sum, error);
      if (!(sum >= -limit && sum <= limit))
        continue;
      double below = std::floor(sum);
      if (below == sum && error < 0)
        below -= 1;
      const bool whole = below == sum && error == 0;
      const auto bound = static_cast<std::int32_t>(whole ? below : below + 1);
      entry = std::min(entry, makeRaw(bound, whole));
    }
  }
  closeMatrix(m, n);
}

int exactSumSign(const double *terms, int count) {
  double expansion[kMaxTerms];
  const int size = expand(terms, std::min(count, kMaxTerms), expansion);
  if (size == 0)
    return 0;
  return expansion[size - 1] > 0 ? 1 : -1;
}

bool zoneLineWindow(const zone_t &zone, const double *v, std::uint32_t n,
                    const std::uint32_t *stopped, LineWindow *window) {
  if (zone.isEmpty() || n != zone.dimension())
    return false;
  ExactWindow exact;
  if (!exactZoneWindow(zone.matrix(), v, n, stopped, exact))
    return false;
  writeWindow(exact, window);
  return true;
}

bool fedLineWindow(const fed_t &fed, const double *v, std::uint32_t n, const std::uint32_t *stopped,
                   LineWindow *window) {
  if (fed.isEmpty() || n != fed.dimension())
    return false;
  std::vector<ExactWindow> windows;
  for (const ZoneNode *node = fed.head(); node != nullptr; node = node->next) {
    ExactWindow exact;
    if (exactZoneWindow(node->zone.matrix(), v, n, stopped, exact))
      windows.push_back(exact);
  }
  if (windows.empty())
    return false;
  std::sort(windows.begin(), windows.end(), [](const ExactWindow &a, const ExactWindow &b) {
    return beginsBefore(a.lower, b.lower);
  });
  // Sorted by their beginnings (weak before strict at one point), a window that does not meet
  // the joined ones leaves a gap that no later one closes.
  ExactWindow joined = windows.front();
  for (std::size_t k = 1; k < windows.size(); ++k) {
    const ExactWindow &next = windows[k];
    if (!joined.upper.infinite) {
      const int sign = compare(next.lower, joined.upper);
      if (sign > 0 || (sign == 0 && next.lower.strict && joined.upper.strict))
        break;
    }
    if (endsBefore(joined.upper, next.upper))
      joined.upper = next.upper;
  }
  writeWindow(joined, window);
  return true;
}

} // namespace dbm
