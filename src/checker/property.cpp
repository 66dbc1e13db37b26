#include "checker/property.h"

#include "vexa/expression_walk.h"
#include "vexa/kind.h"

bool containsDeadlock(const VEXA::expression_t &e) {
  return VEXA::anyNode(e,
                       [](const VEXA::expression_t &x) { return x.getKind() == VEXA::DEADLOCK; });
}

bool isExistentialScenario(PropertyType type, const VEXA::expression_t &e) {
  return type == PROP_SCENARIO && !e.empty() && e.getKind() == VEXA::EF;
}

bool isStatisticalQuery(const VEXA::expression_t &e) {
  if (e.empty()) {
    return false;
  }
  const auto kind = e.getKind();
  return kind == VEXA::PMAX ||
         (kind >= VEXA::PROBA_QUALITATIVE_BOX && kind <= VEXA::SIMULATE_PRED) ||
         kind == VEXA::MITL_FORMULA;
}
