#pragma once
#include <cstdint>
#include <string>

#include "model/expression.h"

/// Lets a predicate be observed as a number: evaluation runs the wrapped expression between the
/// state's sub-evaluation hooks (so a clock constraint may narrow the state only for as long as
/// the value is taken) and leaves the result, as a double, in the state's `doubleResult` as well
/// as returning it. Used for the body of a foreach or sum over dynamic processes and by the
/// property compiler for formulas whose value is read after every evaluation.
///
/// The wrapper carries the reads and writes of the wrapped expression but none of its flags:
/// it is neither trivial nor convex, so no caller takes it for a plain value.
class ValueClockExpr : public Expression {
public:
  /// `inner` must not be null (`Bug`).
  explicit ValueClockExpr(ExpressionRef inner);

  /// Passes the visitor to the wrapped expression.
  void accept(ExpressionVisitor &visitor) override;
  /// A new wrapper around the wrapped expression's negation, flags cleared.
  ExpressionRef negate() override;
  /// beginSubEvaluation, the wrapped evaluation, endSubEvaluation (also when the wrapped
  /// evaluation throws); then `doubleResult` holds the result as a double, which is returned.
  std::int32_t evaluate(PublicState *state) override;

  // The foreach operations answer for the wrapped expression.
  bool isForeach() const override { return inner_->isForeach(); }
  void setVal(std::int32_t instance) override { inner_->setVal(instance); }
  Variable *getVariable() const override { return inner_->getVariable(); }
  std::int32_t getTemplate() const override { return inner_->getTemplate(); }
  std::string getText() const override { return inner_->getText(); }

  const ExpressionRef &getInner() const { return inner_; }

private:
  ExpressionRef inner_;
};
