/*
 * Collects, for each clock, the largest constants it is compared with, plus the constraints on
 * differences of two clocks. visitLocation and visitEdge send this object into the expression
 * trees, and the visits called back from there write the two bound maps and the difference set.
 * Apart from the constructor and visitClockSupExpr, which overwrites entries, changes to the maps
 * go through raise, so bounds climb. The merges and transferBounds move results between objects,
 * and a merge that returns false has added nothing.
 */
#include "model/extrapolation_info.h"

#include <algorithm>
#include <climits>
#include <ostream>
#include <vector>

#include "dbm/dbm_print.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/location.h"

namespace {

constexpr std::int32_t kUnbounded = dbm::BOUND_INFINITY;
// The least bound that makes an entry for a clock without one.
constexpr std::int32_t kLeastBound = -1073741822;

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Only a new entry or a strictly larger bound counts as a change: with 5 stored, 5 and 3 return
// false and 7 returns true. Reporting the equal case would keep a fixpoint loop running.
bool raise(std::map<std::int32_t, std::int32_t> &bounds, std::int32_t clock, std::int32_t bound) {
  auto it = bounds.find(clock);
  if (it == bounds.end()) {
    if (bound < kLeastBound) {
      return false;
    }
    bounds.emplace(clock, bound);
    return true;
  }
  if (it->second >= bound) {
    return false;
  }
  it->second = bound;
  return true;
}

// A raw bound is twice the value, plus 1 when non-strict, so it outgrows 32 bits before the value
// does: 1073741824 non-strict gives 2147483649, stored as 2147483647 instead of wrapping to a
// negative.
dbm::rawbound_t rawOf(std::int64_t raw) { return saturate(raw); }

} // namespace

ExtrapolationInfo::ExtrapolationInfo() {
  lower_.emplace(0, 0);
  upper_.emplace(0, 0);
}

bool ExtrapolationInfo::addLowerBound(std::int32_t clock, std::int32_t bound) {
  return raise(lower_, clock, bound);
}

bool ExtrapolationInfo::addUpperBound(std::int32_t clock, std::int32_t bound) {
  return raise(upper_, clock, bound);
}

bool ExtrapolationInfo::addBoth(std::int32_t clock, std::int32_t bound) {
  // Both calls run before their results are combined; joined directly with ||, a raised lower
  // bound would skip the upper one.
  const bool lower = addLowerBound(clock, bound);
  const bool upper = addUpperBound(clock, bound);
  return lower || upper;
}

bool ExtrapolationInfo::merge(const ExtrapolationInfo &other) {
  return mergeExcept(other, std::set<std::int32_t>());
}

bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo &other,
                                    const std::set<std::int32_t> &excluded) {
  bool changed = false;
  for (const auto &[clock, bound] : other.lower_) {
    if (excluded.count(clock) == 0) {
      changed = addLowerBound(clock, bound) || changed;
    }
  }
  for (const auto &[clock, bound] : other.upper_) {
    if (excluded.count(clock) == 0) {
      changed = addUpperBound(clock, bound) || changed;
    }
  }
  // std::includes needs both sets sorted by the comparator it is given, which is the sets' own.
  // Testing first sets the flag only when a constraint is missing here.
  if (!std::includes(differences_.begin(), differences_.end(), other.differences_.begin(),
                     other.differences_.end(), DiffConstraintLess())) {
    differences_.insert(other.differences_.begin(), other.differences_.end());
    changed = true;
  }
  return changed;
}

ExtrapolationInfo ExtrapolationInfo::transferBounds(const ExtrapolationInfo &source,
                                                    const std::set<std::int32_t> &written,
                                                    const std::set<std::int32_t> &read) {
  ExtrapolationInfo result;
  if (read.empty()) {
    return result;
  }
  // With x written and y read, a bound of 7 on x becomes a bound of 7 on y. Bounds of clocks not
  // written are left out of the result and have to be merged separately.
  for (const auto &[clock, bound] : source.lower_) {
    if (written.count(clock) != 0) {
      for (std::int32_t y : read) {
        result.addLowerBound(y, bound);
      }
    }
  }
  for (const auto &[clock, bound] : source.upper_) {
    if (written.count(clock) != 0) {
      for (std::int32_t y : read) {
        result.addUpperBound(y, bound);
      }
    }
  }
  for (const dbm::diffconstraint_t &c : source.differences_) {
    const bool iWritten = written.count(static_cast<std::int32_t>(c.i)) != 0;
    const bool jWritten = written.count(static_cast<std::int32_t>(c.j)) != 0;
    if (iWritten && jWritten) {
      // Each ordered pair of different read clocks inherits the constraint: y and z give both y -
      // z and z - y with the same raw bound. A single read clock gives none.
      for (std::int32_t y1 : read) {
        for (std::int32_t y2 : read) {
          if (y1 != y2) {
            result.differences_.insert(dbm::diffconstraint_t{
                static_cast<std::uint32_t>(y1), static_cast<std::uint32_t>(y2), c.value});
          }
        }
      }
    } else if (jWritten) {
      // Only the written side is replaced: with x written and y read, a bound on z - x becomes the
      // same bound on z - y. If y is z itself, the difference is constant and is skipped.
      for (std::int32_t y : read) {
        if (static_cast<std::uint32_t>(y) != c.i) {
          result.differences_.insert(
              dbm::diffconstraint_t{c.i, static_cast<std::uint32_t>(y), c.value});
        }
      }
    } else if (iWritten) {
      for (std::int32_t y : read) {
        if (static_cast<std::uint32_t>(y) != c.j) {
          result.differences_.insert(
              dbm::diffconstraint_t{static_cast<std::uint32_t>(y), c.j, c.value});
        }
      }
    }
  }
  return result;
}

bool ExtrapolationInfo::equals(const ExtrapolationInfo &other) const {
  if (lower_ != other.lower_ || upper_ != other.upper_ ||
      differences_.size() != other.differences_.size()) {
    return false;
  }
  // The size check above keeps this three-iterator form from running past the end of the other
  // set; both sets share one order, so equal sets match position by position.
  return std::equal(differences_.begin(), differences_.end(), other.differences_.begin(),
                    [](const dbm::diffconstraint_t &a, const dbm::diffconstraint_t &b) {
                      return a.i == b.i && a.j == b.j && a.value == b.value;
                    });
}

void ExtrapolationInfo::print(std::ostream &out) const {
  out << "Maximum lower bounds: ";
  for (const auto &[clock, bound] : lower_) {
    out << '(' << clock << ',' << bound << ") ";
  }
  out << '\n' << "Maximum upper bounds: ";
  for (const auto &[clock, bound] : upper_) {
    out << '(' << clock << ',' << bound << ") ";
  }
  out << '\n' << "Difference constraints: ";
  for (const dbm::diffconstraint_t &c : differences_) {
    dbm::printConstraint(out, c);
    out << ' ';
  }
  out << '\n';
}

void ExtrapolationInfo::visitLocation(Location &location) {
  if (Expression *invariant = location.getInvariant()) {
    invariant->accept(*this);
  }
}

void ExtrapolationInfo::visitEdge(Edge &edge) {
  if (Expression *guard = edge.getGuardConstraint()) {
    guard->accept(*this);
  }
  if (Expression *update = edge.getUpdate()) {
    update->accept(*this);
  }
}

void ExtrapolationInfo::visitClockExpr(ClockExpr &expression) {
  // A copy: the visit must not depend on the expression staying unchanged meanwhile.
  const std::vector<Constraint> constraints = expression.getConstraints();
  for (const Constraint &c : constraints) {
    const std::int64_t lo = c.lower;
    const std::int64_t hi = c.upper;
    const std::int64_t m = std::min(lo, hi);
    const std::int64_t big = std::max(lo, hi);
    const bool hasLeft = !c.leftClocks.empty();
    const bool hasRight = !c.rightClocks.empty();
    // For a non-strict x - y with the range -2 to 3, big is 3 and m is -2, so both blocks below
    // run: x gets 3 and y gets 2, each as lower and upper bound.
    if (hasLeft && hasRight) {
      if (big >= 0) {
        for (std::int32_t x : c.leftClocks) {
          addBoth(x, saturate(big));
        }
        for (std::int32_t x : c.leftClocks) {
          for (std::int32_t y : c.rightClocks) {
            if (y == x) {
              continue;
            }
            for (std::int64_t v = lo; v <= hi; ++v) {
              differences_.insert(dbm::diffconstraint_t{static_cast<std::uint32_t>(x),
                                                        static_cast<std::uint32_t>(y),
                                                        rawOf(2 * v + (c.strict ? 0 : 1))});
            }
          }
        }
      }
      if (m <= 0) {
        if (c.strict || m != 0) {
          for (std::int32_t y : c.rightClocks) {
            addBoth(y, saturate(-m));
          }
        }
        for (std::int32_t x : c.leftClocks) {
          for (std::int32_t y : c.rightClocks) {
            if (y == x) {
              continue;
            }
            // These are the complements of the constraints on x - y, so strictness flips: the
            // opposite of x - y <= -2 is y - x < 2, raw 4, and that of x - y < -2 is y - x <= 2,
            // raw 5.
            for (std::int64_t v = lo; v <= hi; ++v) {
              differences_.insert(dbm::diffconstraint_t{static_cast<std::uint32_t>(y),
                                                        static_cast<std::uint32_t>(x),
                                                        rawOf(-2 * v + (c.strict ? 1 : 0))});
            }
          }
        }
      }
    } else if (hasLeft) {
      for (std::int32_t x : c.leftClocks) {
        addUpperBound(x, saturate(big));
      }
    } else if (hasRight) {
      // The constraint reads -y against a value, so the range -7 to -2 gives y the lower bound 7.
      // A non-strict 0 means y >= 0, which holds for every clock, and adds nothing.
      if (c.strict || m < 0) {
        for (std::int32_t y : c.rightClocks) {
          addLowerBound(y, saturate(-m));
        }
      }
    }
  }
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr &expression) {
  // Whatever bound the rest of the query gave the clock before (a constant of the condition the
  // sup or inf is taken under, `x != 3` or `x <= 2 || x >= 4` among them), it gives way: the
  // zones must keep the clock's exact value for the answer to be read off them.
  for (std::int32_t clock : expression.getClocks()) {
    // Assigned, not raised: an earlier saturated 2147483647 would make raise refuse the smaller
    // marker for unbounded.
    lower_[clock] = kUnbounded;
    upper_[clock] = kUnbounded;
  }
}

void ExtrapolationInfo::visitSimpleConstraintExpr(SimpleConstraintExpr &expression) {
  const dbm::diffconstraint_t &c = expression.getConstraint();
  const std::int32_t bound = dbm::boundOf(c.value);
  if (c.i == 0) {
    // Raw 1 is 0 - y <= 0, true of every clock, so it is left out. y > 3 arrives as raw -6 with
    // bound -3 and gives 3; y > 0 is raw 0 and gives 0.
    if (c.value <= 0) {
      addLowerBound(static_cast<std::int32_t>(c.j), saturate(-std::int64_t{bound}));
    }
    return;
  }
  const auto i = static_cast<std::int32_t>(c.i);
  const auto j = static_cast<std::int32_t>(c.j);
  if (c.j == 0) {
    if (bound >= 0) {
      addUpperBound(i, bound);
    }
    return;
  }
  if (c.i == c.j) {
    return;
  }
  // The clock that must be ahead gets the constant: x - y <= 4 gives x 4, while x - y <= -4, the
  // same as y - x >= 4, gives y 4. At 0 both get 0.
  if (bound >= 0) {
    addBoth(i, bound);
    if (bound == 0) {
      addBoth(j, 0);
    }
  } else {
    addBoth(j, saturate(-std::int64_t{bound}));
  }
  // Stored as given, without the complement that visitClockExpr adds. Comparisons with clock 0
  // have returned by now and live in the bound maps alone.
  differences_.insert(c);
}
