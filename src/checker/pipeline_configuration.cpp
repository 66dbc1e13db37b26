// The configuration of a run: preparing the compiled model and the reachability pipeline for a
// job, the stage registry of the run, the base keys, and the factories of the passed/waiting
// and passed lists.
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "base/host_figures.h"
#include "checker/job.h"
#include "checker/job_progress_filter.h"
#include "checker/model_checker.h"
#include "checker/property.h"
#include "checker/trace_store.h"
#include "checker/user_fault.h"
#include "compiler/compiler.h"
#include "compiler/scenario_translator.h"
#include "dbm/bound.h"
#include "exploration/bit_state_passed_waiting_list.h"
#include "exploration/broadcast_successor_filter.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/csp_transition_filter.h"
#include "exploration/css.h"
#include "exploration/liveness_transition_filter.h"
#include "exploration/passed_list.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/sorting_filter.h"
#include "exploration/successor_filter.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "exploration/symmetry_filter.h"
#include "model/channel_table.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/system.h"
#include "model/transition.h"
#include "model/variable.h"
#include "vexa/builders/expression_builder.h"
#include "vexa/kind.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"
#include "vexa/typechecker/type_checker.h"

namespace {

// What the list factories and cost functions read of the checker that prepared last.
struct Published {
  Options options;
  SystemRef system;
  Variable *depth = nullptr;
  Variable *distance = nullptr;
};

Published &published() {
  static Published value;
  return value;
}

std::int32_t valueOf(Variable *variable, const SymbolicState *state) {
  return variable->evaluate(const_cast<SymbolicState *>(state));
}

std::int32_t depthCost(const SymbolicState *state) { return valueOf(published().depth, state); }

std::int32_t distanceCost(const SymbolicState *state) {
  return valueOf(published().distance, state);
}

// The earliest time at which "#tau" can have its value: the smallest lower bound of that clock
// over the zones of the state.
std::int32_t earliestTauCost(const SymbolicState *state) {
  std::int32_t best = dbm::BOUND_INFINITY;
  const dbm::fed_t &fed = state->getZone();
  const std::uint32_t clock = static_cast<std::uint32_t>(tauClockIndex);
  for (const dbm::ZoneNode *node = fed.head(); node != nullptr; node = node->next) {
    const std::int32_t lower = -dbm::boundOf(node->zone.matrix()[clock]);
    if (lower < best) {
      best = lower;
    }
  }
  return best;
}

std::unique_ptr<pipeline::Connectable> createPassedWaitingList(FilterConfiguration &registry,
                                                               const char *name) {
  const Options &options = published().options;
  std::int32_t order;
  switch (options.order) {
  case 0:
    order = 0;
    break;
  case 1:
  case 2:
  case 4:
    order = 1;
    break;
  case 3:
  case 5:
    order = 2;
    break;
  default:
    throw Bug("Order not supported");
  }
  const bool sweepLine = !driverSwitches().sweepLineDisabled && published().system &&
                         !published().system->getProgressMeasures().empty();
  std::unique_ptr<pipeline::Connectable> list;
  switch (options.representation) {
  case 2:
    list = createCSSBitStateHashingPassedWaitingList(registry, name);
    break;
  case 3:
    list = sweepLine ? createCHSweepLinePassedWaitingList(registry, name)
                     : createCHPassedWaitingList(registry, name);
    break;
  case 0:
  case 1:
    list = sweepLine ? createCSSSweepLinePassedWaitingList(registry, name)
                     : createCSSPassedWaitingList(registry, name);
    break;
  default:
    throw UserFault(std::string("Representation not supported"));
  }
  list->setProperty(verifier::STATE_ORDER, &order);
  return list;
}

std::unique_ptr<pipeline::Connectable> createPassedList(FilterConfiguration &registry,
                                                        const char *name) {
  switch (published().options.representation) {
  case 2:
    return createBitStatePassedList(registry, name);
  case 3:
    return createCHPassedList(registry, name);
  case 0:
  case 1:
    return createCSSPassedList(registry, name);
  default:
    throw UserFault(std::string("Representation not supported"));
  }
}

// Whether some edge of the model has a clock guard: with priorities, such an edge may be the
// transition of higher priority whose enabling blocks another on part of a zone only.
bool hasClockGuardedEdge(const System &system) {
  for (const ProcessRef &process : system.getProcesses()) {
    for (const EdgeRef &edge : process->getEdges()) {
      const Expression *guard = edge->getGuardConstraint();
      if (guard != nullptr && !guard->trivial) {
        return true;
      }
    }
  }
  return false;
}

bool memoryKnown(std::uint64_t &kB) {
  base::MemInfo info{};
  base::readMemInfo(info);
  kB = info.total;
  return kB != 0;
}

} // namespace

DriverSwitches &driverSwitches() {
  static DriverSwitches switches{std::getenv("KARVEL_DISABLE_SWEEPLINE") != nullptr,
                                 std::getenv("KARVEL_DISABLE_SYMMETRY") != nullptr};
  return switches;
}

namespace {
// Read at start-up, as every environment switch of the server is.
[[maybe_unused]] const DriverSwitches &switchesAtStartUp = driverSwitches();
} // namespace

bool isTrueRenaming(const ScalarsetInfo &info, const System &system) {
  for (const Scalarset &set : info.getScalarsets()) {
    if (set.size < 0 || set.elements.size() != static_cast<std::size_t>(set.size)) {
      return false;
    }
    std::set<std::int32_t> processes;
    std::set<const Variable *> variables;
    std::set<std::int32_t> clocks;
    const ScalarsetElement *first = set.elements.empty() ? nullptr : &set.elements.front();
    for (const ScalarsetElement &e : set.elements) {
      if (e.processes.size() != first->processes.size() ||
          e.variables.size() != first->variables.size() ||
          e.clocks.size() != first->clocks.size()) {
        return false;
      }
      for (const std::int32_t p : e.processes) {
        if (p < 0 || p >= system.getProcessCount() || !processes.insert(p).second) {
          return false;
        }
      }
      for (const Variable *v : e.variables) {
        if (!variables.insert(v).second) {
          return false;
        }
      }
      for (const std::int32_t c : e.clocks) {
        if (c <= 0 || c >= system.getClockCount() || !clocks.insert(c).second) {
          return false;
        }
      }
    }
  }
  return true;
}

std::int32_t passedListBits(std::int32_t hashSize, std::uint64_t memoryKB) {
  constexpr std::int32_t kMinBits = 5;
  std::int32_t bits = hashSize < kMinBits ? kMinBits : (hashSize > 62 ? 62 : hashSize);
  if (memoryKB == 0) {
    return bits;
  }
  const std::uint64_t limitBytes = memoryKB * 1024 / 2;
  while (bits > kMinBits && (std::uint64_t{1} << bits) / 8 > limitBytes) {
    --bits;
  }
  return bits;
}

std::int32_t ModelChecker::searchOrder() const {
  const std::int32_t order = options_.order;
  if (order != 1 && order != 2) {
    return order;
  }
  // A shortest trace measures a state by its depth, a fastest one by the earliest time it is
  // reached (the lower bound of "#tau" in its zone); a state met again at a smaller depth, or
  // earlier, is not covered by the one stored and is explored again. Depth-first, states are met
  // late first and then again and again earlier, so the search explores each of them many times
  // over; breadth-first meets each at its smallest depth first, and few of them much later than
  // at their earliest time. The trace is as short or as fast in every order, and every check
  // whose list this order serves (reachability, deadlock, the first half of a leads-to, scenario
  // charts) goes over the same states, so only the order changes.
  if (stateMeasure_ == &depthCost || pruningCost_.function == &earliestTauCost) {
    return 0;
  }
  if (job_ == nullptr || (job_->type != PROP_SUP && job_->type != PROP_INF)) {
    return order;
  }
  // A clock whose supremum or infimum is asked keeps its exact value: it gets no extrapolation
  // bound, so its zones need not be finitely many (a loop that resets another clock and lets
  // the asked one grow makes a new zone each time round). Such a search ends only where some
  // zone reached later covers the whole chain, or gives the extreme value at once. A
  // depth-first search follows the chain first and never comes back to the step that leads to
  // that zone; breadth-first, every zone at a given depth is met in its turn. The answer is the
  // same in every order and the query gives no trace, so only the order of the search changes.
  const VEXA::expression_t listed = job_->expression[1];
  for (std::uint32_t k = 0; k < listed.getSize(); ++k) {
    if (listed[k].getType().is(VEXA::CLOCK)) {
      return 0;
    }
  }
  return order;
}

void ModelChecker::compileModel() {
  clearChannels();
  VEXA::TimedAutomataSystem *source = scenarioCopy_ ? scenarioCopy_.get() : model_;
  propertyCode_ = PropertyCode{};
  compiler_ = base::ObjectRef<Compiler>(new Compiler(source));
  system_ = compiler_->compile();
  system_->analyseProcesses();
}

bool ModelChecker::reusable(const ExtrapolationInfo &bounds, bool lowerUpperAllowed,
                            std::int32_t type) {
  if (job_ == nullptr || !system_ || (type != 0 && type != 1) ||
      (previousType_ != 0 && previousType_ != 1)) {
    return false;
  }
  ExtrapolationInfo own;
  system_->accept(own);
  if (!own.getDifferenceConstraints().empty() || !bounds.getDifferenceConstraints().empty()) {
    hasDifferenceConstraints_ = true;
  }
  if (hasDifferenceConstraints_ || job_->getStartState() != nullptr ||
      !bounds.equals(extrapolationBounds_) || infCost_.function != nullptr ||
      supCost_.function != nullptr || pruningCost_.function != nullptr ||
      stateMeasure_ != nullptr || options_.representation == 2 || !options_.reuse ||
      lowerUpperAllowed != lowerUpperAllowed_) {
    return false;
  }
  // A kept list answers as a fresh search would only when nothing depends on the order in which
  // states are met: a fresh search stops at its first goal, with the trace that goal has, with
  // the first error of the property it meets, and with the meta values and the stopped clocks of
  // the states before. A list cut short by a goal or an error holds states never expanded.
  return keptSearchWhole_ && options_.traceKind == 0 && !system_->declaresMetaVariables() &&
         !propertyMayFail(job_->expression);
}

bool ModelChecker::propertyMayFail(const VEXA::expression_t &property) {
  return mayFailWhenEvaluated(property,
                              [this](const VEXA::expression_t &e) -> std::optional<std::int32_t> {
                                if (e.empty() || !compiler_) {
                                  return std::nullopt;
                                }
                                try {
                                  return compiler_->evaluateConstant(e);
                                } catch (const CannotEvaluateExpression &) {
                                  return std::nullopt;
                                } catch (const CompileError &) {
                                  return std::nullopt;
                                }
                              });
}

void ModelChecker::startFromDeclaredValues() {
  if (system_) {
    system_->resetSharedValues();
    system_->setStoppedClocksSeen(false);
  }
}

void ModelChecker::prepare(const ExtrapolationInfo &bounds, bool lowerUpperAllowed) {
  const std::int32_t type = job_ != nullptr ? static_cast<std::int32_t>(job_->type) : -1;
  try {
    reusedPipeline_ = reusable(bounds, lowerUpperAllowed, type);
    if (reusedPipeline_) {
      return;
    }
    prepareFully(bounds, lowerUpperAllowed, type);
  } catch (...) {
    releaseModel();
    throw;
  }
}

void ModelChecker::prepareFully(const ExtrapolationInfo &bounds, bool lowerUpperAllowed,
                                std::int32_t type) {
  previousType_ = type;
  keptSearchWhole_ = false;
  if (type == 46) {
    composeScenario();
  }
  reset();
  if (!system_) {
    compileModel();
  }
  if (type == 46) {
    compileProperty(job_);
  }

  std::int32_t criterion = options_.traceCriterion;
  if (options_.order >= 0 && options_.order <= 2) {
    if (options_.traceKind != 2) {
      options_.traceCriterion = 0;
      criterion = -1; // no criterion clock or variable
    }
  } else if (options_.order == 3 || options_.order == 4) {
    if (criterion == 0) {
      throw UserFault(std::string("$Cannot_use_search_order_based_on_an_optimality_criterion_"
                                  "without_an_optimality_criterion"));
    }
  } else if (options_.order == 5) {
    system_->addDistanceVariable();
  }
  // A model with dynamic templates answers statistical queries only, which build no trace, so
  // it gets no "#tau": its quantifiers over dynamic processes add state variables whenever a
  // property is compiled, and a clock behind them could not be taken out again.
  const bool fastest = options_.traceCriterion == 1 && model_->getDynamicTemplates().empty();
  if (criterion == 1 && fastest) {
    tauClockIndex = system_->getClockCount();
    system_->addClock("#tau", 0.0, false);
  } else if (criterion == 3) {
    system_->addDepthCounter();
  }
  const std::int32_t c = options_.traceCriterion == 1 && !fastest ? 0 : options_.traceCriterion;
  extrapolationBounds_ = ExtrapolationInfo();
  extrapolationBounds_.merge(bounds);
  if (c == 1) {
    extrapolationBounds_.addUpperBound(tauClockIndex, dbm::BOUND_INFINITY);
  }
  // A clock copied into one the property compares needs the property's bounds before the copy.
  system_->boundClockCopies(extrapolationBounds_);
  system_->computeClockUsage();

  lowerUpperAllowed_ = lowerUpperAllowed;
  system_->setModest(options_.modest);
  hasClockAssignments_ = compiler_->hasNonZeroClockAssignment();
  lowerUpperInexact_ = system_->hasGuardedBroadcastReceivers() ||
                       (system_->hasPriorities() && hasClockGuardedEdge(*system_));

  infCost_.function = nullptr;
  supCost_.function = nullptr;
  pruningCost_ = CostFunction{nullptr};
  stateMeasure_ = nullptr;
  if (c == 1) {
    infCost_.function = &earliestTauCost;
    // A transition may take no time: a successor can be reached as early as its source.
    pruningCost_ = CostFunction{&earliestTauCost, 0};
  } else if (c == 3) {
    infCost_.function = &depthCost;
    supCost_.function = &depthCost;
    // Every transition goes one step deeper.
    pruningCost_ = CostFunction{&depthCost, 1};
    stateMeasure_ = &depthCost;
  }
  SymbolicState::setMeasure(stateMeasure_);

  ExtrapolationInfo all = extrapolationBounds_;
  if (!system_->isNotSymbolic() && !system_->hasDoublesInInvariantsOrRates()) {
    system_->accept(all);
  }
  hasDifferenceConstraints_ = !all.getDifferenceConstraints().empty();

  std::int32_t kind;
  if (hasDifferenceConstraints_) {
    if (c == 1 || c == 2) {
      throw UserFault(std::string(
          "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints"));
    }
    kind = options_.extrapolation != 0 ? options_.extrapolation : 2;
  } else if (options_.extrapolation != 0) {
    kind = options_.extrapolation;
  } else {
    // Lower/upper extrapolation needs the bounds of every clock to follow it through the
    // model; copying one clock into another defeats the local analysis, so such models, like
    // the checks that look beyond plain reachability, use local extrapolation.
    const bool local = (job_ != nullptr && type > 4) ||
                       (job_ != nullptr && containsDeadlock(job_->expression)) ||
                       system_->hasPriorities() || system_->hasGuardedBroadcastReceivers() ||
                       system_->hasClockCopies();
    kind = local ? 3 : 4;
  }
  extrapolationKind_ = kind;
  configureFilters(kind);

  Published &shared = published();
  shared.depth = system_->findVariable("#depth");
  shared.distance = system_->findVariable("#dist");
  shared.options = options_;
  shared.options.order = searchOrder();
  shared.system = system_;

  if (options_.traceKind == 0) {
    traceStore_ = base::ObjectRef<TraceStore>();
  } else {
    traceStore_ = base::ObjectRef<TraceStore>(new MemoryTraceStore());
  }

  reachabilityPipeline_ = configuration_.getFilterAs<pipeline::Filter<Successor, Successor>>(
      stagenames::REACHABILITY_FILTER);
  if (reachabilityPipeline_) {
    configure(*reachabilityPipeline_);
  }
}

void ModelChecker::configureFilters(std::int32_t extrapolation) {
  configuration_ = FilterConfiguration();
  const System &system = *system_;
  const std::int32_t type = job_ != nullptr ? static_cast<std::int32_t>(job_->type) : -1;
  configuration_.replace(stagenames::PROGRESS_FILTER, &createJobProgressFilter);
  const std::int32_t order = searchOrder();
  if (order == 2) {
    configuration_.replace(stagenames::SORTING_FILTER, &createRandomSortingFilter);
  }
  if (order == 4) {
    configuration_.replace(stagenames::SORTING_FILTER, &createCostSortingFilter);
  }
  // Exchanging scalarset elements is only sound when it renames the model onto itself (no code
  // that visits the values in order), and a reduced search cannot give a trace.
  if (compiler_->hasScalarsets() && !compiler_->ordersScalarsetValues() &&
      !driverSwitches().symmetryDisabled && options_.traceKind == 0 &&
      isTrueRenaming(compiler_->getScalarsetInfo(), system)) {
    configuration_.replace(stagenames::SYMMETRY_FILTER, &createSymmetryFilter);
  }
  if (system.hasPriorities()) {
    configuration_.alias(stagenames::COPY_FILTER, stagenames::PRIORITY_FILTER);
  }
  if (system.hasGuardedBroadcastReceivers()) {
    configuration_.replace(stagenames::SUCCESSOR_FILTER, &createSuccessorFilterBroadcast);
  }
  if (system.getSyncMode() == 2) {
    configuration_.replace(stagenames::TRANSITION_FILTER, &createCSPTransitionFilter);
    configuration_.replace(stagenames::TRANSITION_FILTER_LIVENESS, &createCSPTransitionFilter);
  }
  const bool liveness = type == 2 || type == 3 || type == 4;
  if (liveness && system.hasPriorities()) {
    configuration_.replace(stagenames::TRANSITION_FILTER_LIVENESS,
                           system.hasGuardedBroadcastReceivers()
                               ? &createPriorityBroadcastLivenessTransitionFilter
                               : &createPriorityLivenessTransitionFilter);
    configuration_.replace(stagenames::SUCCESSOR_FILTER_LIVENESS, &createBlockingSuccessorFilter);
  } else if (liveness && system.hasGuardedBroadcastReceivers()) {
    configuration_.replace(stagenames::TRANSITION_FILTER_LIVENESS,
                           &createBroadcastLivenessTransitionFilter);
    configuration_.replace(stagenames::SUCCESSOR_FILTER_LIVENESS, &createBlockingSuccessorFilter);
  }
  switch (extrapolation) {
  case 0:
    throw Bug("Unreachable");
  case 1:
    configuration_.erase(stagenames::EXTRAPOLATION_FILTER);
    break;
  case 2:
    configuration_.alias(stagenames::EXTRAPOLATION_FILTER,
                         stagenames::DIFFERENCE_EXTRAPOLATION_FILTER);
    break;
  case 3:
    configuration_.alias(stagenames::EXTRAPOLATION_FILTER,
                         tauClockIndex == -1 ? stagenames::LOCAL_EXTRAPOLATION_FILTER
                                             : stagenames::LU_LOCAL_EXTRAPOLATION_FILTER);
    break;
  case 4:
    configuration_.alias(stagenames::EXTRAPOLATION_FILTER,
                         stagenames::LU_LOCAL_EXTRAPOLATION_FILTER);
    break;
  default:
    break;
  }
  configuration_.alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::EXTRAPOLATION_FILTER);
  configuration_.replace(stagenames::PASSED_WAITING_LIST, &createPassedWaitingList);
  configuration_.replace(stagenames::PASSED_LIST, &createPassedList);
}

void ModelChecker::configure(pipeline::Connectable &stage) {
  base::ObjectRef<CSS> store(new CSS(system_.get(), options_.representation == 1));
  const bool reduce = options_.representation == 1;
  stage.setProperty(verifier::REDUCE, &reduce);
  stage.setProperty(verifier::COLOR_STATE_SET, store.get());
  stage.setProperty(verifier::REUSE, &options_.reuse);
  stage.setProperty(verifier::SYSTEM, system_.get());
  stage.setProperty(verifier::TRACESTORE, static_cast<TraceSource *>(traceStore_.get()));
  stage.setProperty(verifier::EXPRESSION_INFO, &extrapolationBounds_);
  const bool silent = !options_.progress;
  stage.setProperty(verifier::SILENT, &silent);
  const bool reuseKeys = searchOrder() == 0;
  stage.setProperty(verifier::REUSE_KEYS, &reuseKeys);
  stage.setProperty(verifier::PRUNING, pruningCost_.function != nullptr ? &pruningCost_ : nullptr);
  stage.setProperty(verifier::INFCOST, infCost_.function != nullptr ? &infCost_ : nullptr);
  stage.setProperty(verifier::SUPCOST, supCost_.function != nullptr ? &supCost_ : nullptr);
  std::uint64_t memoryKB = 0;
  memoryKnown(memoryKB);
  const std::int32_t passedSize = passedListBits(options_.hashSize, memoryKB);
  stage.setProperty(verifier::PASSEDSIZE, &passedSize);
  stage.setProperty(verifier::SPACEOPT, &options_.reduction);
  stage.setProperty(verifier::SCALARSET_INFO, &compiler_->getScalarsetInfo());
  // Chosen automatically, lower/upper bounds only where that choice fell on them: a model that
  // needs local extrapolation (priorities, clock-guarded broadcast receivers, clock copies)
  // still gets the lower/upper stage when it has the fastest-trace clock, and that stage must
  // then keep one bound per clock, or the fastest trace it finds may be one the exact replay
  // cannot follow.
  const bool lowerUpper = options_.extrapolation != 0
                              ? options_.extrapolation == 4
                              : lowerUpperAllowed_ && extrapolationKind_ == 4;
  stage.setProperty(verifier::EXTRAPOLATE_LU, &lowerUpper);
  stage.setProperty(verifier::USE_POLYHEDRA, &options_.usePolyhedra);
  if (options_.order == 3) {
    stage.setProperty(verifier::PRIORITYFUNCTION,
                      pruningCost_.function != nullptr ? &pruningCost_ : nullptr);
  } else if (options_.order == 5) {
    static const CostFunction distance{&distanceCost};
    stage.setProperty(verifier::TARGET_ORDER, nullptr);
    stage.setProperty(verifier::PRIORITYFUNCTION, &distance);
  }
}

void ModelChecker::setModelDocument(std::string text, bool newSyntax) {
  document_ = std::move(text);
  documentNewSyntax_ = newSyntax;
}

void ModelChecker::composeScenario() {
  // The observer goes into a copy of the loaded model, compiled afresh for this run, so that
  // the loaded model, its process list and its state texts stay as uploaded and a second
  // scenario check does not find the first one's observer.
  if (document_.empty()) {
    throw Bug("A scenario check needs the model document");
  }
  const std::string scenarioName = job_->expression.getSymbol().getName();
  releaseModel();
  scenarioCopy_ = std::make_unique<VEXA::TimedAutomataSystem>();
  if (VEXA::parseXMLBuffer(document_.c_str(), scenarioCopy_.get(), documentNewSyntax_) != 0 ||
      scenarioCopy_->hasErrors()) {
    throw Bug("The loaded model no longer reads without errors");
  }
  VEXA::template_t *scenario = nullptr;
  for (VEXA::template_t &t : scenarioCopy_->getTemplates()) {
    if (!t.isTA && t.uid.getName() == scenarioName) {
      scenario = &t;
    }
  }
  if (scenario == nullptr) {
    throw Bug("The scenario of the property is not in the model");
  }
  // The reader refuses a prechart only under the type's lower-case spelling. Whatever the
  // spelling, an existential chart with a prechart has no meaning to check.
  const bool existential = scenario->isExistential();
  if (existential && scenario->hasPrechart) {
    throw UserFault(std::string("$Existential_charts_must_not_have_prechart"));
  }
  compileModel();
  admitChartLabels(*scenario);
  try {
    Composer composer(scenarioCopy_.get(), compiler_.get(), scenario, system_.get());
    composer.translate();
    scenarioOrigins_ = composer.getOrigins();
  } catch (const std::runtime_error &e) {
    // The translation reports what it cannot do with the user's chart (an instance line that
    // names no process, a message it cannot resolve): the chart is refused, the server goes on.
    throw UserFault(std::string(e.what()));
  }
  // The observer and the instrumented edges are compiled with the rest of the copy.
  system_ = SystemRef();
  compiler_ = base::ObjectRef<Compiler>();
  clearChannels();
  Transition::clearTable();
  if (!scenarioCopy_->hasErrors()) {
    VEXA::TypeChecker checker(scenarioCopy_.get(), false);
    scenarioCopy_->accept(checker);
  }
  if (scenarioCopy_->hasErrors()) {
    throw UserFault(scenarioCopy_->getErrors().front().message);
  }
  VEXA::ExpressionBuilder builder(scenarioCopy_.get());
  job_->expression = builder.makeScenarioProperty();
  // A chart whose prechart no message closes leaves the observer without the locations the
  // query compares ("lmin" or "lmax"): there is nothing to check, and no such query compiles.
  if (job_->expression[0].getIndex() < 0 || job_->expression[1].getIndex() < 0) {
    throw UserFault("$Scenario_cannot_be_checked: " + scenarioName);
  }
  // An existential chart holds when one run shows it: the observer, which starts at the chart's
  // beginning and follows every run, reaches the end of the chart in some state.
  if (existential) {
    const VEXA::expression_t end = job_->expression[1];
    job_->expression =
        VEXA::expression_t::createUnary(VEXA::EF, end, job_->expression.getPosition(),
                                        VEXA::type_t::createPrimitive(VEXA::FORMULA));
  }
}

void ModelChecker::admitChartLabels(VEXA::template_t &chart) {
  // The observer tests the chart's conditions on symbolic states, which hold no doubles: a
  // condition is read as a symbolic property's formula is (`x > 2.0` as `x > 2`), and one that
  // decides on doubles is refused rather than judged on values no search computed. A condition
  // that still reads a double (`h(d) == 1`) would be a guard over doubles, which a model is
  // refused for; so is an update of the chart that computes an integer or boolean from doubles.
  const std::string refused = "$Property_cannot_be_checked_on_this_system: a double value in ";
  const std::string name = chart.uid.getName();
  for (VEXA::condition_t &condition : chart.conditions) {
    // A call of a function that decides on doubles (`f()` returning `d > 2.0`) reads no double
    // in the condition itself, and is refused as the same formula of a property is.
    if (condition.label.empty() ||
        (!condition.label.usesDouble() && compiler_->findDoubleDecision(condition.label).empty())) {
      continue;
    }
    condition.label = symbolicStateFormula(*compiler_, condition.label);
    if (condition.label.usesDouble()) {
      throw UserFault(refused + "a condition of " + name + ": " + condition.label.toString(false));
    }
  }
  for (const VEXA::update_t &update : chart.updates) {
    if (update.label.empty() || compiler_->findDoubleDecision(update.label).empty()) {
      continue;
    }
    // A list of updates nests along its first operands: the second is looked at first.
    VEXA::expression_t part = update.label;
    while (part.getKind() == VEXA::COMMA && part.getSize() == 2) {
      part = compiler_->findDoubleDecision(part[1]).empty() ? part[0] : part[1];
    }
    throw UserFault(refused + "an update of " + name + ": " + part.toString(false));
  }
}

void ModelChecker::releaseScenarioCopy() {
  if (scenarioCopy_) {
    // The next command works on the loaded model again, compiled afresh. The job's compiled
    // expressions belong to the copy's compiler and go first.
    if (job_ != nullptr) {
      job_->releaseCompiled();
    }
    releaseModel();
  }
}

void ModelChecker::makeProgramWideTables() {
  published();
  getChannels();
  Transition::tableSize();
}

void ModelChecker::releaseModel() {
  // The compiled model goes as a whole, "#tau" with it: nothing is taken out of it first, so that
  // letting go of a checker (also in its destructor, or after a failed preparation) cannot fail.
  tauClockIndex = -1;
  reset();
  propertyCode_ = PropertyCode{};
  compiler_ = base::ObjectRef<Compiler>();
  system_ = SystemRef();
  published().system = SystemRef();
  published().depth = nullptr;
  published().distance = nullptr;
  clearChannels();
  Transition::clearTable();
  scenarioCopy_.reset();
  scenarioOrigins_ = ScenarioOrigins{};
}
