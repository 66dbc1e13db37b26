#pragma once
// Whole state spaces for the tests, tools and benchmarks of the exploration engine, explored the
// way the model checker runs a reachability search: a stage registry reset to its defaults and
// filled by the options and the model, the chain of registry stages from the transition stage to
// the passed/waiting list and the query stage, the run's settings broadcast under their keys, and
// the search loop that takes waiting states from the list until it is empty. Header only, so
// that a benchmark can use it without a library of its own.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exploration/bit_state_passed_waiting_list.h"
#include "exploration/broadcast_successor_filter.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/csp_transition_filter.h"
#include "exploration/css.h"
#include "exploration/distance_filter.h"
#include "exploration/expansion_filter.h"
#include "exploration/filter_configuration.h"
#include "exploration/observable_filter.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/sorting_filter.h"
#include "exploration/statistics.h"
#include "exploration/successor.h"
#include "exploration/symmetry_filter.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/typechecker/type_checker.h"

#include "equal_zone_list.h"
#include "model_loader.h"

namespace exploration_test {

/// `TargetDistance` explores first the states that the distance analysis places nearest to the
/// query; it needs one.
enum class SearchOrder { BreadthFirst, DepthFirst, RandomDepthFirst, TargetDistance };

/// The extrapolation choices, numbered as the option is.
enum class Extrapolation { Automatic = 0, None = 1, Difference = 2, Local = 3, LowerUpper = 4 };

/// Exact zones, or the representations that approximate the passed states: under keeps one bit
/// of a hash table per passed zone (and may miss states), over one convex hull per discrete part
/// (and may take in states that are not reachable).
enum class Approximation { None, Under, Over };

struct ExploreOptions {
  SearchOrder order = SearchOrder::BreadthFirst;
  /// Seeds `lrand48`, whose numbers the random depth-first order draws.
  long seed = 0;
  /// The compact representation (compressed integers, minimal-graph zones) instead of DBMs.
  bool compact = false;
  Extrapolation extrapolation = Extrapolation::Automatic;
  /// 0 keeps every explored state; 1 drops committed ones off loops; 2 every state off loops;
  /// 3 every state.
  std::int32_t reduction = 1;
  /// A state formula; the search counts the new states that satisfy it. Empty: every new state.
  std::string query;
  /// False: a list that refuses only equal zones.
  bool inclusion = true;
  /// Explored states after which the search stops; 0 for no limit.
  std::uint64_t maxStates = 0;
  /// Symmetry reduction when the model declares a scalarset and no code counts through one,
  /// unless KARVEL_DISABLE_SYMMETRY is set.
  bool symmetry = true;
  /// Builds the expansion stage, so that `rerun` can check the kept list again.
  bool reuse = false;
  /// Both approximations store their zones as DBMs, whatever `compact` says.
  Approximation approximation = Approximation::None;
  /// Hash bits of the under-approximation's table (2^bits bits), held to [5, 32] by the list.
  std::int32_t hashBits = 27;
  /// The sweep-line lists for a model with progress measures; by default, as the model checker
  /// does, unless KARVEL_DISABLE_SWEEPLINE is set.
  bool sweepLine = std::getenv("KARVEL_DISABLE_SWEEPLINE") == nullptr;
  /// A list of one's own in place of the model checker's choice (benchmarks that watch a list at
  /// work); null for that choice.
  FilterConfiguration::Factory list = nullptr;
};

/// A model the explorer cannot explore with this build, or a query that does not check: the
/// message says why.
class ExploreRefusal : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ExploreResult {
  std::uint64_t explored = 0;   ///< states handed out by the list
  std::int32_t stored = 0;      ///< passed and waiting states at the end
  std::uint64_t satisfying = 0; ///< new states that reached the end of the chain
  bool limited = false;         ///< stopped by `maxStates`
  bool reached = false;         ///< a new state satisfied the query
  std::uint64_t beforeGoal = 0; ///< states explored when the first one did
  std::uint32_t peakStored = 0; ///< most entries the store held at once
};

/// Refuses, as the model checker does, a model whose clocks a symbolic search cannot follow.
inline void refuseUnsupported(System &system) {
  if (system.isNotSymbolic()) {
    throw ExploreRefusal("$Property_cannot_be_checked_on_this_system");
  }
  if (system.hasClockGuardsOnUrgentEdges()) {
    throw ExploreRefusal("$Clock_guards_are_not_allowed_on_urgent_edges");
  }
}

/// States the system's pool handed out and did not get back: 0 once a search has returned all.
inline std::int64_t statesInUse(const System &system) {
  return static_cast<std::int64_t>(system.statesHandedOut()) -
         static_cast<std::int64_t>(system.statesReturned());
}

/// The stages a pipeline took from its registry, owned here in the order they were fetched. The
/// settings go to every stage before `prepare`, and `finish` ends their use, as the model checker
/// drives them around a run.
class StageSet {
public:
  /// The registry's stage of that name, kept here, or null without one.
  template <typename T> T *fetch(FilterConfiguration &registry, const char *name) {
    std::unique_ptr<T> stage = registry.getFilterAs<T>(name);
    T *raw = stage.get();
    if (stage) {
      stages_.push_back(std::move(stage));
    }
    return raw;
  }
  void setProperty(const char *key, const void *value) {
    for (auto &stage : stages_) {
      stage->setProperty(key, value);
    }
  }
  void prepare() {
    for (auto &stage : stages_) {
      stage->prepare();
    }
  }
  void finish() {
    for (auto &stage : stages_) {
      stage->finish();
    }
  }

private:
  std::vector<std::unique_ptr<pipeline::Connectable>> stages_;
};

/// Difference extrapolation for models with difference constraints (in the model or among the
/// query's bounds), unless another is asked for; otherwise the one asked for, or lower/upper
/// unless priorities, guarded broadcast receivers or clock copies call for the local one.
inline Extrapolation chooseExtrapolation(System &system, Extrapolation asked,
                                         const ExtrapolationInfo &queryBounds) {
  ExtrapolationInfo all = queryBounds;
  if (!system.isNotSymbolic() && !system.hasDoublesInInvariantsOrRates()) {
    system.accept(all);
  }
  if (!all.getDifferenceConstraints().empty()) {
    return asked == Extrapolation::Automatic ? Extrapolation::Difference : asked;
  }
  if (asked != Extrapolation::Automatic) {
    return asked;
  }
  if (system.hasPriorities() || system.hasGuardedBroadcastReceivers() || system.hasClockCopies()) {
    return Extrapolation::Local;
  }
  return Extrapolation::LowerUpper;
}

/// Points "extrapolation-filter" at the stage of the chosen extrapolation (erases it for none).
inline void registerExtrapolation(FilterConfiguration &registry, Extrapolation chosen) {
  switch (chosen) {
  case Extrapolation::None:
    registry.erase(stagenames::EXTRAPOLATION_FILTER);
    break;
  case Extrapolation::Difference:
    registry.alias(stagenames::EXTRAPOLATION_FILTER, stagenames::DIFFERENCE_EXTRAPOLATION_FILTER);
    break;
  case Extrapolation::Local:
    registry.alias(stagenames::EXTRAPOLATION_FILTER, stagenames::LOCAL_EXTRAPOLATION_FILTER);
    break;
  default:
    registry.alias(stagenames::EXTRAPOLATION_FILTER, stagenames::LU_LOCAL_EXTRAPOLATION_FILTER);
    break;
  }
}

namespace explorerdetail {

/// The state order that the registry's list factory sends, set from the options of the explorer
/// being built (the registry takes plain functions).
inline int gStateOrder = 0;
inline bool gInclusion = true;
/// 0 DBM, 1 compact, 2 under-approximation, 3 over-approximation.
inline int gRepresentation = 0;
/// The model has progress measures and the sweep line is wanted.
inline bool gSweepLine = false;
inline FilterConfiguration::Factory gOwnList = nullptr;

/// The model checker's choice of list: by representation, the sweep-line variant when the model
/// has progress measures (the bit-state list has none).
inline FilterConfiguration::Factory listFactory(int representation, bool sweepLine) {
  switch (representation) {
  case 2:
    return createCSSBitStateHashingPassedWaitingList;
  case 3:
    return sweepLine ? createCHSweepLinePassedWaitingList : createCHPassedWaitingList;
  default:
    return sweepLine ? createCSSSweepLinePassedWaitingList : createCSSPassedWaitingList;
  }
}

/// "#dist" of the system of the target-distance explorer built last; the priority of its list.
inline Variable *gDistanceVariable = nullptr;
inline std::int32_t distanceCost(const SymbolicState *state) {
  // Reading a variable leaves the state as it is.
  return gDistanceVariable->getValue(const_cast<SymbolicState *>(state));
}

/// KARVEL_DISABLE_SYMMETRY, read once at start-up by presence, as the model checker reads it.
inline const bool gSymmetryDisabled = std::getenv("KARVEL_DISABLE_SYMMETRY") != nullptr;

inline std::unique_ptr<pipeline::Connectable> createList(FilterConfiguration &registry,
                                                         const char *name) {
  FilterConfiguration::Factory factory = listFactory(gRepresentation, gSweepLine);
  if (gOwnList != nullptr) {
    factory = gOwnList;
  } else if (!gInclusion) {
    factory = createEqualZoneList;
  }
  std::unique_ptr<pipeline::Connectable> list = factory(registry, name);
  list->setProperty(verifier::STATE_ORDER, &gStateOrder);
  return list;
}

/// Keeps the queries of the parsed property text instead of filing them with the model.
class QueryBuilder : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

/// The end of the chain: counts the states that reach it and gives them back.
class CountingSink : public pipeline::Sink<Successor> {
public:
  bool put(Successor *item) override {
    if (item != nullptr) {
      ++count;
      item->state->recycle();
    }
    return true;
  }
  std::uint64_t count = 0;
};

/// Shows every state that reaches the query stage to `watch` (when set) and passes it on.
class QueryTap : public pipeline::AbstractFilter<Successor, Successor> {
public:
  bool put(Successor *item) override {
    if (item != nullptr && watch) {
      watch(*item->state);
    }
    return next->put(item);
  }
  std::function<void(SymbolicState &)> watch;
};

} // namespace explorerdetail

/// One configured pipeline over a loaded model. Construction does what the model checker does
/// before a run (registry, stages, settings, `prepare`); `run` is one search from the initial
/// state, and after `clear` the next `run` starts from an empty list.
class Explorer {
public:
  /// Throws `ExploreRefusal` for a model or query it cannot explore, `CompileError` for a query
  /// that does not compile, and what the stages' `prepare` throws.
  Explorer(LoadedModel &model, const ExploreOptions &options) : model_(model), options_(options) {
    System &system = *model.system;
    refuseUnsupported(system);
    addDistanceVariable(system);
    compileQuery();
    configureRegistry(system);
    buildChain();
    configure(system);
    stages_.prepare();
  }
  ~Explorer() { stages_.finish(); }
  Explorer(const Explorer &) = delete;
  Explorer &operator=(const Explorer &) = delete;

  /// Explores from the initial state until the list is empty or `maxStates` states were
  /// explored; `visit` sees each explored state before its successors are computed. Evaluation
  /// errors of the model's code propagate (`CannotEvaluateExpression`), with every state back in
  /// the pool.
  template <typename Visit> ExploreResult run(Visit &&visit) {
    System &system = *model_.system;
    ExploreResult result;
    sink_.count = 0;
    SymbolicState *initial = system.getInitialState(nullptr);
    initial->setLoopMark(1);
    Successor start;
    start.state = initial;
    delay_->put(&start);
    noteGoal(result);
    // The store grows only while successors are put, so its peak follows a put.
    result.peakStored = store_->size();
    SymbolicStateReference *reference = nullptr;
    while (true) {
      if (options_.maxStates != 0 && result.explored == options_.maxStates) {
        result.limited = list_->size() > 0;
        break;
      }
      if (!list_->get(reference)) {
        break;
      }
      SymbolicState *state = system.newSymbolicState();
      try {
        reference->getState(state);
        reference->release(state->getLoopMark() == 0);
        ++result.explored;
        visit(*state);
      } catch (...) {
        state->recycle();
        throw;
      }
      head_->put(state);
      noteGoal(result);
      result.peakStored = std::max(result.peakStored, store_->size());
    }
    result.stored = list_->totalSize();
    result.satisfying = sink_.count;
    return result;
  }
  ExploreResult run() {
    return run([](const SymbolicState &) {});
  }

  /// Checks the kept list again, as a reused reachability check does: every state it stored
  /// (passed or waiting) goes through the expansion stage, which regenerates the states behind
  /// it that the reduction dropped and hands them and the stored state to the query stage; then
  /// the search from the initial state goes on over the kept list. `satisfying` counts the
  /// states of both parts that passed the query stage. Needs the option `reuse`.
  ExploreResult rerun() {
    if (expansion_ == nullptr) {
      throw ExploreRefusal("the explorer was built without the expansion stage");
    }
    System &system = *model_.system;
    sink_.count = 0;
    if (std::unique_ptr<pipeline::Source<SymbolicStateReference *>> stored = list_->enumerate()) {
      SymbolicStateReference *reference = nullptr;
      while (stored->get(reference)) {
        SymbolicState *state = system.newSymbolicState();
        try {
          reference->getState(state);
          reference->release(false);
        } catch (...) {
          state->recycle();
          throw;
        }
        expansion_->put(state);
      }
    }
    const std::uint64_t expanded = sink_.count;
    ExploreResult result = run();
    result.satisfying += expanded;
    if (expanded > 0 && !options_.query.empty()) {
      result.reached = true;
      result.beforeGoal = 0;
    }
    return result;
  }

  /// `watch` sees every state that reaches the query stage from then on (the list's new states
  /// and what the expansion stage hands on). Needs the option `reuse`.
  void watchQueryStage(std::function<void(SymbolicState &)> watch) {
    if (!tap_) {
      throw ExploreRefusal("the explorer was built without the expansion stage");
    }
    tap_->watch = std::move(watch);
  }

  /// Empties the list (and the store behind it) for the next search.
  void clear() { list_->clear(); }

  PassedWaitingList &list() { return *list_; }
  CSS &store() { return *store_; }
  /// The extrapolation the run chose (never `Automatic`).
  Extrapolation extrapolation() const { return chosen_; }

private:
  /// The query stage sees each new state as the list takes it in, so the first one satisfying
  /// the query is counted against the states explored so far, the last of which produced it.
  void noteGoal(ExploreResult &result) const {
    if (!result.reached && sink_.count > 0 && !options_.query.empty()) {
      result.reached = true;
      result.beforeGoal = result.explored;
    }
  }

  /// The target order's "#dist", added before the search makes its first state. States pooled
  /// by an earlier search lack its slot, so they go.
  void addDistanceVariable(System &system) {
    if (options_.order != SearchOrder::TargetDistance) {
      return;
    }
    if (options_.query.empty()) {
      throw ExploreRefusal("the target order needs a query");
    }
    if (system.findVariable("#dist") == nullptr) {
      system.addDistanceVariable();
      system.clearStatePool();
    }
    explorerdetail::gDistanceVariable = system.findVariable("#dist");
  }

  void compileQuery() {
    if (options_.query.empty()) {
      return;
    }
    VEXA::TimedAutomataSystem &parsed = *model_.parsed;
    const std::size_t errors = parsed.getErrors().size();
    explorerdetail::QueryBuilder builder(&parsed);
    const std::string text = "E<> " + options_.query;
    VEXA::parsePropertyBuffer(text.c_str(), &builder);
    if (builder.queries.empty() || parsed.getErrors().size() != errors) {
      throw ExploreRefusal(queryError("the query does not parse", errors));
    }
    VEXA::expression_t property = builder.queries.back();
    VEXA::TypeChecker checker(&parsed);
    checker.checkProperty(property);
    if (parsed.getErrors().size() != errors) {
      throw ExploreRefusal(queryError("the query does not check", errors));
    }
    if (mentions(property[0], VEXA::DEADLOCK)) {
      throw ExploreRefusal("a query with deadlock needs the model checker's deadlock predicate");
    }
    query_ = model_.compiler->createStateFormula(property[0]);
    // Only the query's own bounds: the extrapolation stages add the model's themselves.
    query_->accept(queryBounds_);
  }

  static bool mentions(const VEXA::expression_t &e, VEXA::kind_t kind) {
    if (e.empty()) {
      return false;
    }
    if (e.getKind() == kind) {
      return true;
    }
    for (std::uint32_t i = 0; i < e.getSize(); ++i) {
      if (mentions(e[i], kind)) {
        return true;
      }
    }
    return false;
  }

  std::string queryError(const std::string &what, std::size_t errors) const {
    const auto &list = model_.parsed->getErrors();
    return errors < list.size() ? what + ": " + list[errors].message : what;
  }

  /// The registry as the model checker resets and fills it for a reachability search.
  void configureRegistry(System &system) {
    explorerdetail::gStateOrder = options_.order == SearchOrder::BreadthFirst     ? 0
                                  : options_.order == SearchOrder::TargetDistance ? 2
                                                                                  : 1;
    explorerdetail::gInclusion = options_.inclusion;
    configureList(system);
    registry_ = FilterConfiguration();
    if (options_.order == SearchOrder::RandomDepthFirst) {
      registry_.replace(stagenames::SORTING_FILTER, createRandomSortingFilter);
    }
    if (system.hasPriorities()) {
      registry_.alias(stagenames::COPY_FILTER, stagenames::PRIORITY_FILTER);
    }
    if (system.hasGuardedBroadcastReceivers()) {
      registry_.replace(stagenames::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
    }
    if (system.getSyncMode() == 2) {
      registry_.replace(stagenames::TRANSITION_FILTER, createCSPTransitionFilter);
    }
    if (options_.symmetry && model_.compiler && model_.compiler->hasScalarsets() &&
        !model_.compiler->ordersScalarsetValues() && !explorerdetail::gSymmetryDisabled) {
      registry_.replace(stagenames::SYMMETRY_FILTER, createSymmetryFilter);
    }
    chosen_ = chooseExtrapolation(system, options_.extrapolation, queryBounds_);
    registerExtrapolation(registry_, chosen_);
    registry_.alias(stagenames::VORN_EXTRAPOLATION_FILTER, stagenames::EXTRAPOLATION_FILTER);
    registry_.replace(stagenames::PASSED_WAITING_LIST, explorerdetail::createList);
  }

  /// Which list the registry's factory makes.
  void configureList(System &system) {
    if (!options_.inclusion && options_.approximation != Approximation::None) {
      throw ExploreRefusal("the list that refuses only equal zones compares exact zones");
    }
    switch (options_.approximation) {
    case Approximation::Under:
      explorerdetail::gRepresentation = 2;
      break;
    case Approximation::Over:
      explorerdetail::gRepresentation = 3;
      break;
    default:
      explorerdetail::gRepresentation = options_.compact ? 1 : 0;
      break;
    }
    explorerdetail::gSweepLine = options_.sweepLine && !system.getProgressMeasures().empty();
    explorerdetail::gOwnList = options_.list;
  }

  template <typename T> T *fetch(const char *name) { return stages_.fetch<T>(registry_, name); }

  /// transition -> [copy] -> successor -> [distance] -> [sorting] -> delay -> canonise ->
  /// [symmetry] -> [extrapolation] -> list -> [tap] -> query -> counting sink, with an observable
  /// head when successors are sorted; with reuse the expansion stage feeds the tap too.
  void buildChain() {
    using StateToSuccessor = pipeline::Filter<SymbolicState, Successor>;
    using SuccessorStage = pipeline::Filter<Successor, Successor>;
    auto *transition = fetch<StateToSuccessor>(stagenames::TRANSITION_FILTER);
    auto *copy = fetch<SuccessorStage>(stagenames::COPY_FILTER);
    if (model_.system->hasPriorities() && copy == nullptr) {
      throw ExploreRefusal("the model declares priorities, and this build has no priority stage");
    }
    auto *successor = fetch<SuccessorStage>(stagenames::SUCCESSOR_FILTER);
    auto *distance = options_.order == SearchOrder::TargetDistance
                         ? fetch<SuccessorStage>(stagenames::DISTANCE_FILTER)
                         : nullptr;
    auto *sorting = fetch<SortingFilter>(stagenames::SORTING_FILTER);
    delay_ = fetch<SuccessorStage>(stagenames::DELAY_FILTER);
    auto *canonize = fetch<SuccessorStage>(stagenames::CANONIZE_FILTER);
    auto *symmetry = fetch<SuccessorStage>(stagenames::SYMMETRY_FILTER);
    auto *extrapolation = fetch<SuccessorStage>(stagenames::EXTRAPOLATION_FILTER);
    list_ = fetch<PassedWaitingList>(stagenames::PASSED_WAITING_LIST);
    auto *query = fetch<SuccessorStage>(stagenames::QUERY_FILTER);
    if (options_.reuse) {
      expansion_ = fetch<ExpansionFilter>(stagenames::EXPANSION_FILTER);
      tap_ = std::make_unique<explorerdetail::QueryTap>();
    }
    if (transition == nullptr || successor == nullptr || delay_ == nullptr || list_ == nullptr) {
      throw ExploreRefusal("the registry lacks a stage of the search");
    }

    head_ = transition;
    if (sorting != nullptr) {
      observable_ = std::make_unique<pipeline::ObservableFilter<SymbolicState>>(sorting);
      observable_->connect(transition);
      head_ = observable_.get();
    }
    std::vector<pipeline::Generator<Successor> *> generators;
    auto chain = [&](auto *stage) {
      if (stage == nullptr) {
        return;
      }
      if (!generators.empty()) {
        generators.back()->connect(stage);
      }
      generators.push_back(stage);
    };
    transition->connect(copy != nullptr ? static_cast<pipeline::Sink<Successor> *>(copy)
                                        : successor);
    if (copy != nullptr) {
      copy->connect(successor);
    }
    chain(successor);
    chain(distance);
    chain(static_cast<SuccessorStage *>(sorting));
    chain(delay_);
    chain(canonize);
    chain(symmetry);
    chain(extrapolation);
    chain(static_cast<PassedWaitingList *>(list_));
    chain(tap_.get());
    chain(query);
    generators.back()->connect(&sink_);
    if (expansion_ != nullptr) {
      expansion_->connect(tap_.get());
    }
  }

  /// The run's settings, as the model checker sends them to a reachability pipeline.
  void configure(System &system) {
    base::ObjectRef<CSS> store(
        new CSS(&system, options_.compact && options_.approximation == Approximation::None));
    store_ = store.get();
    const bool reduce = options_.compact;
    const bool reuse = options_.reuse;
    const bool silent = true;
    const bool reuseKeys = options_.order == SearchOrder::BreadthFirst;
    const int passedSize = options_.hashBits;
    const bool lowerUpper = options_.extrapolation == Extrapolation::Automatic ||
                            options_.extrapolation == Extrapolation::LowerUpper;
    const bool polyhedra = false;
    collector_ = new DefaultStatisticsCollector();
    const std::pair<const char *, const void *> settings[] = {
        {verifier::REDUCE, &reduce},
        {verifier::COLOR_STATE_SET, store.get()},
        {verifier::REUSE, &reuse},
        {verifier::SYSTEM, &system},
        {verifier::TRACESTORE, nullptr},
        {verifier::EXPRESSION_INFO, &queryBounds_},
        {verifier::SILENT, &silent},
        {verifier::REUSE_KEYS, &reuseKeys},
        {verifier::PRUNING, nullptr},
        {verifier::INFCOST, nullptr},
        {verifier::SUPCOST, nullptr},
        {verifier::PASSEDSIZE, &passedSize},
        {verifier::SPACEOPT, &options_.reduction},
        {verifier::SCALARSET_INFO, &model_.compiler->getScalarsetInfo()},
        {verifier::EXTRAPOLATE_LU, &lowerUpper},
        {verifier::USE_POLYHEDRA, &polyhedra},
        {verifier::STATISTICS, collector_.get()},
        {verifier::EXPRESSION, query_.get()},
    };
    for (const auto &[key, value] : settings) {
      stages_.setProperty(key, value);
    }
    if (options_.order == SearchOrder::TargetDistance) {
      static const CostFunction distance{explorerdetail::distanceCost};
      stages_.setProperty(verifier::TARGET_ORDER, nullptr);
      stages_.setProperty(verifier::PRIORITYFUNCTION, &distance);
    }
  }

  LoadedModel &model_;
  ExploreOptions options_;
  ExpressionRef query_;
  ExtrapolationInfo queryBounds_;
  Extrapolation chosen_ = Extrapolation::Automatic;
  FilterConfiguration registry_;
  base::ObjectRef<DefaultStatisticsCollector> collector_;
  explorerdetail::CountingSink sink_;
  StageSet stages_;
  std::unique_ptr<pipeline::ObservableFilter<SymbolicState>> observable_;
  pipeline::Sink<SymbolicState> *head_ = nullptr;
  pipeline::Filter<Successor, Successor> *delay_ = nullptr;
  PassedWaitingList *list_ = nullptr;
  CSS *store_ = nullptr;
  ExpansionFilter *expansion_ = nullptr;
  std::unique_ptr<explorerdetail::QueryTap> tap_;
};

} // namespace exploration_test
