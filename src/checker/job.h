#pragma once
// The unit of work of one property check: the property, its compiled sub-expressions, the run's
// statistics and status, and every result the run leaves for the result writer.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/host_figures.h"
#include "base/object.h"
#include "checker/comparison_curve.h"
#include "checker/histogram.h"
#include "checker/property.h"
#include "checker/simulation_result.h"
#include "exploration/statistics.h"
#include "exploration/trace_source.h"
#include "model/expression.h"
#include "model/system.h"
#include "vexa/expression.h"

class SymbolicState;

/// One property check. Counted; the server derives its own job from it. The driver and the
/// checkers fill the result fields, the result writer reads them; which fields mean something
/// depends on the property type and the final status.
class AbstractJob : public base::Object {
public:
  /// Outcome of the run. No value outside this list reaches the result writer.
  enum Status : std::int32_t {
    NOT_RUN = 0,             ///< the job has not run
    RUNNING = 1,             ///< set when the run begins
    SATISFIED = 2,           ///< the property holds ("T")
    NOT_SATISFIED = 3,       ///< it does not hold ("F")
    MAYBE_SATISFIED = 4,     ///< it may hold; the search was not exact ("M")
    MAYBE_NOT_SATISFIED = 5, ///< it may not hold; the search was not exact ("N")
    ERROR = 6,               ///< an error of the model or of the property stopped the run ("E")
  };

  /// One compiled sub-expression with the model-language expression it was compiled from.
  using ExpressionEntry = std::pair<VEXA::expression_t, ExpressionRef>;

  /// A job for `property`, not run: no results, no traces, no start state, a collector of its
  /// own, `estimate` -1. Caches the host's units for the progress figures.
  explicit AbstractJob(const property_t &property);
  /// Gives the start state back to its pool, then lets go of the compiled expressions, the
  /// collector, the property, the traces and the result records.
  ~AbstractJob() override;
  AbstractJob(const AbstractJob &) = delete;
  AbstractJob &operator=(const AbstractJob &) = delete;

  /// After the run, before the writer reads the job: the server forgets its cached progress.
  virtual void reset() = 0;
  virtual void setStatus(std::int32_t status) { this->status = static_cast<Status>(status); }
  /// Once per explored or simulated state; drives the progress lines.
  virtual void tick() = 0;
  /// An error text of the run that ends the check.
  virtual void error(const char *text) = 0;

  // --- The compiled sub-expressions. -------------------------------------------------------------

  std::uint32_t getExpressionCount() const {
    return static_cast<std::uint32_t>(expressions.size());
  }
  /// The model-language expression of entry i; i must be below the count.
  VEXA::expression_t getSourceExpression(std::uint32_t i) const { return expressions.at(i).first; }
  /// The compiled expression of entry i. Beyond the end a constant 1, so that a missing
  /// sub-expression acts as "true".
  ExpressionRef getExpression(std::uint32_t i) const;
  /// The last entry (the bound clock of a clock-bounded run); the list must not be empty.
  VEXA::expression_t getLastSourceExpression() const { return expressions.back().first; }
  ExpressionRef getLastExpression() const { return expressions.back().second; }
  /// Appends one entry; the property compilation adds them in its order.
  void addExpression(const VEXA::expression_t &source, ExpressionRef compiled) {
    expressions.emplace_back(source, std::move(compiled));
  }
  /// Lets go of everything the job holds of the compiled model: the compiled half of every
  /// entry, the simulation's filter and series expressions. The source expressions stay for the
  /// writer, and so does the start state, which holds its own System (a scenario check compiles
  /// a copy of the model and lets it go, and the trace replays from the start state after it).
  /// Whoever owns the compiler and the System calls this before releasing them, because a job
  /// may outlive both; the destructor does it too.
  void releaseCompiled();

  void setReachabilityFlag(bool flag) { reachabilityFlag = flag; }

  // --- The start state. -------------------------------------------------------------------------

  /// The state the search starts from instead of the initial state; null when none.
  SymbolicState *getStartState() const { return startState_; }
  /// Takes ownership of `state` (null allowed). The state held before goes back to its pool
  /// first, unless it is `state` itself. The job keeps the state's System alive while it holds
  /// the state, so that the state always has a pool to go back to.
  void setStartState(SymbolicState *state);

  // --- Fields, read and filled by the driver, the checkers and the writer.
  // -------------------------

  /// Probability estimate, mean of the per-run extremes, or the bound of a hypothesis; -1 when
  /// the check produces no such number.
  double estimate = -1;
  /// Ends of the confidence interval of `estimate`.
  double lowerBound = 0;
  double upperBound = 0;
  /// Probability, expected-value, comparison and MITL checks: a run ended on a failed step or a
  /// Zeno run. The feedback text then holds that report alone, and the verdict says nothing
  /// about the property.
  bool runsAborted = false;
  /// Expected-value query: the observed expression is a clock.
  bool valueIsClock = false;
  /// Expected-value query: the observed value curves with time (x * x), so a run samples it
  /// inside its delays.
  bool valueCurves = false;
  /// Bound of each simulated run: 0 steps, 1 model time, 2 the value of a clock expression (then
  /// the last entry of the expression list).
  std::int32_t boundKind = 0;
  /// Comparison: the same for the second probability.
  std::int32_t secondBoundKind = 0;
  /// The bound itself (steps or time units).
  std::int32_t boundValue = 0;
  /// Expected-value query: number of runs.
  std::int32_t runCount = 0;
  /// Expected-value query: non-zero for the maximum, 0 for the minimum.
  std::int32_t takeMaximum = 0;
  Histogram histogram;
  ComparisonCurve comparison;
  /// Comparison: bound of the second probability.
  std::int32_t secondBoundValue = 0;
  /// Comparison: the temporal operator of each side (75 the box, anything else the diamond).
  std::int32_t firstPathOperator = 0;
  std::int32_t secondPathOperator = 0;
  SimulationResult simulation;
  /// The trace found by a symbolic search (to the reached state or to the start of a cycle),
  /// and the cycle part; set together, null when no trace was produced.
  TraceRef prefixTrace;
  TraceRef loopTrace;
  /// The trace-store entry of the goal a shortest-trace search stands on once its first search
  /// has met one: should memory run out after that, in the second search or while the trace or
  /// the reply is made, the answer is given with this goal's trace. -1 for none, and once the
  /// fallback has been taken.
  std::int32_t keptGoalTrace = -1;
  /// Line of the property's text.
  std::int32_t line;
  /// Position of the property among those of the same parse.
  std::int32_t number;
  PropertyType type;
  /// The property as a model-language expression.
  VEXA::expression_t expression;
  Status status = NOT_RUN;
  /// The job's own collector; stages register with it under "verifier:STATISTICS".
  base::ObjectRef<StatisticsCollector> statistics;
  /// Set by the reachability stage when it prepares.
  bool reachabilityFlag = false;
  /// The compiled sub-expressions in the order the property compilation added them.
  std::vector<ExpressionEntry> expressions;
  /// Figures last sampled for the progress line.
  base::MemInfo memoryFigures{};
  base::ProcessStat processFigures{};
  /// Wall-clock milliseconds of the last progress report.
  std::int64_t lastReportTime = 0;

private:
  SymbolicState *startState_ = nullptr;
  /// Holds the start state's System (and so its pool) while a start state is held.
  SystemRef startSystem_;
};

using JobRef = base::ObjectRef<AbstractJob>;
