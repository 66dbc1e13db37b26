/*
 * Evaluates a quantifier over the live instances of a dynamic template by binding the shared
 * iterator variable to each instance id and running the body on the same state. Both evaluation
 * entry points go through one loop and differ in whether it ends at the deciding instance. The
 * result is the return value, and the iterator keeps the last id it was given.
 */
#include "model/dynamic_quantified_formula.h"

#include <climits>
#include <vector>

#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/variable.h"

DynamicQuantifiedFormula::DynamicQuantifiedFormula(bool exists, std::int32_t dynamicIndex,
                                                   Variable *iterator, ExpressionRef body)
    : Expression(false, false, false), exists_(exists), dynamicIndex_(dynamicIndex),
      iterator_(iterator), body_(std::move(body)) {
  // The body is read through `body_`, because the parameter has already been moved from.
  dynamic = true;
  reads = body_->reads;
}

void DynamicQuantifiedFormula::accept(ExpressionVisitor &) {}

ExpressionRef DynamicQuantifiedFormula::negate() {
  // Not-exists p equals forall not-p, so both the flag and the body flip; the new formula shares
  // the iterator.
  return ExpressionRef(
      new DynamicQuantifiedFormula(!exists_, dynamicIndex_, iterator_, body_->negate()));
}

std::int32_t DynamicQuantifiedFormula::evaluate(PublicState *state) { return over(state, false); }

std::int32_t DynamicQuantifiedFormula::evaluateAll(PublicState *state) { return over(state, true); }

std::int32_t DynamicQuantifiedFormula::over(PublicState *state, bool every) {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (concrete == nullptr) {
    throw CannotEvaluateExpression("Dynamic processes are supported only in SMC", 0, INT32_MAX);
  }
  const DynamicInstances *instances = concrete->getDynamicInstances();
  const SpawnRecord *record = instances != nullptr ? instances->find(dynamicIndex_) : nullptr;
  // An exists holds once an instance holds; a forall fails once one fails.
  bool decided = false;
  if (record != nullptr) {
    // The list is walked in place, so the body must not start or end processes.
    for (const std::int32_t id : record->slots) {
      iterator_->setValue(state, id);
      const bool holds = (every ? body_->evaluateAll(state) : body_->evaluate(state)) != 0;
      if (holds == exists_) {
        decided = true;
        if (!every) {
          break;
        }
      }
    }
  }
  // For a forall with body values 1 then 0, the second instance sets `decided`, which differs from
  // `exists_` (false), giving 0; with no instance both are false, giving 1.
  return decided == exists_ ? 1 : 0;
}
