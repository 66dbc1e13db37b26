#pragma once
#include <cstdint>

#include "model/expression.h"

class Variable;

/// exists or forall over the live instances of a dynamic template, with a body compiled as a
/// formula a run watches (its clock comparisons taken apart): the iterator takes each live
/// instance in turn, so that a view that lets time pass sees when an instance's comparisons
/// change. Over no live instance exists is false and forall true. Statistical checking only:
/// dynamic processes live in concrete states.
class DynamicQuantifiedFormula : public Expression {
public:
  /// `iterator` belongs to the system and must outlive the formula; `dynamicIndex` names the
  /// template in the state's table of live instances.
  DynamicQuantifiedFormula(bool exists, std::int32_t dynamicIndex, Variable *iterator,
                           ExpressionRef body);
  /// Visits nothing: the body's clock numbers depend on the instance.
  void accept(ExpressionVisitor &visitor) override;
  /// The other quantifier over the negated body.
  ExpressionRef negate() override;
  /// Stops at the first instance that decides it. A state without a concrete view throws
  /// CannotEvaluateExpression.
  std::int32_t evaluate(PublicState *state) override;
  /// Every instance, each body with `evaluateAll`.
  std::int32_t evaluateAll(PublicState *state) override;

  bool isExists() const { return exists_; }
  const ExpressionRef &getBody() const { return body_; }

private:
  std::int32_t over(PublicState *state, bool every);

  bool exists_;
  std::int32_t dynamicIndex_;
  Variable *iterator_;
  ExpressionRef body_;
};
