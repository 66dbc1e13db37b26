// Federations: extrapolation of every member, membership of concrete valuations, the choice
// of a valuation, the delays for entering and staying across members, and constraint text.

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/float_nudge.h"
#include "dbm/federation.h"
#include "dbm/line_window.h"
#include "dbm/raw.h"
#include "dbm/valuation.h"

namespace dbm {
namespace {

// Lifts operations on single zones to whole federations: the methods walk the member list and
// combine the answers, by first match for containment, by minimum or maximum for delays and by
// joining for text. The extrapolations rewrite the matrices in place, so they make the record
// writable first. The variant that keeps differences also splits members and afterwards rejoins
// what it can through mergeRecord. maxPastChain differs in that it steps from one member to
// another.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

// ---- Extrapolation

void fed_t::extrapolateByMax(const std::int32_t *max) {
  // This has to precede the loop, which rewrites matrices in place. Members that become equal or
  // nested afterwards stay in the list.
  makeWritable();
  const std::uint32_t n = rec_->dim;
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    extrapolateMaxBounds(p->zone.writableMatrix(), n, max);
}

void fed_t::extrapolateByMaxPlus(const std::int32_t *max) {
  makeWritable();
  const std::uint32_t n = rec_->dim;
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    extrapolateMaxBoundsPlus(p->zone.writableMatrix(), n, max);
}

void fed_t::extrapolateByLowerUpper(const std::int32_t *lower, const std::int32_t *upper) {
  makeWritable();
  const std::uint32_t n = rec_->dim;
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    extrapolateLowerUpper(p->zone.writableMatrix(), n, lower, upper);
}

void fed_t::extrapolateByLowerUpperPlus(const std::int32_t *lower, const std::int32_t *upper) {
  makeWritable();
  const std::uint32_t n = rec_->dim;
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    extrapolateLowerUpperPlus(p->zone.writableMatrix(), n, lower, upper);
}

void fed_t::extrapolateByMaxKeepingDifferences(const diffconstraint_t *begin,
                                               const diffconstraint_t *end,
                                               const std::int32_t *max) {
  makeWritable();
  const std::uint32_t n = rec_->dim;
  // Split every member that a constraint cuts into its two sides.
  for (const diffconstraint_t *c = begin; c != end; ++c) {
    // This is the raw bound of the opposite side: raw 7 (i - j <= 3) becomes -6 (j - i < -3). The
    // 64-bit type keeps the subtraction from overflowing.
    const std::int64_t negated = 1 - std::int64_t{c->value};
    for (ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
      const rawbound_t *m = p->zone.matrix();
      // Both the constraint and its negation must tighten the member; otherwise it lies wholly on
      // one side and needs no cut. A real cut therefore leaves two non-empty parts.
      if (c->value < m[c->i * n + c->j] && m[c->j * n + c->i] > negated) {
        ZoneNode *side = allocateNode(p->next);
        side->zone = p->zone;
        side->zone.addConstraint(c->i, c->j, c->value);
        p->zone.addConstraint(c->j, c->i, static_cast<rawbound_t>(negated));
        p->next = side;
        ++rec_->size;
        // Steps over the new part, which already satisfies this constraint. Later constraints
        // visit both parts.
        p = side;
      }
    }
  }
  std::vector<diffconstraint_t> sides;
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    // The side of each constraint must be noted before extrapolation, which rewrites the bounds
    // that tell it. Later cuts only shrink a member, so after the splitting each one lies on a
    // single side of every constraint.
    sides.clear();
    const rawbound_t *m = p->zone.matrix();
    for (const diffconstraint_t *c = begin; c != end; ++c) {
      const std::int64_t negated = 1 - std::int64_t{c->value};
      if (c->value < m[c->i * n + c->j] && m[c->j * n + c->i] <= negated)
        sides.insert(sides.begin(), {c->j, c->i, static_cast<rawbound_t>(negated)});
      else
        sides.insert(sides.begin(), *c);
    }
    extrapolateMaxBounds(p->zone.writableMatrix(), n, max);
    // Adding the noted sides again keeps the extrapolated zone from spreading across a constraint.
    // The emptiness test comes before each one because an earlier constraint may have emptied the
    // zone.
    for (const diffconstraint_t &side : sides)
      if (!p->zone.isEmpty())
        p->zone.addConstraint(side.i, side.j, side.value);
  }
  // Empty members must go first, since mergeRecord takes its members to be non-empty. It is called
  // directly because the record is writable already, and it can rejoin parts whose cut is no
  // longer needed.
  removeEmptied();
  mergeRecord(rec_, 0, MERGE_PAIR_ONLY);
}

// ---- Valuations and delays

bool fed_t::containsValuation(const double *v, std::uint32_t n) const {
  // The dbm:: prefix is required: inside the class the member of the same name hides the free
  // function. An empty federation gives false.
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (dbm::containsValuation(p->zone, v, n))
      return true;
  return false;
}

bool fed_t::containsIntValuation(const std::int32_t *v, std::uint32_t n) const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (dbm::containsIntValuation(p->zone, v, n))
      return true;
  return false;
}

double *fed_t::pickValuation(double *v, bool *freeClocks) const {
  if (isEmpty())
    throw std::out_of_range("No clock valuation for empty federations");
  // Only the first member is used, so the choice depends on the list order.
  return dbm::pickValuation(rec_->head->zone, v, freeClocks);
}

bool fed_t::minDelayToEnter(const double *v, std::uint32_t n, double *delay, double *exact,
                            bool *strict, const std::uint32_t *stopped) const {
  // The exact value and its strictness are written only when both pointers are given; one alone is
  // ignored.
  const bool details = exact != nullptr && strict != nullptr;
  if (n == 1 && !isEmpty()) {
    *delay = 0;
    if (details) {
      *exact = 0;
      *strict = false;
    }
    return true;
  }
  *delay = kInfinity;
  if (details) {
    *exact = kInfinity;
    *strict = true;
  }
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    double d, e;
    bool s;
    dbm::minDelayToEnter(p->zone, v, n, &d, &e, &s, stopped);
    // d is read whatever the call returns. The strict comparison keeps the earlier member on a
    // tie, so exact and strict come from the same zone as the delay.
    if (d < *delay) {
      *delay = d;
      if (details) {
        *exact = e;
        *strict = s;
      }
    }
  }
  // Still infinite means that no member can be entered.
  return *delay <= std::numeric_limits<double>::max();
}

bool fed_t::delayWindow(const double *v, std::uint32_t n, double *min, double *max,
                        double *exactMin, bool *strictMin, double *exactMax, bool *strictMax,
                        const std::uint32_t *stopped) const {
  LineWindow window;
  // Without a window the outputs form an empty range, with min infinite and max 0, so a caller
  // that only compares them finds no delay.
  if (!fedLineWindow(*this, v, n, stopped, &window)) {
    *min = kInfinity;
    *max = 0;
    if (exactMin != nullptr && strictMin != nullptr) {
      *exactMin = kInfinity;
      *strictMin = true;
    }
    if (exactMax != nullptr && strictMax != nullptr) {
      *exactMax = 0;
      *strictMax = false;
    }
    return false;
  }
  *min = insideFromBelow(window);
  *max = insideFromAbove(window);
  if (exactMin != nullptr && strictMin != nullptr) {
    *exactMin = window.lower;
    *strictMin = window.lowerStrict;
  }
  if (exactMax != nullptr && strictMax != nullptr) {
    *exactMax = window.upper;
    *strictMax = window.upperStrict;
  }
  return true;
}

bool fed_t::maxPastDelay(double *v, std::uint32_t n, double *delay, double cap) const {
  // Starting at 0 means that a member counts only with a positive delay. Without one, delay is
  // still written as 0 and the result is false.
  double best = 0;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    double d;
    if (dbm::maxPastDelay(p->zone, v, n, &d, cap) && d > best)
      best = d;
  }
  *delay = best;
  return best > 0;
}

double fed_t::maxPastChain(const double *v, std::uint32_t n) const {
  if (n < 2)
    return 0;
  // The walk starts in the first member that holds v; if none does, the answer is 0.
  const ZoneNode *M = nullptr;
  for (const ZoneNode *p = rec_->head; p != nullptr && M == nullptr; p = p->next)
    if (dbm::containsValuation(p->zone, v, n))
      M = p;
  if (M == nullptr)
    return 0;
  double t = 0;
  // Each step moves to another member; a walk longer than the member count is going round in
  // a circle, and its last value is the answer.
  for (std::uint32_t steps = 0; steps <= rec_->size; ++steps) {
    const rawbound_t *mm = M->zone.matrix();
    double r = kInfinity;
    for (std::uint32_t i = 1; i < n; ++i) {
      // Row 0 holds negated lower bounds, and a strict one costs another 0.5. For v[i] = 5 in the
      // first step, a bound >= 2 gives 5 - 2 = 3, and > 2 gives 2.5.
      const double h = isStrict(mm[i]) ? 0.5 : 0.0;
      r = std::min(r, v[i] - t + boundOf(mm[i]) - h);
    }
    if (r <= t)
      return t;
    const ZoneNode *next = nullptr;
    for (const ZoneNode *z = rec_->head; z != nullptr && next == nullptr; z = z->next) {
      if (z == M)
        continue;
      bool continues = true;
      const rawbound_t *zm = z->zone.matrix();
      // The first test asks that the upper bound of z reach the lower bound of M. If M has clock i
      // >= 2, raw -3, then 1 - (-3) = 4, so z must allow at least < 2.
      for (std::uint32_t i = 2; i < n && continues; ++i)
        continues = std::int64_t{zm[i * n]} >= 1 - std::int64_t{mm[i]} &&
                    (zm[i * n] == RAW_UNBOUNDED || v[i] <= boundOf(zm[i * n]) + 0.5);
      if (continues)
        next = z;
    }
    if (next == nullptr)
      return r;
    t = r;
    M = next;
  }
  return t;
}

std::string fed_t::toConstraintString(const ClockAccessor &accessor, bool full) const {
  // No members means the empty union, hence "false" rather than an empty string.
  if (isEmpty())
    return "false";
  std::string out;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    if (p != rec_->head)
      out += " || ";
    out += dbm::toConstraintString(p->zone, accessor, full);
  }
  return out;
}

} // namespace dbm
