/*
 * Relates one concrete clock valuation to one zone by reading the zone's closed matrix, and turns
 * such a matrix into text. Emptiness, and the dimension where one is given, are checked before the
 * matrix is read. Delays come from comparing single bounds with clock values taken relative to
 * entry 0, and a strict bound is respected by nudging the delay off its exact value. Going back in
 * time and choosing a valuation also rely on the real membership test, because a candidate worked
 * out from single bounds need not lie in the zone.
 */
#include "dbm/valuation.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "base/float_nudge.h"
#include "dbm/clock_accessor.h"
#include "dbm/line_window.h"
#include "dbm/mingraph.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Clock 37, for example, is bit 5 of word 1. A null vector means that no clock is stopped.
inline bool isStopped(const std::uint32_t *stopped, std::uint32_t i) {
  return stopped != nullptr && ((stopped[i >> 5] >> (i & 31)) & 1u) != 0;
}

} // namespace

bool containsIntValuation(const zone_t &zone, const std::int32_t *values) {
  return !zone.isEmpty() && containsIntPoint(values, zone.matrix(), zone.dimension());
}

bool containsIntValuation(const zone_t &zone, const std::int32_t *values, std::uint32_t n) {
  return !zone.isEmpty() && n == zone.dimension() && containsIntPoint(values, zone.matrix(), n);
}

bool containsValuation(const zone_t &zone, const double *values) {
  return !zone.isEmpty() && containsRealPoint(values, zone.matrix(), zone.dimension());
}

bool containsValuation(const zone_t &zone, const double *values, std::uint32_t n) {
  return !zone.isEmpty() && n == zone.dimension() && containsRealPoint(values, zone.matrix(), n);
}

bool minDelayToEnter(const zone_t &zone, const double *v, std::uint32_t n, double *delay,
                     double *exact, bool *strict, const std::uint32_t *stopped) {
  // The window is read only when zoneLineWindow returns true; otherwise the outputs get fixed
  // values.
  LineWindow window;
  const bool enters = zoneLineWindow(zone, v, n, stopped, &window);
  *delay = enters ? insideFromBelow(window) : kInfinity;
  if (exact != nullptr && strict != nullptr) {
    *exact = enters ? window.lower : kInfinity;
    *strict = enters ? window.lowerStrict : true;
  }
  return enters;
}

bool maxDelayToStay(const zone_t &zone, const double *v, std::uint32_t n, double *delay,
                    double *exact, bool *strict, const std::uint32_t *stopped) {
  const bool details = exact != nullptr && strict != nullptr;
  *delay = kInfinity;
  if (details) {
    *exact = kInfinity;
    *strict = true;
  }
  if (zone.isEmpty() || n != zone.dimension())
    return false;
  const rawbound_t *m = zone.matrix();
  for (std::uint32_t i = 1; i < n; ++i) {
    const rawbound_t upper = m[i * n];
    if (upper == RAW_UNBOUNDED || isStopped(stopped, i))
      continue;
    // Time left until clock i reaches its bound. With x_1 <= 5 at value 3 and x_2 < 4 at value 2.5
    // the gaps are 2 and 1.5, so the delay ends just below 1.5, while exact is 1.5 and strict is
    // true.
    const double b = boundOf(upper) - (v[i] - v[0]);
    // Leaving here can keep an earlier clock's gap in *delay, so the outputs mean something only
    // when the result is true.
    if (b < 0)
      return false;
    const double c = isWeak(upper) ? b : base::nudgeDown(b, 2e-6);
    if (c < *delay) {
      *delay = c;
      if (details) {
        *exact = b;
        *strict = isStrict(upper);
      }
    }
  }
  return true;
}

bool maxPastDelay(const zone_t &zone, double *v, std::uint32_t n, double *delay, double cap) {
  if (zone.isEmpty() || n != zone.dimension()) {
    *delay = kInfinity;
    return false;
  }
  if (n == 1) {
    *delay = cap;
    return true;
  }
  const rawbound_t *m = zone.matrix();
  const double v0 = v[0];
  double best = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    // Slack above the lower bound of clock i: x_i >= 2 is stored as -2, so v[i] = 5 with v[0] = 0
    // gives d = 3. A negative slack means that v already violates the bound, and it offers no
    // candidate.
    double d = boundOf(m[i]) - v0 + v[i];
    if (d < 0)
      continue;
    if (isStrict(m[i]))
      d = base::nudgeDown(d, 2e-6);
    if (d > best) {
      // Raising the reference value by d lowers each clock by d relative to it and leaves the
      // differences between clocks alone. The largest slack that passes the membership test wins;
      // a larger one would push some other clock below its own bound.
      v[0] = v0 + d;
      if (containsRealPoint(v, m, n))
        best = d;
      v[0] = v0;
    }
  }
  *delay = std::min(best, cap);
  return *delay > 0;
}

double *pickValuation(const zone_t &zone, double *v, bool *freeClocks) {
  if (zone.isEmpty())
    throw std::out_of_range("No clock valuation for empty DBMs");
  const std::uint32_t n = zone.dimension();
  const rawbound_t *m = zone.matrix();
  auto isFree = [freeClocks](std::uint32_t i) { return freeClocks == nullptr || freeClocks[i]; };
  // Clocks chosen in this call; with no flags given, every clock starts free.
  std::unique_ptr<bool[]> ownFlags;
  // When the caller gives flags, this is the caller's array, so clearing a flag below is visible
  // outside, even if the call ends by throwing.
  bool *flags = freeClocks;
  if (flags == nullptr) {
    ownFlags.reset(new bool[n]);
    for (std::uint32_t i = 0; i < n; ++i)
      ownFlags[i] = i >= 1;
    flags = ownFlags.get();
  }
  v[0] = 0;
  for (std::uint32_t i = 1; i < n; ++i)
    if (isFree(i))
      v[i] = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (!flags[i])
      continue;
    // The clock's range starts from its own bounds and is then narrowed by the clocks whose values
    // are settled: those the caller fixed and those chosen in earlier rounds.
    double lower = -static_cast<double>(boundOf(m[i]));
    bool lowerStrict = isStrict(m[i]);
    const rawbound_t up = m[i * n];
    double upper = up == RAW_UNBOUNDED ? kInfinity : static_cast<double>(boundOf(up));
    bool upperStrict = up == RAW_UNBOUNDED || isStrict(up);
    for (std::uint32_t j = 1; j < n; ++j) {
      if (j == i || flags[j])
        continue;
      const rawbound_t ij = m[i * n + j], ji = m[j * n + i];
      if (ij != RAW_UNBOUNDED) {
        const double cand = v[j] + boundOf(ij);
        // On a tie the strict bound replaces the weak one, because it is the tighter of the two.
        if (cand < upper || (cand == upper && !upperStrict)) {
          upper = cand;
          upperStrict = isStrict(ij);
        }
      }
      if (ji != RAW_UNBOUNDED) {
        const double cand = v[j] - boundOf(ji);
        if (cand > lower || (cand == lower && !lowerStrict)) {
          lower = cand;
          lowerStrict = isStrict(ji);
        }
      }
    }
    // Order of preference: the lower bound itself if it is an allowed integer, then the next
    // integer above it, then a fraction. For 2 < x <= 3 the result is 3; for 2 < x < 3 the integer
    // 3 is excluded and the midpoint 2.5 is taken.
    if (!lowerStrict && std::floor(lower) == lower) {
      v[i] = lower;
    } else {
      const double above = std::floor(lower + 1);
      if (above < upper || (above == upper && !upperStrict))
        v[i] = above;
      else if (upperStrict)
        v[i] = (lower + upper) / 2;
      else
        v[i] = upper;
    }
    // From here on the clock counts as settled and bounds the clocks that follow.
    flags[i] = false;
  }
  // Fixed values may contradict each other or leave an empty range for a chosen clock, which the
  // loop does not notice; this test does.
  if (!containsRealPoint(v, m, n))
    throw std::out_of_range("Clock valuation");
  return v;
}

std::string toConstraintString(const zone_t &zone, const ClockAccessor &accessor, bool full) {
  if (zone.isEmpty())
    return "false";
  const std::uint32_t n = zone.dimension();
  const rawbound_t *m = zone.matrix();
  // One bit per matrix entry, (i, j) at bit i * n + j, tells whether that constraint is printed.
  // Scratch memory starts uninitialised, so the full branch has to zero the words before setting
  // bits.
  ScratchWords<64> bitWords(graphWords(n));
  std::uint32_t *bits = bitWords.data();
  auto bit = [bits](std::uint32_t b) { return ((bits[b >> 5] >> (b & 31)) & 1u) != 0; };
  auto clear = [bits](std::uint32_t b) { bits[b >> 5] &= ~(1u << (b & 31)); };
  std::uint32_t count = 0;
  if (full) {
    for (std::uint32_t w = 0; w < graphWords(n); ++w)
      bits[w] = 0;
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t j = 0; j < n; ++j)
        if (i != j && m[i * n + j] != RAW_UNBOUNDED) {
          bits[(i * n + j) >> 5] |= 1u << ((i * n + j) & 31);
          ++count;
        }
  } else {
    count = analyzeMinimalGraph(m, n, bits);
    count = pruneNonNegativeBounds(m, n, bits, count);
  }
  if (count == 0)
    return "true";
  std::string out = "(";
  bool first = true;
  char buffer[32];
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (i == j || !bit(i * n + j))
        continue;
      const rawbound_t g = m[i * n + j], opposite = m[j * n + i];
      // Two weak bounds that cancel, such as x <= 3 and -x <= -3, add up to raw 1 and are printed
      // as one equality. Clearing the opposite bit keeps the scan from printing the pair again.
      const bool equality = opposite != RAW_UNBOUNDED && addRaw(g, opposite) == 1;
      if (equality)
        clear(j * n + i);
      const std::int32_t c = boundOf(g);
      const char *op = isWeak(g) ? "<=" : "<";
      if (!first)
        out += " && ";
      first = false;
      if (i == 0) {
        if (equality) {
          // Row 0 holds negated lower bounds, so the sign is turned back: a weak -3 in column j
          // prints as 3<= followed by the clock name.
          std::snprintf(buffer, sizeof buffer, "==%d", -c);
          out += accessor.getClockName(j) + buffer;
        } else {
          std::snprintf(buffer, sizeof buffer, "%d%s", -c, op);
          out += buffer + accessor.getClockName(j);
        }
      } else if (j == 0) {
        if (equality)
          std::snprintf(buffer, sizeof buffer, "==%d", c);
        else
          std::snprintf(buffer, sizeof buffer, "%s%d", op, c);
        out += accessor.getClockName(i) + buffer;
      } else if (g == 0 || g == 1) {
        out += accessor.getClockName(i) + (equality ? "==" : op) + accessor.getClockName(j);
      } else {
        if (equality)
          std::snprintf(buffer, sizeof buffer, "==%d", c);
        else
          std::snprintf(buffer, sizeof buffer, "%s%d", op, c);
        out += accessor.getClockName(i) + "-" + accessor.getClockName(j) + buffer;
      }
    }
  }
  out += ")";
  return out;
}

} // namespace dbm
