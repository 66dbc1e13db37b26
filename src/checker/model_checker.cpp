#include "checker/model_checker.h"

#include <new>
#include <optional>
#include <sstream>

#include "checker/job.h"
#include "checker/property.h"
#include "checker/property_builder.h"
#include "checker/trace_store.h"
#include "checker/user_fault.h"
#include "compiler/compiler.h"
#include "dbm/bound.h"
#include "dbm/zone_pool.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "vexa/kind.h"
#include "vexa/system.h"

namespace {

// Result texts write numbers as a default-formatted stream writes a double.
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

double clamped(double value) { return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value); }

bool isStatistical(std::int32_t type) { return type >= 7 && type <= 15; }

// The search of these properties looks for a counter-example: finding one refutes the property.
// An existential chart's search looks for a witness.
bool searchesCounterExample(const AbstractJob &job) {
  const std::int32_t type = static_cast<std::int32_t>(job.type);
  return type == 0 || type == 3 || type == 4 || type == 5 ||
         (type == 46 && !isExistentialScenario(job.type, job.expression));
}

// The search of these types ends on a cycle, a deadlocked or an unbounded state. Over convex
// hulls such a witness may lie in the hulls only, and nothing on the way confirms it. (A scenario
// check searches the same way, but on a copy of the model made for its one run.)
bool searchesCycles(std::int32_t type) { return type == 2 || type == 3 || type == 4; }

// What a statistical check compiles goes again when it ends: its property's code and variables,
// the member reads of spawned processes its quantifiers add to their templates, and the
// instances its runs compile. Kept, they would make every check over the members of spawned
// processes dearer than the one before, and the next check would not start from the model as a
// fresh server has it. The job's compiled expressions go first; nothing else refers to what
// goes once the runs are over. (A symbolic search keeps its states over what its property
// compiled, and compiles no instance: its property's code goes when the next one is compiled.)
class StatisticalCompilation {
public:
  /// Marks the compiled model as it is now; the checker has let go of what it compiled for
  /// itself before (`dropLastPropertyCode`).
  StatisticalCompilation(Compiler &compiler, AbstractJob &job)
      : compiler_(compiler), job_(job), mark_(compiler.markCompiled()) {}
  ~StatisticalCompilation() {
    job_.releaseCompiled();
    compiler_.dropCompiledSince(std::move(mark_));
  }
  StatisticalCompilation(const StatisticalCompilation &) = delete;
  StatisticalCompilation &operator=(const StatisticalCompilation &) = delete;

private:
  Compiler &compiler_;
  AbstractJob &job_;
  Compiler::CompiledMark mark_;
};

} // namespace

ModelChecker::ModelChecker(VEXA::TimedAutomataSystem *model, const Options &options)
    : model_(model), options_(options) {}

ModelChecker::~ModelChecker() {
  releaseModel();
  traceStore_ = base::ObjectRef<TraceStore>();
}

void ModelChecker::reportEvaluationError(const std::string &message, VEXA::position_t position,
                                         const std::string &context) {
  model_->addError(static_cast<std::uint32_t>(position.start),
                   static_cast<std::uint32_t>(position.end), message, context);
}

void ModelChecker::initialise() {
  try {
    prepare(ExtrapolationInfo(), true);
  } catch (const CannotEvaluateExpression &e) {
    reportEvaluationError(e.what(), e.getPosition(), e.getContext());
  } catch (const CompileError &e) {
    reportEvaluationError(e.what(), e.getPosition(), std::string());
  }
}

std::string ModelChecker::symbolicRefusal() const {
  if (!system_) {
    return std::string();
  }
  if (system_->isNotSymbolic()) {
    return "$Property_cannot_be_checked_on_this_system: " + system_->notSymbolicReason();
  }
  if (system_->hasClockGuardsOnUrgentEdges()) {
    // A zone is delayed as a whole: where such a guard holds in part of it, the delay could
    // neither be taken nor refused for all of it.
    return "$Clock_guards_are_not_allowed_on_urgent_edges";
  }
  return std::string();
}

void ModelChecker::check(AbstractJob *job) {
  // The feedback is the text of this check alone: a check that ends before its run (a property
  // the compiler refuses) or fails on the way must not pass on the text of the one before.
  feedback_.clear();
  ExtrapolationInfo bounds;
  // A statistical check's bounds mean nothing to its runs: what it compiles for them goes at
  // once, before the run compiles the property again.
  std::optional<StatisticalCompilation> forBounds;
  try {
    admitStartState(*job);
    if (isStatistical(static_cast<std::int32_t>(job->type))) {
      if (!system_) {
        compileModel();
      }
      dropLastPropertyCode();
      forBounds.emplace(*compiler_, *job);
    }
    compileProperty(job);
  } catch (const CannotEvaluateExpression &e) {
    // A property the compiler refuses is reported like one that fails during the run.
    reportEvaluationError(e.what(), e.getPosition(), e.getContext());
    job->setStatus(6);
    return;
  } catch (const CompileError &e) {
    reportEvaluationError(e.what(), e.getPosition(), std::string());
    job->setStatus(6);
    return;
  }
  for (std::uint32_t i = 0; i < job->getExpressionCount(); ++i) {
    ExpressionRef compiled = job->getExpression(i);
    if (compiled) {
      compiled->accept(bounds);
    }
  }
  forBounds.reset();
  run(bounds, job);
}

void ModelChecker::admitStartState(AbstractJob &job) {
  SymbolicState *start = job.getStartState();
  if (start == nullptr) {
    return;
  }
  if (!system_ || start->getSystem() != system_.get()) {
    throw UserFault(std::string("The start state does not belong to the model being checked"));
  }
  // Valuations that the invariants of the start state's locations exclude are no states of the
  // model: every kind of check starts from the rest of the zone, and a zone with nothing left is
  // refused here, once, before a search or a run could read it in its own way.
  if (!system_->checkInvariants(start, nullptr) || start->getZone().isEmpty()) {
    throw UserFault(std::string("$State_violates_invariant"));
  }
}

void ModelChecker::run(const ExtrapolationInfo &bounds, AbstractJob *job) {
  const std::int32_t type = static_cast<std::int32_t>(job->type);
  if (!isStatistical(type)) {
    const std::string refusal = symbolicRefusal();
    if (!refusal.empty()) {
      throw UserFault(refusal);
    }
  }
  job_ = job;
  job->setStatus(1);
  job->keptGoalTrace = -1;
  // A scenario run compiles a copy of the model for itself; whatever way the run ends, the next
  // command finds the loaded model again.
  struct ScenarioRelease {
    ModelChecker &checker;
    ~ScenarioRelease() { checker.releaseScenarioCopy(); }
  } scenarioRelease{*this};
  try {
    const bool hasDeadlock = containsDeadlock(job->expression);
    if (hasDeadlock) {
      previousType_ = -1;
    }
    boundArray_.clear();
    feedback_.clear();
    const bool lowerUpper = !hasDeadlock && (type == 0 || type == 1 || type == 5 || type == 6);
    prepare(ExtrapolationInfo(bounds), lowerUpper);
    if (type == PROP_SCENARIO) {
      // The observer and the instrumented edges came with the copy compiled just now: whatever
      // of the chart only that compilation finds unfit for zones refuses the query as well.
      const std::string refusal = symbolicRefusal();
      if (!refusal.empty()) {
        throw UserFault(refusal);
      }
    }
    if (hasDeadlock || job->getStartState() != nullptr) {
      // A property with the deadlock predicate never reuses a pipeline nor leaves one behind;
      // nor does a check from a start state, whose stored states and traces begin there and
      // would answer a later check from the initial state.
      previousType_ = -1;
    }
    // A statistical check runs concrete states only: neither the zone representation nor the
    // extrapolation touches its runs, so its verdict is exact under every option, and an error
    // of the model that a run meets is the answer, never a second batch of runs.
    const bool statistical = isStatistical(type);
    std::optional<StatisticalCompilation> forRuns;
    if (statistical) {
      dropLastPropertyCode();
      forRuns.emplace(*compiler_, *job);
    }
    compileProperty(job);

    const bool underApproximation = !statistical && options_.representation == 2;
    const bool differencesAndAssignments =
        !statistical && hasDifferenceConstraints_ && hasClockAssignments_;
    const bool forcedDiagonal = !statistical &&
                                (options_.extrapolation == 3 || options_.extrapolation == 4) &&
                                hasDifferenceConstraints_;
    const bool forcedLowerUpper = !statistical && options_.extrapolation == 4 &&
                                  (!lowerUpperAllowed_ || lowerUpperInexact_);
    const bool inexact = differencesAndAssignments || forcedDiagonal || forcedLowerUpper;
    bool approximate = false;
    bool noTraces = false;
    if (inexact && underApproximation) {
      // An under-approximation over an abstraction that adds states answers neither way. The
      // refusal names what makes the abstraction inexact for this model and property.
      if (differencesAndAssignments) {
        job->error("$Cannot_use_under-approximation_for_system_with_expressions_over_clock_"
                   "differences_and_non-zero_assignments_to_clocks");
      } else if (forcedDiagonal) {
        // As the search itself refuses it under every other representation.
        job->error("$Local_extrapolation_is_used_with_diagonal_constraints");
      } else {
        job->error("$Cannot_use_under-approximation_with_inexact_lower/upper_extrapolation");
      }
      return;
    }
    // Where the abstraction is inexact a replayed trace decides nothing: a goal that does not
    // replay may still stand for a real one, so goals found in hulls are not replayed and the
    // answer is the over-approximation's, as without a trace.
    replayDecides_ = !inexact;
    if (inexact) {
      approximate = true;
      noTraces = true;
    } else {
      // Under convex hulls only a goal's replayed trace or a second search over plain zones
      // makes an answer exact; sup and inf take their bounds from every stored state, hulls
      // included, and a scenario's witness is confirmed by neither.
      approximate = !statistical && options_.representation == 3 &&
                    (!traceStore_ || type == 43 || type == 44 || type == 46);
    }

    CheckResult result;
    bool confirm = false;
    // A search that does not end here leaves no list for the next check to go on from.
    const bool reused = reusedPipeline_;
    keptSearchWhole_ = false;
    startFromDeclaredValues();
    try {
      result = runCheck();
      approximate = approximate || result.unconfirmed;
      // A search that found nothing ran until nothing was left waiting; a list that held every
      // state before the check still does, whatever the check found in it.
      keptSearchWhole_ = (type == PROP_AG || type == PROP_EF) && (reused || !result.found) &&
                         system_ && !system_->hasStoppedClocksSeen();
      // A witness found in the hulls may not be real.
      confirm =
          result.found && !approximate && options_.representation == 3 && searchesCycles(type);
    } catch (const CannotEvaluateExpression &) {
      // The hulls hold valuations that no run reaches, and the error may have been met there
      // only, where no trace leads. A statistical run meets only states the model reaches.
      if (statistical || options_.representation != 3 || type == 46) {
        throw;
      }
      confirm = true;
    } catch (const std::bad_alloc &) {
      // A shortest trace's search had its answer before memory ran out.
      if (!fallBackOnKeptGoal(*job)) {
        throw;
      }
      result = CheckResult{true, -1, -1};
      if (noTraces) {
        job->loopTrace = TraceRef();
        job->prefixTrace = TraceRef();
      }
    }
    if (noTraces) {
      // Nothing to fall back on while the reply is written: it carries no trace.
      job->keptGoalTrace = -1;
    }
    if (confirm) {
      // The same check over plain zones decides, and its trace is the one given. It makes a
      // trace store of its own: a goal kept in the one before means nothing there.
      job->keptGoalTrace = -1;
      result = runExactly(bounds, lowerUpper);
      approximate = inexact;
    }
    if (result.first != -1 && !noTraces && traceStore_) {
      try {
        job->loopTrace = traceStore_->createTrace(result.first, result.second);
        job->prefixTrace = traceStore_->getTrace(result.first);
      } catch (const std::bad_alloc &) {
        job->loopTrace = TraceRef();
        job->prefixTrace = TraceRef();
        if (!fallBackOnKeptGoal(*job)) {
          throw;
        }
      }
    }
    conclude(result, approximate, underApproximation);
  } catch (const CannotEvaluateExpression &e) {
    reportEvaluationError(e.what(), e.getPosition(), e.getContext());
    job->setStatus(6);
    if (e.getExtra() != -1 && traceStore_) {
      job->loopTrace = traceStore_->createTrace(e.getExtra(), -1);
      job->prefixTrace = traceStore_->getTrace(e.getExtra());
    }
  } catch (const CompileError &e) {
    reportEvaluationError(e.what(), e.getPosition(), std::string());
    job->setStatus(6);
  }
  if (type == PROP_SCENARIO) {
    // The traces are told over the loaded model from here on, where no goal of the copy's
    // store can be rebuilt.
    job->keptGoalTrace = -1;
    carryScenarioTrace();
  }
}

bool ModelChecker::fallBackOnKeptGoal(AbstractJob &job) {
  const std::int32_t goal = job.keptGoalTrace;
  if (goal == -1 || !traceStore_ || &job != job_) {
    return false;
  }
  job.keptGoalTrace = -1;
  job.loopTrace = TraceRef();
  job.prefixTrace = TraceRef();
  // What the searches stored is of no use any more: the list and its states go with the
  // pipeline (a measured search never leaves one for the next check), and the pooled states and
  // zones go back to the heap, where the trace and the reply find room again.
  reachabilityPipeline_.reset();
  previousType_ = -1;
  keptSearchWhole_ = false;
  if (system_) {
    system_->clearStatePool();
  }
  dbm::clearZonePool();
  dbm::zoneNodePool().clearIfIdle();
  dbm::fedRecordPool().clearIfIdle();
  job.loopTrace = traceStore_->createTrace(goal, -1);
  job.prefixTrace = traceStore_->getTrace(goal);
  return true;
}

CheckResult ModelChecker::runExactly(const ExtrapolationInfo &bounds, bool lowerUpperAllowed) {
  // The pipeline and stores built here are not those the options ask for: whatever way the run
  // ends, the options are given back and the next check prepares afresh.
  struct Restore {
    ModelChecker &checker;
    std::int32_t representation;
    ~Restore() {
      checker.options_.representation = representation;
      checker.previousType_ = -1;
    }
  } restore{*this, options_.representation};
  options_.representation = 0;
  previousType_ = -1;
  prepare(ExtrapolationInfo(bounds), lowerUpperAllowed);
  compileProperty(job_);
  startFromDeclaredValues();
  return runCheck();
}

void ModelChecker::conclude(const CheckResult &result, bool approximate, bool underApproximation) {
  AbstractJob &job = *job_;
  const std::int32_t type = static_cast<std::int32_t>(job.type);
  // Stopped clocks widen zones; a statistical check's runs hold none (a deadlock predicate in
  // its formula may have delayed a zone on the way).
  const bool overApproximated =
      approximate ||
      (!isStatistical(type) && system_ && system_->hasStoppedClocksSeen() && !job.reachabilityFlag);
  std::int32_t mode;
  if (result.found) {
    mode = overApproximated ? 1 : 0;
  } else {
    mode = underApproximation ? 2 : 3;
  }

  const bool holds = mode <= 1;
  switch (type) {
  case 7:
  case 8: {
    if (job.runsAborted) {
      // The runs stopped on the model's fault: no hypothesis was tested.
      break;
    }
    const char *path = type == 7 ? "[] ..." : "<> ...";
    if (holds) {
      feedback_ += std::string("H0: Pr(") + path +
                   ") >= " + number(job.estimate + options_.deltaPlus) + "\nwith confidence " +
                   number(1 - options_.beta) + ".\n";
    } else {
      feedback_ += std::string("H1: Pr(") + path +
                   ") <= " + number(job.estimate - options_.deltaMinus) + "\nwith confidence " +
                   number(1 - options_.alpha) + ".\n";
    }
    break;
  }
  case 9:
  case 10:
    if (holds) {
      feedback_ += std::string("Pr(") + (type == 9 ? "[] ..." : "<> ...") + ") in [" +
                   number(clamped(job.lowerBound)) + "," + number(clamped(job.upperBound)) +
                   "]\nwith confidence " + number(1 - options_.alpha) + ".\n";
    }
    break;
  case 11:
    if (job.runsAborted) {
      break;
    }
    if (holds) {
      feedback_ += "Pr(..)/Pr(..) >= " + number(options_.u1) + " with confidence " +
                   number(1 - options_.alpha) + ".\n";
    } else {
      feedback_ += "Pr(..)/Pr(..) <= " + number(options_.u0) + " with confidence " +
                   number(1 - options_.alpha) + ".\n";
    }
    break;
  case 12:
    if (holds) {
      feedback_ += std::string(job.takeMaximum != 0 ? "E(max) = " : "E(min) = ") +
                   number(job.estimate) + "\n";
    }
    break;
  case 15:
    if (holds) {
      feedback_ += std::string("Pr(") + "MITL " + ") in [" +
                   number(clamped(job.estimate - options_.epsilon)) + "," +
                   number(clamped(job.estimate + options_.epsilon)) + "]\nwith confidence " +
                   number(1 - options_.alpha) + ".\n";
    }
    break;
  case 43:
  case 44:
    appendSupInfFeedback(type == 43);
    break;
  default:
    break;
  }

  static const std::int32_t kRefuting[4] = {3, 5, 4, 2};
  static const std::int32_t kConfirming[4] = {2, 4, 5, 3};
  job.setStatus(searchesCounterExample(job) ? kRefuting[mode] : kConfirming[mode]);
}

void ModelChecker::appendSupInfFeedback(bool sup) {
  AbstractJob &job = *job_;
  std::string text = sup ? "sup{" : "inf{";
  text += job.getSourceExpression(0).toString() + "}:\n";
  const std::uint32_t count = job.getExpressionCount();
  for (std::uint32_t i = 1; i < count; ++i) {
    if (i - 1 >= boundArray_.size()) {
      break;
    }
    const std::int32_t low = boundArray_[i - 1].low;
    const std::int32_t high = boundArray_[i - 1].high;
    const bool found = boundArray_[i - 1].found;
    const VEXA::expression_t listed = job.getSourceExpression(i);
    text += listed.toString();
    if (listed.getType().is(VEXA::CLOCK)) {
      if (!found) {
        text += " ???\n";
      } else if (sup) {
        if (low == dbm::RAW_UNBOUNDED) {
          text += " < inf\n";
        } else {
          text += std::string(dbm::isWeak(low) ? " <= " : " < ") +
                  std::to_string(dbm::boundOf(low)) + "\n";
        }
      } else {
        text += std::string(dbm::isWeak(high) ? " >= " : " > ") +
                std::to_string(dbm::boundOf(high)) + "\n";
      }
    } else if (sup) {
      text += " <= " + std::to_string(low) + "\n";
    } else {
      text += " >= " + std::to_string(high) + "\n";
    }
  }
  feedback_ = text;
}

base::ObjectRef<PropertyBuilder> ModelChecker::createPropertyBuilder() {
  return base::ObjectRef<PropertyBuilder>(new PropertyBuilder(model_));
}

void ModelChecker::reset() {
  boundArray_.clear();
  reachabilityPipeline_.reset();
  if (system_ && tauClockIndex != -1) {
    system_->removeTauClock(tauClockIndex);
    tauClockIndex = -1;
  }
  SymbolicState::setMeasure(nullptr);
}
