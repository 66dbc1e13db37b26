#include "compiler/value_clock_expr.h"

#include <utility>

#include "model/exceptions.h"

ValueClockExpr::ValueClockExpr(ExpressionRef inner)
    : Expression(false, false, false), inner_(std::move(inner)) {
  if (!inner_) {
    throw Bug("ValueClockExpr needs an expression to wrap");
  }
  reads = inner_->reads;
  writes = inner_->writes;
}

void ValueClockExpr::accept(ExpressionVisitor &visitor) { inner_->accept(visitor); }

ExpressionRef ValueClockExpr::negate() {
  // A new wrapper starts with every flag cleared.
  return ExpressionRef(new ValueClockExpr(inner_->negate()));
}

std::int32_t ValueClockExpr::evaluate(PublicState *state) {
  if (state == nullptr) {
    return inner_->evaluate(nullptr);
  }
  // The hooks pair up even when the wrapped evaluation fails, so a state that saved itself in
  // beginSubEvaluation is always given back.
  state->beginSubEvaluation();
  std::int32_t result;
  try {
    result = inner_->evaluate(state);
  } catch (...) {
    state->endSubEvaluation();
    throw;
  }
  state->endSubEvaluation();
  state->doubleResult = static_cast<double>(result);
  return result;
}
