#pragma once
// The model checker's deadlock predicate and its negation are not built yet. These stand-ins
// answer a visitor and negate into each other the way the real ones do, which is all the
// distance analysis asks of them; evaluated, the predicate says 0 and its negation 1. Their
// operations are defined out of line (deadlock_stand_in.cpp), so a test binary that also links
// the real classes fails to link instead of mixing the two.

#include "model/expression.h"

class DeadlockExpr : public TrivialExpression {
public:
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
};

class NotDeadlockExpr : public TrivialExpression {
public:
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
};
