#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/object.h"
#include "checker/options.h"
#include "checker/reachability_filter.h"
#include "checker/statistical_checkers.h"
#include "compiler/program.h"
#include "compiler/scenario_origins.h"
#include "exploration/filter_configuration.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "vexa/expression.h"
#include "vexa/position.h"

namespace VEXA {
class TimedAutomataSystem;
struct template_t;
}
class AbstractJob;
class ConcreteState;
class Compiler;
class PropertyBuilder;
class ScalarsetInfo;
class TraceStore;

/// The outcome of one check set-up: whether the search reached its goal (or the statistical
/// verdict was true), and the trace indices of the reached state or of the start of a cycle
/// (`first`) and of the state closing the cycle (`second`); -1 for none. `unconfirmed`: the goal
/// was found only in an over-approximation whose traces the search could not decide, so the
/// answer is the over-approximation's.
struct CheckResult {
  bool found = false;
  std::int32_t first = -1;
  std::int32_t second = -1;
  bool unconfirmed = false;
};

/// The number of the extra clock "#tau" that fastest traces add, -1 when absent. Program-wide:
/// the state texts, the system description and the extrapolation leave that clock out, so it is
/// the very variable they read.
inline std::int32_t &tauClockIndex = hiddenClock;

/// Switches of the driver, read once at start-up by presence: `KARVEL_DISABLE_SWEEPLINE` and
/// `KARVEL_DISABLE_SYMMETRY`. Tests may change them between runs.
struct DriverSwitches {
  bool sweepLineDisabled;
  bool symmetryDisabled;
};
DriverSwitches &driverSwitches();

/// Whether the symmetry stage may use `info` on `system`: every scalarset has one element per
/// value, the k-th lists of all elements have the same lengths, and no process, variable or
/// clock belongs to two elements of one scalarset. Only then does exchanging two elements rename
/// the model onto itself; otherwise (a template with two parameters of one scalarset, an array
/// indexed twice by it) the reduction could merge states that are not symmetric.
bool isTrueRenaming(const ScalarsetInfo &info, const System &system);

/// The hash-bit count sent as "verifier:PASSEDSIZE" for the option `hashSize`: the bit table of
/// 2^bits bits, counted in 64 bits, must take at most half of `memoryKB` (the machine's memory;
/// 0 when unknown, which caps nothing). Never below 5, never above the option.
std::int32_t passedListBits(std::int32_t hashSize, std::uint64_t memoryKB);

/// The state formula `e` as a symbolic check evaluates it, with whole-number double bounds of its
/// clock comparisons written as integers (`x > 2.0` is `x > 2`). Symbolic states hold no doubles
/// and zones integer bounds only, so a formula that compares doubles, or a clock with any other
/// double, is refused with a UserFault that names the comparison. `compiler` compiled the model.
VEXA::expression_t symbolicStateFormula(Compiler &compiler, const VEXA::expression_t &e);

/// The verifier of one loaded model. The server builds it over its parsed model with a copy of
/// the option record and hands it one job at a time: the checker compiles the model, keeps the
/// stage registry, the clock bounds of the property, an optional trace store and the
/// reachability pipeline (kept between two reachability checks when nothing relevant changed),
/// runs the check that the property type selects and turns its outcome into the job's status
/// and a short result text.
///
/// Program-wide state (the published options and System of the list factories, "#tau",
/// "#depth", "#dist", the global state measure, the channel and transition tables) belongs to
/// the checker that prepared last: at most one checker prepares or runs at a time.
/// Single-threaded.
class ModelChecker : public base::Object {
public:
  /// A checker over `model` (borrowed; it must outlive the checker) with a copy of `options`.
  /// Compiles nothing yet: `initialise` does.
  ModelChecker(VEXA::TimedAutomataSystem *model, const Options &options);
  /// Makes the program-wide tables that a model checker empties when it goes (published options
  /// and System, channels, transitions). An object of static lifetime that will own model
  /// checkers calls this in its constructor: the tables, made first, are destroyed after it.
  static void makeProgramWideTables();
  ModelChecker(const ModelChecker &) = delete;
  ModelChecker &operator=(const ModelChecker &) = delete;
  /// Releases the compiled model, then the trace store.
  ~ModelChecker() override;

  /// The first preparation, right after construction: compiles the model and builds the
  /// reachability pipeline. Compile and evaluation errors become errors of the model with their
  /// ranges; the caller finds them there. Other exceptions propagate.
  void initialise();
  /// Why the compiled model cannot be explored over zones, by symbolic checks and symbolic
  /// simulation alike: a model the compiler marked as not symbolic (with the first place that
  /// made it so), or one with clock guards on urgent edges. Empty when it can, or when nothing
  /// is compiled yet.
  std::string symbolicRefusal() const;
  /// Clears the feedback, compiles the job's property, collects its clock bounds and runs it.
  void check(AbstractJob *job);
  /// The run of one job whose property bounds are known: model checks, preparation, the
  /// exactness rule, the check, traces, status and feedback. Compile and evaluation errors
  /// during the run become model errors with status 6; other exceptions propagate with the
  /// status left at 1. User faults ("$Property_cannot_be_checked_on_this_system", ...) are
  /// `UserFault`.
  void run(const ExtrapolationInfo &bounds, AbstractJob *job);

  /// After the check of `job` (the last one run) ran out of memory once its shortest-trace
  /// search had a goal (`AbstractJob::keptGoalTrace`): drops the reachability pipeline with the
  /// states it stored, gives pooled states and zones back to the heap, and gives the job that
  /// goal's trace. False, with nothing changed, when the job has no such goal (or its fallback
  /// was taken already). `std::bad_alloc` when even that trace cannot be made.
  bool fallBackOnKeptGoal(AbstractJob &job);
  /// Drops the bound array, the reachability pipeline, the "#tau" clock and the state measure.
  virtual void reset();
  /// Resets the registry to its defaults and registers the stages that depend on the options,
  /// the model and the extrapolation kind `extrapolation` (1 none, 2 difference, 3 local,
  /// 4 lower/upper).
  virtual void configureFilters(std::int32_t extrapolation);
  /// Makes the pipeline ready for the current job (or for none): keeps the reachability
  /// pipeline when two reachability checks follow with nothing relevant changed, else compiles
  /// when needed, adds the clocks and variables of the search order and trace criterion,
  /// chooses the cost functions and the extrapolation, fills the registry, makes the trace
  /// store and the reachability pipeline. Any exception releases the compiled model first.
  virtual void prepare(const ExtrapolationInfo &bounds, bool lowerUpperAllowed);
  /// Runs the set-up that the job's property type selects. `Bug` for a type without one.
  virtual CheckResult runCheck();
  /// A copy of the result text of the last check; empty when that check ended before its run
  /// or its property type writes none.
  virtual std::string getFeedback() const { return feedback_; }
  /// A new property builder over the model.
  virtual base::ObjectRef<PropertyBuilder> createPropertyBuilder();
  /// Turns the job's property into its ordered list of compiled expressions (the checkers read
  /// it by position), with the job's bounds and run counts and, for sup and inf, the bound
  /// array. The list is cleared first, so the last call counts. Faults of the user ("$Invalid_
  /// bound_value", "$Invalid_run_value", a clock compared with a non-integer in a symbolic
  /// property) are `UserFault`; the compiler's `CompileError` and `CannotEvaluateExpression`
  /// propagate. Compiles the model first when it is not compiled.
  virtual void compileProperty(AbstractJob *job);
  /// The value broadcast as "verifier:SMCSTRATEGY"; null here.
  virtual void *getStrategy() { return nullptr; }
  /// Null here; nothing uses it.
  virtual void *getExtension() { return nullptr; }

  /// Sends the base keys of a run to `stage`, with a new state store over the System.
  void configure(pipeline::Connectable &stage);
  /// The state a symbolic search of `job` starts from, from the System's pool (the caller gives
  /// it back): the model's initial state, or, when the job carries a start state, that whole
  /// state (locations, variables and zone); in the copy of a scenario check, that state carried
  /// into the copy with the observer at its start. The trace of such a check replays from the
  /// same state. `UserFault` when the start state does not belong to the compiled model; `Bug`
  /// when no model is compiled (after a scenario run that left no trace).
  SymbolicState *initialSearchState(const AbstractJob &job);
  /// Drops the compiled model (and a scenario copy with it) and empties the program-wide
  /// channel and transition tables, so that the next preparation compiles afresh. A scenario
  /// run ends with this, after the job has let go of what it compiled.
  void releaseModel();

  /// Scenario checks translate a copy of the loaded model, never the model itself: the checker
  /// reads the copy from this document (the XML text of the model and its label syntax), so the
  /// server sets it with the model. A scenario check without a document is a `Bug`. The copy
  /// and its compiled form live for the one run. Its trace is told in the loaded model's terms
  /// (the observer and the steps that only inform it left out) and the loaded model is compiled
  /// again, so that the trace replays as a run of the model the front end knows.
  void setModelDocument(std::string text, bool newSyntax);

  SystemRef getSystem() const { return system_; }
  FilterConfiguration &getFilterConfiguration() { return configuration_; }
  VEXA::TimedAutomataSystem *getTimedAutomataSystem() const { return model_; }
  const Options &getOptions() const { return options_; }
  AbstractJob *getJob() const { return job_; }
  Compiler *getCompiler() const { return compiler_.get(); }
  TraceStore *getTraceStore() const { return traceStore_.get(); }
  /// The reachability pipeline, owned by the checker; null before the first preparation.
  pipeline::Filter<Successor, Successor> *getReachabilityPipeline() const {
    return reachabilityPipeline_.get();
  }
  /// The stage a check is feeding; null outside a check.
  pipeline::Connectable *getActiveStage() const { return activeStage_; }
  /// Sets the stage a check feeds; set-ups use `ActiveStageScope` rather than this.
  void setActiveStage(pipeline::Connectable *stage) { activeStage_ = stage; }
  const ExtrapolationInfo &getExtrapolationBounds() const { return extrapolationBounds_; }
  bool hasDifferenceConstraints() const { return hasDifferenceConstraints_; }
  bool hasClockAssignments() const { return hasClockAssignments_; }
  bool isLowerUpperAllowed() const { return lowerUpperAllowed_; }
  std::int32_t getPreviousType() const { return previousType_; }
  /// Whether the last preparation kept the reachability pipeline of the check before.
  bool reusedPipeline() const { return reusedPipeline_; }
  /// The extrapolation kind the last full preparation chose (0 before the first).
  std::int32_t getExtrapolationKind() const { return extrapolationKind_; }
  /// The bound array of sup and inf queries, one entry per listed expression; filled by the
  /// property compilation, updated by the search ("verifier:SUP_FEEDBACK").
  std::vector<BoundEntry> &getBoundArray() { return boundArray_; }
  /// The cost functions the last preparation chose (null for none).
  const CostFunction &getInfCost() const { return infCost_; }
  const CostFunction &getSupCost() const { return supCost_; }
  const CostFunction &getPruningCost() const { return pruningCost_; }

  /// Holds `activeStage` for the span of one check and clears it on the way out, also when an
  /// exception leaves.
  class ActiveStageScope {
  public:
    ActiveStageScope(ModelChecker &checker, pipeline::Connectable *stage) : checker_(checker) {
      checker_.activeStage_ = stage;
    }
    ~ActiveStageScope() { checker_.activeStage_ = nullptr; }
    ActiveStageScope(const ActiveStageScope &) = delete;
    ActiveStageScope &operator=(const ActiveStageScope &) = delete;

  private:
    ModelChecker &checker_;
  };

  /// Calls `finish` on a prepared stage when the scope ends, also when an exception leaves, so
  /// that a failed search never leaves a stage half-run.
  class FinishScope {
  public:
    explicit FinishScope(pipeline::Connectable &stage) : stage_(stage) {}
    ~FinishScope() noexcept(false) {
      if (std::uncaught_exceptions() > exceptions_) {
        try {
          stage_.finish();
        } catch (...) {
          // The first failure is the one the caller sees.
        }
      } else {
        stage_.finish();
      }
    }
    FinishScope(const FinishScope &) = delete;
    FinishScope &operator=(const FinishScope &) = delete;

  private:
    pipeline::Connectable &stage_;
    int exceptions_ = std::uncaught_exceptions();
  };

protected:
  /// The result text; set-ups of statistical checks write into it.
  std::string &feedback() { return feedback_; }
  /// The run bound of a statistical query from the property's sub-expressions `kindPosition`
  /// (0 steps, another integer constant model time, else a clock whose integer form is
  /// appended to the job's list) and `valuePosition` (evaluated as a constant). `UserFault`
  /// "$Invalid_bound_value" for a time bound below 1 or a step bound below 0.
  void compileBound(AbstractJob *job, std::uint32_t kindPosition, std::uint32_t valuePosition);
  /// Prepares and runs the job's check once more over plain zones, the options otherwise as
  /// they are, and gives them back afterwards; the next check prepares afresh.
  CheckResult runExactly(const ExtrapolationInfo &bounds, bool lowerUpperAllowed);
  /// Writes the status of a finished run and the feedback line of its property type.
  void conclude(const CheckResult &result, bool approximate, bool underApproximation);

private:
  void prepareFully(const ExtrapolationInfo &bounds, bool lowerUpperAllowed, std::int32_t type);
  bool reusable(const ExtrapolationInfo &bounds, bool lowerUpperAllowed, std::int32_t type);
  /// Whether evaluating the property on some state could fail (see `mayFailWhenEvaluated`).
  bool propertyMayFail(const VEXA::expression_t &property);
  /// Every check, and the exact second run of one, starts from the declared values of the
  /// model's meta variables and with no stopped clock seen, whatever commands came before.
  void startFromDeclaredValues();
  /// The order the run's lists search in: the option's, except that a search for a shortest or
  /// a fastest trace, and a sup or inf query over a clock, go breadth-first (see the source).
  std::int32_t searchOrder() const;
  void compileModel();
  void composeScenario();
  /// Reads the conditions of `chart` as symbolic formulas (see symbolicStateFormula), in place,
  /// and refuses a chart whose condition or update decides on doubles. Needs the loaded model
  /// compiled; the chart belongs to the scenario copy.
  void admitChartLabels(VEXA::template_t &chart);
  void releaseScenarioCopy();
  /// At the end of a scenario run: turns the job's traces over the copy into traces over the
  /// loaded model, which it compiles again as a new checker would (see the source), and carries
  /// the job's start state into that compilation.
  void carryScenarioTrace();
  /// For each process of the scenario copy being checked, the number of the loaded model's
  /// process it is; -1 for the observer.
  std::vector<std::int32_t> scenarioProcessOrigins() const;
  void appendSupInfFeedback(bool sup);
  // The set-ups of the symbolic checks: each drives one stage through one run.
  CheckResult reachabilitySetup(bool supInf);
  CheckResult livenessSetup();
  CheckResult leadsToSetup();
  // The set-ups of the statistical checks: each runs one checker of the installed factories.
  CheckResult probabilitySetup();
  CheckResult expectedValueSetup();
  CheckResult comparisonSetup();
  CheckResult mitlSetup();
  CheckResult simulationSetup();
  /// The concrete state every run of a statistical check starts from: the model's initial
  /// state, or, when the job carries a start state, that state's locations and variables at one
  /// point of its zone (`seedFromStartState`), so that every statistical query kind answers
  /// about the state the user chose.
  std::unique_ptr<ConcreteState> initialConcreteState();
  /// The start state's locations and variables, and the clock valuation that
  /// `dbm::pickValuation` chooses inside its zone (whole values preferred, each clock as small
  /// as the zone lets it be); the run's own time starts at 0 there.
  void seedFromStartState(ConcreteState &concrete, const SymbolicState &start);
  std::unique_ptr<StatisticalChecker> createStatisticalChecker(StatisticalCheckerFactories::Factory,
                                                               const char *name);
  /// "verifier:SYSTEM", "verifier:SILENT" and "verifier:JOB".
  void sendCommonKeys(StatisticalChecker &checker);
  /// The keys of a probability estimate or test, shared by the probability and MITL checkers:
  /// the job's first expression, its estimate, the statistical parameters, the histogram, the
  /// cover, feedback, log and strategy options.
  void sendProbabilityKeys(StatisticalChecker &checker);
  /// "verifier:STATISTICS" when the job has a collector, then prepare, one `put` of the initial
  /// concrete state (`initialConcreteState`; with `countVisits` and the cover option its
  /// locations count as visited) and finish (also when an exception leaves).
  CheckResult runStatisticalChecker(StatisticalChecker &checker, SimpleStop &sink,
                                    bool countVisits = true);
  /// Narrows the job's start state, when it has one, to the valuations the invariants of its
  /// locations allow. `UserFault` "$State_violates_invariant" when none is left, and when the
  /// state belongs to another compiled model; an invariant that cannot be evaluated at the
  /// state's values raises `CannotEvaluateExpression`.
  void admitStartState(AbstractJob &job);
  /// The initial item of a symbolic check: `initialSearchState` with the root entry of the trace
  /// store as its trace index.
  Successor initialItem();
  void compileSimulation(AbstractJob &job);
  void compileSupInf(AbstractJob &job, bool sup);
  void compileComparison(AbstractJob &job);
  void reportEvaluationError(const std::string &message, VEXA::position_t position,
                             const std::string &context);

  VEXA::TimedAutomataSystem *model_;
  base::ObjectRef<Compiler> compiler_;
  SystemRef system_;
  bool hasClockAssignments_ = false;
  bool hasDifferenceConstraints_ = false;
  bool lowerUpperAllowed_ = false;
  /// The model takes some steps only where clocks disable another (a transition of higher
  /// priority with a clock guard, a broadcast receiver obliged by its clock guard to take part):
  /// lower/upper bounds widen zones by valuations that can do more, which here reach states no
  /// run reaches, so a forced lower/upper search only over-approximates.
  bool lowerUpperInexact_ = false;
  /// The abstraction of the current check is exact enough for a replayed trace to decide a goal
  /// found in convex hulls.
  bool replayDecides_ = false;
  CostFunction infCost_{nullptr};
  CostFunction supCost_{nullptr};
  CostFunction pruningCost_{nullptr};
  StateMeasure stateMeasure_ = nullptr;
  FilterConfiguration configuration_;
  std::vector<BoundEntry> boundArray_;
  std::string feedback_;
  std::unique_ptr<pipeline::Filter<Successor, Successor>> reachabilityPipeline_;
  AbstractJob *job_ = nullptr;
  std::int32_t previousType_ = -1;
  /// The last preparation kept the pipeline.
  bool reusedPipeline_ = false;
  /// The kept pipeline's list holds every state its search reaches (the search ran until no
  /// waiting state was left, or was served from such a list), and that search delayed no state
  /// with a stopped clock. Only such a list can answer the next check as a fresh search would.
  bool keptSearchWhole_ = false;
  ExtrapolationInfo extrapolationBounds_;
  pipeline::Connectable *activeStage_ = nullptr;
  Options options_;
  base::ObjectRef<TraceStore> traceStore_;
  std::int32_t extrapolationKind_ = 0;

  /// Where the code of the last compiled property lies in the program of the compiled model:
  /// the program's extent before it and its code size after it. The next property takes its
  /// place when nothing else was appended since; cleared whenever the compiled model changes.
  struct PropertyCode {
    const Program *program = nullptr;
    Program::Extent start{};
    std::int32_t end = -1;
  };
  PropertyCode propertyCode_;
  /// The instances kept for concrete requests, and the code of the last compiled property, go
  /// while they are the last code there is: what is compiled next starts where they started.
  void dropLastPropertyCode();

  // Scenario checks: the document the copy is read from, and the copy of the current run.
  std::string document_;
  bool documentNewSyntax_ = true;
  std::unique_ptr<VEXA::TimedAutomataSystem> scenarioCopy_;
  /// How the copy's processes and edges stand for those of the loaded model.
  ScenarioOrigins scenarioOrigins_;
};
