// The expressions of the model's elements, typed in the order of the model walk: declarations,
// then each template's locations and edges, then the system-level elements.

#include "vexa/typechecker/type_checker.h"

namespace VEXA {

void TypeChecker::visitLocation(location_t &location) {
  checkExpression(location.invariant);
  checkExpression(location.exponentialRate);
}

void TypeChecker::visitEdge(edge_t &edge) {
  checkExpression(edge.guard);
  checkExpression(edge.sync);
  checkExpression(edge.assign);
  checkExpression(edge.prob);
}

void TypeChecker::visitProgressMeasure(progress_t &progress) {
  checkExpression(progress.guard);
  checkExpression(progress.measure);
}

} // namespace VEXA
