/*
 * Each negate hands back a newly allocated object of the other class, so negating twice gives the
 * first predicate's class again, and evaluate ignores its state.
 */
#include "deadlock_stand_in.h"

void DeadlockExpr::accept(ExpressionVisitor &visitor) { visitor.visitDeadlockExpr(*this); }
ExpressionRef DeadlockExpr::negate() { return ExpressionRef(new NotDeadlockExpr()); }
std::int32_t DeadlockExpr::evaluate(PublicState *) { return 0; }

void NotDeadlockExpr::accept(ExpressionVisitor &visitor) { visitor.visitNotDeadlockExpr(*this); }
ExpressionRef NotDeadlockExpr::negate() { return ExpressionRef(new DeadlockExpr()); }
std::int32_t NotDeadlockExpr::evaluate(PublicState *) { return 1; }
