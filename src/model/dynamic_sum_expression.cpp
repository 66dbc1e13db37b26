#include "model/exceptions.h"
#include "model/expression.h"

// The live instances of a dynamic template are kept by the concrete state; a sum over them is
// evaluated only in statistical checking, where every state has a concrete view.
std::int32_t DynamicSumExpression::evaluate(PublicState *state) {
  if (state == nullptr || state->asConcrete() == nullptr) {
    throw CannotEvaluateExpression("Dynamic processes are supported only in SMC", 0, INT32_MAX);
  }
  // Reaching the live-instance list needs the concrete state class; until it is linked in, no
  // state answers asConcrete, so this point is not reached.
  throw Bug("DynamicSumExpression: the concrete state's instance lists are not available");
}
