#include "checker/job.h"

#include "model/symbolic_state.h"

AbstractJob::AbstractJob(const property_t &property)
    : line(property.line), number(property.number), type(property.type),
      expression(property.expression), statistics(new DefaultStatisticsCollector()) {
  base::cacheSystemUnits();
}

AbstractJob::~AbstractJob() {
  // The start state and the compiled expressions go first, while the System is still held; the
  // other members follow in reverse order of declaration: the source expressions, the
  // collector, the property, the traces, then the result records.
  releaseCompiled();
}

ExpressionRef AbstractJob::getExpression(std::uint32_t i) const {
  if (i < expressions.size()) {
    return expressions[i].second;
  }
  return ExpressionRef(new Constant(1));
}

void AbstractJob::releaseCompiled() {
  // Held to the end, so that the System the start state came from outlives the expressions.
  const SystemRef system = std::move(startSystem_);
  if (startState_ != nullptr) {
    std::exchange(startState_, nullptr)->recycle();
  }
  releaseCompiledExpressions();
}

void AbstractJob::releaseCompiledExpressions() {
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
