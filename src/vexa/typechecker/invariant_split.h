#pragma once
#include <cstdint>

#include "vexa/expression.h"

namespace VEXA {

/// A location invariant taken apart: the cost rate in a field of its own, everything else
/// (clock bounds and clock-rate equations) conjoined again. The caller prepares it with its
/// defaults and hands it to splitInvariant.
struct InvariantSplit {
  /// Right-hand side of the last cost-rate equation met; empty when there was none.
  expression_t costRate;
  /// The conjunction built left to right; starts as the constant 1, so x <= 5 becomes
  /// 1 && x <= 5.
  expression_t invariant = expression_t::createConstant(1);
  /// Some invariant conjunct is a "<" comparison.
  bool hasStrictInvariant = false;
  /// Some rate equation fixes the rate of a clock that is not the cost.
  bool hasClockRate = false;
  /// How many cost-rate equations were met; more than one is the caller's error to report.
  std::int32_t costRateCount = 0;
};

/// Splits `expr`, an invariant already typed by TypeChecker::checkExpression, into `parts`.
/// Each conjunct added becomes a new AND node at the conjunct's position, typed INVARIANT when
/// the conjunct is an invariant and RATE_INVARIANT otherwise. A disjunction or quantifier that
/// carries rates is added whole; inside it (nested) only the flags and cost rates are recorded.
/// Callers pass nested false.
void splitInvariant(InvariantSplit &parts, const expression_t &expr, bool nested = false);

} // namespace VEXA
