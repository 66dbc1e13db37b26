#include <vector>

#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "vexa/records.h"

// The live instances of a dynamic template are kept by the concrete state; a sum over them is
// evaluated only in statistical checking, where every state has a concrete view.
std::int32_t DynamicSumExpression::evaluate(PublicState *state) {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (concrete == nullptr) {
    throw CannotEvaluateExpression("Dynamic processes are supported only in SMC", 0, INT32_MAX);
  }
  if (template_ == nullptr) {
    throw Bug("DynamicSumExpression without a dynamic template");
  }
  const DynamicInstances *instances = concrete->getDynamicInstances();
  const SpawnRecord *record =
      instances != nullptr ? instances->find(template_->dynamicIndex) : nullptr;
  if (record == nullptr) {
    return sumOver(state, {});
  }
  // A copy: the summand may end or start processes, which reorders the live list.
  const std::vector<std::int32_t> live = record->slots;
  return sumOver(state, live);
}
