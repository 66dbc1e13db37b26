#include "checker/job.h"

#include "model/symbolic_state.h"

AbstractJob::AbstractJob(const property_t &property)
    : line(property.line), number(property.number), type(property.type),
      expression(property.expression), statistics(new DefaultStatisticsCollector()) {
  base::cacheSystemUnits();
}

AbstractJob::~AbstractJob() {
  // The compiled expressions and the start state go first, while the start state's System is
  // still held; the other members follow in reverse order of declaration: the source
  // expressions, the collector, the property, the traces, then the result records.
  releaseCompiled();
  setStartState(nullptr);
}

ExpressionRef AbstractJob::getExpression(std::uint32_t i) const {
  if (i < expressions.size()) {
    return expressions[i].second;
  }
  return ExpressionRef(new Constant(1));
}

void AbstractJob::releaseCompiled() {
  for (ExpressionEntry &entry : expressions) {
    entry.second = ExpressionRef();
  }
  simulation.filter = ExpressionRef();
  for (SimulationSeries &series : simulation.series) {
    series.expression = ExpressionRef();
  }
}

void AbstractJob::setStartState(SymbolicState *state) {
  if (state == startState_) {
    return;
  }
  SymbolicState *old = std::exchange(startState_, state);
  SystemRef oldSystem =
      std::exchange(startSystem_, state != nullptr ? state->getSystem() : nullptr);
  if (old != nullptr) {
    old->recycle();
  }
}
