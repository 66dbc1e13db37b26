#pragma once
// ExtrapolationInfo: the clock bounds that zone extrapolation needs, collected by visiting the
// model's invariants, guards and updates (and query expressions) and merged across processes and
// locations. Per clock the largest constant it is compared with from below and from above; for
// models with difference constraints, the constraints themselves.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>

#include "dbm/bound.h"
#include "model/expression_visitor.h"
#include "model/model_visitor.h"

/// Orders difference constraints by i, then j, then the raw bound.
struct DiffConstraintLess {
  bool operator()(const dbm::diffconstraint_t &a, const dbm::diffconstraint_t &b) const {
    if (a.i != b.i) {
      return a.i < b.i;
    }
    if (a.j != b.j) {
      return a.j < b.j;
    }
    return a.value < b.value;
  }
};

/// Bounds only grow: every operation that adds reports whether something changed, so that a
/// fixpoint over the model can stop. A bound of 1073741823 means unbounded; a clock without an
/// entry has no bound. Copies are independent values.
class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
  using BoundMap = std::map<std::int32_t, std::int32_t>;
  using DiffSet = std::set<dbm::diffconstraint_t, DiffConstraintLess>;

  /// Clock 0 with lower and upper bound 0; no difference constraints.
  ExtrapolationInfo();

  /// Raises the clock's bound to `bound`. A bound below -1073741822 for a clock without entry, or
  /// one not above the present entry, changes nothing (false).
  bool addLowerBound(std::int32_t clock, std::int32_t bound);
  bool addUpperBound(std::int32_t clock, std::int32_t bound);
  /// `mergeExcept` with no excluded clock.
  bool merge(const ExtrapolationInfo &other);
  /// Takes the other's bounds of every clock not excluded, and all its difference constraints
  /// (whatever the excluded clocks) when it holds one this lacks. True when anything changed.
  bool mergeExcept(const ExtrapolationInfo &other, const std::set<std::int32_t> &excluded);
  /// Carries bounds across an update that assigns the clocks `written` from the clocks `read`:
  /// the bounds of a written clock go to every read clock, and difference constraints on written
  /// clocks are restated on the read ones. Empty `read`: only the fresh clock-0 entries.
  static ExtrapolationInfo transferBounds(const ExtrapolationInfo &source,
                                          const std::set<std::int32_t> &written,
                                          const std::set<std::int32_t> &read);
  /// The same entries in both maps and the same difference constraints.
  bool equals(const ExtrapolationInfo &other) const;

  const BoundMap &getLowerBounds() const { return lower_; }
  const BoundMap &getUpperBounds() const { return upper_; }
  const DiffSet &getDifferenceConstraints() const { return differences_; }

  /// "Maximum lower bounds: (c,b) ...", "Maximum upper bounds: ...", "Difference constraints:
  /// ..." on three lines.
  void print(std::ostream &out) const;

  // --- Visits: invariants, guard constraints and updates. Nothing is evaluated. ----------------

  void visitLocation(Location &location) override;
  void visitEdge(Edge &edge) override;
  /// Every constraint's clock sets and bound range; a difference contributes one difference
  /// constraint per clock pair and bound value in the range, so wide ranges cost in proportion.
  void visitClockExpr(ClockExpr &expression) override;
  /// Unbounded (1073741823) lower and upper bounds for every listed clock, replacing what it had:
  /// a sup or inf reads the clock's exact value off the zones.
  void visitClockSupExpr(ClockSupExpr &expression) override;
  void visitSimpleConstraintExpr(SimpleConstraintExpr &expression) override;

private:
  bool addBoth(std::int32_t clock, std::int32_t bound);

  BoundMap lower_;
  BoundMap upper_;
  DiffSet differences_;
};
