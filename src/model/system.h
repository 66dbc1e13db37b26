#pragma once
#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/clock_value_flow.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/model_visitor.h"
#include "model/process.h"
#include "model/variable.h"

class ConcreteState;
class DiscreteState;
class SymbolicState;
class PolyhedraState;
struct StepBackLog;
struct ModestScratch;
class Edge;

namespace dbm {
class fed_t;
}

namespace VEXA {
struct template_t;
}

/// One row of a Gantt chart: its name, chart number and (condition, value) pairs.
struct GanttRow {
  std::string name;
  std::int32_t chart;
  std::vector<std::pair<ExpressionRef, ExpressionRef>> entries;
};

/// The compiled, flattened model: processes, the variable and clock layout, the location table,
/// the updates that run with every transition, progress measures, Gantt rows, the model's feature
/// flags and the pool of idle states. The compiler fills it once; afterwards searches and states
/// read it, apart from the statistics counters, the pool, a few flags and the special clocks a
/// checker adds and removes.
///
/// Variable numbers: a static variable's position in the static table; a dynamic one's is
/// `kDynamicVariableBase` plus its position among the dynamic ones. The base is fixed, so that
/// static variables added later (a query's, the "#time" clock) never move the numbers that the
/// code of processes compiled during a run refers to. Slots: a state holds its dynamic int and
/// double variables right after its static ones, so a static variable added after processes of
/// dynamic templates were compiled moves their variables up by one slot (states built before
/// that no longer fit the layout). Clock indices: static clocks first, index 0 being the
/// reference clock of every zone; then, for concrete states, the place of "#time" and the
/// dynamic clocks (see `getValuationSize`).
class System : public base::Object, public ModelElement {
public:
  /// The number of the first dynamic variable; static numbers stay below it.
  static constexpr std::int32_t kDynamicVariableBase = 1 << 28;

  System();
  /// Empties the pool first; the pooled states go before the location table.
  ~System() override;

  /// Every static process, then the system itself.
  void accept(ModelVisitor &visitor) override;

  // --- Layout: registration of variables, clocks and processes. -------------------------------

  /// Numbers and keeps the variable (dynamic: in the dynamic table) and returns it.
  Variable *addVariable(VariableRef variable, bool dynamic);
  Variable *addConstant(std::int32_t value, bool dynamic);
  Variable *addConstantFP(double value, bool dynamic);
  /// 1 while process `processIndex` is in `location`; named after the location.
  Variable *addLocationVariable(std::int32_t processIndex, const Location *location, bool dynamic);
  /// A variable whose value lives in the object, shared by every state (function frames).
  Variable *addSystemMeta(const std::string &name, std::int32_t lower, std::int32_t upper,
                          std::int32_t initial, bool dynamic);
  Variable *addSystemMetaFP(const std::string &name, double value, bool dynamic);
  /// A meta variable (never distinguishes two states) in the next meta slot; always static.
  Variable *addStateMeta(const std::string &name, std::int32_t lower, std::int32_t upper,
                         std::int32_t initial);
  /// A bounded integer in the next int slot of the static or the dynamic part. `scratch`: a
  /// `ScratchVariable`, read where it is written.
  Variable *addStateVariable(const std::string &name, std::int32_t lower, std::int32_t upper,
                             std::int32_t initial, bool dynamic, bool scratch = false);
  /// A double in the next double slot of the static or the dynamic part.
  Variable *addFPVariable(const std::string &name, double initial, bool dynamic);
  /// A clock with the next static or dynamic clock index.
  Variable *addClock(const std::string &name, double initial, bool dynamic);
  /// One bit variable "name[first + e]" per initial bit, 32 to an int slot; bit arrays are always
  /// static (the flag is accepted for symmetry and ignored). Returns them in element order.
  std::vector<Variable *> addBitArray(const std::string &name, std::int32_t first,
                                      const std::vector<bool> &initial, bool dynamic);
  /// One system meta variable in [0, 1] per initial bit, named as in `addBitArray`.
  std::vector<Variable *> addSystemMetaBitArray(const std::string &name, std::int32_t first,
                                                const std::vector<bool> &initial);
  /// Gives the process its index, keeps it, and returns a constant holding the index.
  Variable *addProcess(ProcessRef process, bool dynamic);
  /// The "#time" clock, added as the last static variable and clock; the same variable when
  /// there is one already. Empties the state pool.
  Variable *addTimeClock();
  /// Removes "#time" if present; Bug when it is not the last variable and clock.
  void removeTimeClock();
  /// Removes the "#tau" clock `clock` and the variables registered after it, which may only be
  /// ones kept outside the states (a property's function frames); Bug when `clock` is not the
  /// last clock or is not "#tau", or when a variable with a place in the states follows it.
  void removeTauClock(std::int32_t clock);
  /// The meta variable "#depth", counted up by every transition; once only.
  void addDepthCounter();
  /// The meta variable "#dist" for the distance stage; once only.
  void addDistanceVariable();
  /// Drops every static variable from number n on (n below the dynamic base), else every dynamic
  /// one from n on, and their numbers from the number lists. Slot counters stay.
  void truncateVariables(std::int32_t n);
  /// How far the layout reaches: its processes of dynamic templates, its variables and slots,
  /// and its dynamic locations.
  struct Extent {
    std::size_t dynamicProcesses = 0;
    std::int32_t variables = 0;
    std::int32_t dynamicVariables = 0;
    std::int32_t intSlots = 0;
    std::int32_t metaSlots = 0;
    std::int32_t doubleSlots = 0;
    std::int32_t dynamicIntSlots = 0;
    std::int32_t dynamicDoubleSlots = 0;
    std::int32_t dynamicLocations = 0;
    bool operator==(const Extent &) const = default;
  };
  Extent extent() const;
  /// Takes the layout back to `extent`: the processes of dynamic templates, the variables, the
  /// slots and the dynamic locations added since go (the processes compiled for a request that
  /// is answered, or for an instance whose compile failed), and the variables of the dynamic
  /// processes that stay take their slots back from the static slots that go. Pooled states,
  /// which may hold the locations that go, are deleted. Nothing that stays may refer to what
  /// goes.
  void restore(const Extent &extent);
  /// The clock indices of the clocks among the numbered variables.
  std::set<std::int32_t> collectClocks(const std::set<std::int32_t> &numbers) const;

  /// A cost declaration makes no runtime variable: answers false and does nothing.
  bool ignoreDeclaration() { return false; }

  // --- Lookup. --------------------------------------------------------------------------------

  /// The static or dynamic variable of that number; null when there is none.
  Variable *getVariable(std::int32_t number) const;
  /// The variable of clock index i: entry i of the static clocks, then of the dynamic ones.
  /// Null beyond them.
  Variable *getClockVariable(std::uint32_t clock) const;
  /// The first static variable of that name; null when none.
  Variable *findVariable(const std::string &name) const;
  /// The static process or dynamic template of that name; null when none.
  Process *findProcess(const std::string &name) const;
  bool hasTimeClock() const { return timeClock_ != -1; }
  std::int32_t getTimeClock() const { return timeClock_; }

  const std::vector<ProcessRef> &getProcesses() const { return processes_; }
  std::int32_t getProcessCount() const { return static_cast<std::int32_t>(processes_.size()); }
  const std::vector<ProcessRef> &getDynamicTemplates() const { return dynamicTemplates_; }
  const std::vector<VariableRef> &getVariables() const { return variables_; }
  const std::vector<VariableRef> &getDynamicVariables() const { return dynamicVariables_; }
  const std::vector<std::int32_t> &getIntVariables() const { return intVariables_; }
  /// Marks the integer variables there are now as the model's own: those of its declarations
  /// and of the code it compiles to. The compiler marks them once the model is compiled;
  /// integers added later belong to the properties checked since.
  void markModelIntegers();
  /// The integer variables the model declares, in the order of `getIntVariables`: those before
  /// the mark (all before it is set) without the loop counters the compiler adds for its
  /// quantifiers (`ScratchVariable`, whose values mean nothing between two steps). The state
  /// texts carry these alone, and the description of the model names them, so that neither
  /// shows names the model does not declare nor changes with what a check compiled before.
  const std::vector<std::int32_t> &getModelIntVariables() const {
    return integersMarked_ ? declaredIntegers_ : intVariables_;
  }
  const std::vector<std::int32_t> &getDynamicIntVariables() const { return dynamicIntVariables_; }
  const std::vector<std::int32_t> &getMetaVariables() const { return metaVariables_; }
  const std::vector<std::int32_t> &getSystemMetaVariables() const { return systemMetas_; }
  const std::vector<std::int32_t> &getStateVariables() const { return stateVariables_; }
  const std::vector<std::int32_t> &getDynamicStateVariables() const {
    return dynamicStateVariables_;
  }
  const std::vector<std::int32_t> &getDoubleVariables() const { return doubles_; }
  const std::vector<std::int32_t> &getDynamicDoubleVariables() const { return dynamicDoubles_; }
  /// Variable number of each clock, by clock index.
  const std::vector<std::int32_t> &getClocks() const { return clocks_; }
  const std::vector<std::int32_t> &getDynamicClocks() const { return dynamicClocks_; }
  std::int32_t getClockCount() const { return static_cast<std::int32_t>(clocks_.size()); }
  /// The entries a concrete clock valuation needs: the static clocks, then, once dynamic clocks
  /// exist, the place of "#time" (kept whether or not a statistical check has added the clock)
  /// and the dynamic clocks. A dynamic clock is numbered behind that place, so adding and
  /// removing "#time" never moves a clock onto another, whichever command compiled its process.
  std::int32_t getValuationSize() const;

  std::int32_t getIntSlots() const { return intSlots_; }
  std::int32_t getDynamicIntSlots() const { return dynamicIntSlots_; }
  std::int32_t getMetaSlots() const { return metaSlots_; }
  std::int32_t getDoubleSlots() const { return doubleSlots_; }
  std::int32_t getDynamicDoubleSlots() const { return dynamicDoubleSlots_; }

  // --- Locations. -----------------------------------------------------------------------------

  /// Room for n static locations before any is added. More than 16777216 throws RuntimeError.
  void reserveLocations(std::size_t n);
  LocationTable &getLocationTable() { return locations_; }
  const LocationTable &getLocationTable() const { return locations_; }

  // --- States and updates. --------------------------------------------------------------------

  /// The initial state, from the pool: variables 0, every static process in its initial
  /// location, the zone the origin, every state variable at its initial value (a rejected value
  /// is ignored); then the invariants of the processes that mask selects (null: all) must hold,
  /// else InitialStateUndefinedException. On any exception the state goes back to the pool.
  SymbolicState *getInitialState(const std::uint8_t *mask);
  /// The discrete part of `getInitialState` on a state of any kind whose clock part the caller
  /// has set to the origin; returns the state. Exceptions leave the state the caller's.
  DiscreteState *initialiseState(DiscreteState *state, const std::uint8_t *mask);
  /// Every static double variable of `state` at its initial double (a double's integer initial
  /// value is 0): what the initial states start from, and what a state read from a text that
  /// carries no doubles holds.
  void assignInitialDoubles(PublicState *state) const;
  /// A new concrete state owned by the caller: int and meta variables 0, every state variable at
  /// its initial value, every static double and clock at its initial double, every static process
  /// in its initial location. A violated initial invariant throws
  /// InitialStateUndefinedException.
  std::unique_ptr<ConcreteState> getInitialConcreteState();
  /// A new polyhedral state owned by the caller: every static process in its initial location,
  /// every state variable at its initial value, every clock 0. A violated initial invariant throws
  /// InitialStateUndefinedException.
  std::unique_ptr<PolyhedraState> getInitialPolyhedraState();
  /// For every static process that mask selects (null: all): the invariant of its current
  /// location holds (non-zero). False at the first that does not.
  bool checkInvariants(PublicState *state, const std::uint8_t *mask) const;
  /// Runs the before update, the update of every edge of the null-terminated transition in
  /// order, then the after update. Results are ignored; exceptions propagate.
  void applyUpdates(PublicState *state, Edge *const *transition);
  /// The first call stores the expression; later ones append it, so updates run in the order
  /// they were added. `flow` tells how the update carries clock values (none: it reads none).
  void addBeforeUpdate(ExpressionRef update, ClockValueFlow flow = {});
  void addAfterUpdate(ExpressionRef update, ClockValueFlow flow = {});
  /// Whether everything the updates of `transition` (null-terminated, with the updates before
  /// and after it, in the order `applyUpdates` runs them) compute from clock values, directly or
  /// through variables an earlier one wrote from them, follows a delay taken before the
  /// transition along a straight line.
  bool updatesFollowClocksLinearly(Edge *const *transition) const;
  Expression *getBeforeUpdate() const { return beforeUpdate_.get(); }
  Expression *getAfterUpdate() const { return afterUpdate_.get(); }
  /// Remembers the values held in the variables themselves rather than in states (meta
  /// variables, function frames), which every state of a search shares and the search changes.
  /// Cost: one pass over the variables.
  void saveSharedValues();
  /// Gives those variables back the values of the last `saveSharedValues`, so that replaying a
  /// search's trace evaluates the model's code as the search began it. Variables registered or
  /// dropped since then are left alone.
  void restoreSharedValues();
  /// Gives every variable held in the object rather than in states (meta variables, function
  /// frames) the value it is declared with, so that a check or a simulation step does not start
  /// from what an earlier one left there. Cost: one pass over the variables.
  void resetSharedValues();
  bool isModest() const { return modest_; }
  /// With the flag set, `applyUpdates` lets every update of a transition read the values from
  /// before it: integer writes go to a buffer of the static slot count, committed at the end.
  void setModest(bool flag) { modest_ = flag; }

  // --- Clock rates and stepping back. ---------------------------------------------------------

  /// Reads the rate records of every static process's current location. `stopped` holds 2 x b
  /// words, b = (static clocks + 31) / 32: the stopped bits, then the rate-given bits. Before the
  /// first record that counts, all 2b words are cleared; a location without records leaves them
  /// as they were. True when some clock is stopped. A rate other than 0 or 1, or a rate 1 for a
  /// clock an earlier process stopped, throws RuntimeException (the array may be partly written).
  bool computeStoppedClocks(PublicState *state, std::uint32_t *stopped);
  /// Words of the stopped-clock array for the current static clocks (2 x b).
  std::size_t stoppedClockWords() const;
  /// A reusable stopped-clock array of `stoppedClockWords()` words, for callers that need one per
  /// delay without allocating each time.
  std::uint32_t *stoppedClockBuffer();
  /// Replaces the target valuations in `fed` by the valuations before `transition` (a
  /// null-terminated edge array) from `state`, without time passing: the valuations satisfying
  /// the invariants of the selected processes, the extra constraint (null: none) and the guards,
  /// whose image under the transition's clock assignments lies in the target. Selection: mask[i]
  /// non-zero when a mask is given, else every process when owner < 0, else the processes of
  /// that owner. An invariant, extra constraint or guard that is false on the discrete part
  /// empties the federation. Allocates nothing once its buffers have grown.
  void stepBack(PublicState *state, Edge *const *transition, dbm::fed_t &fed, Expression *extra,
                std::int32_t owner, const std::uint8_t *mask);

  // --- Process analysis. ----------------------------------------------------------------------

  /// Analyses every static process in index order (`Process::analyse` with the clock-copies
  /// flag): edge and channel tables, loop entries, local clock bounds and live variables. Running
  /// it again rebuilds the same tables.
  void analyseProcesses();
  /// For a system with clock copies, the local clock bounds of every static process computed
  /// afresh from the analysed edges, so that a clock whose value a copy may carry into another
  /// gets that clock's bounds: those its own process meets later, those of every location of the
  /// other processes and those of `run` (the bounds of the checked property). Without clock
  /// copies nothing changes.
  void boundClockCopies(const ExtrapolationInfo &run);
  /// The active clocks of every location and the clock set of every edge of the static
  /// processes, replacing earlier ones. A hybrid clock with a bound in some location throws
  /// RuntimeException "Hybrid clock %s should not be active in %s".
  void computeClockUsage();

  // --- Channel priorities. --------------------------------------------------------------------

  /// An empty (n + 1) x (n + 1) relation for n channels; entry 0 is the default level. Clears
  /// the total-order flag.
  void resizeChannelPriorities(std::int32_t channels);
  std::int32_t getPriorityChannelCount() const { return priorityChannels_; }
  /// Whether channel a has priority over channel b (0 stands for the default level).
  bool hasPriorityOver(std::int32_t a, std::int32_t b) const {
    const auto bit = static_cast<std::size_t>(a) * static_cast<std::size_t>(priorityChannels_ + 1) +
                     static_cast<std::size_t>(b);
    return ((priorityMatrix_[bit >> 5] >> (bit & 31)) & 1U) != 0;
  }
  /// Every channel of `level` gets priority over every channel of `lower`.
  void addChannelPriority(const std::vector<std::int32_t> &level,
                          const std::vector<std::int32_t> &lower);
  /// `listed` holds a flag per channel number (entry 0 unused); every unlisted channel takes the
  /// place of the default level relative to the listed ones.
  void applyDefaultPriority(const std::vector<bool> &listed);
  /// Closes the relation transitively. A cycle: false, and `error` holds
  /// "$Inconsistent_priorities_for_channels %1% $and %2%" filled with the first pair found. Else
  /// true, with the total-order flag set when every two channels of different levels are ordered.
  bool computeChannelPriorities(std::string &error);

  /// A state from the pool (last in, first out), or a new one when the pool is empty: the empty
  /// federation of the current clock count, loop mark 0, trace index -1, every double at its
  /// initial value. A pooled state keeps its old contents; callers overwrite what they need. The
  /// state is the caller's until it is given back with `SymbolicState::recycle`.
  SymbolicState *newSymbolicState();
  /// Takes the state into the pool. The pool keeps symbolic states of this system only; any other
  /// state handed over is deleted at once, and so is one the pool has no room left for. Null is
  /// ignored. Never throws: cleanup paths give states back.
  void returnToPool(DiscreteState *state) noexcept;
  std::size_t pooledStateCount() const { return pool_.size(); }
  /// States handed out by `newSymbolicState` and states taken back into the pool since the
  /// system was made: their difference is the number of states in use, so a test can tell that a
  /// stage lost a state or gave one back twice.
  std::uint64_t statesHandedOut() const { return statesHandedOut_; }
  std::uint64_t statesReturned() const { return statesReturned_; }
  /// Deletes every pooled state. Runs before any change of the clock layout, because pooled
  /// states carry the old clock dimension.
  void clearStatePool();

  /// Reusable scratch of one entry per static process for the urgency tests of states; the tests
  /// allocate nothing once it has its size.
  std::vector<std::int32_t> &urgencyCandidates() { return urgencyCandidates_; }

  // --- Printers and statistics. ---------------------------------------------------------------

  /// Every static variable in its layout form, one a line.
  void printLayout(std::ostream &out) const;
  /// "( " then "process.location " for every slot of the state that mask selects (null: all)
  /// and whose location is set, then ")".
  void printLocations(const DiscreteState &state, std::ostream &out,
                      const std::uint8_t *mask) const;
  /// "name=value " for every state variable.
  void printVariables(DiscreteState &state, std::ostream &out) const;
  /// Locations, a blank, variables, a newline.
  void printState(DiscreteState &state, std::ostream &out, const std::uint8_t *mask) const;
  /// "The system has n processes." and every static process.
  void print(std::ostream &out) const;
  void resetStatistics();
  void printStatistics(std::ostream &out) const;

  // --- Compiled extras. -----------------------------------------------------------------------

  std::vector<std::pair<ExpressionRef, ExpressionRef>> &getProgressMeasures() { return progress_; }
  std::vector<GanttRow> &getGanttRows() { return gantt_; }
  const std::vector<GanttRow> &getGanttRows() const { return gantt_; }
  std::vector<const VEXA::template_t *> &getDynamicTemplateList() { return templateList_; }
  const std::vector<const VEXA::template_t *> &getDynamicTemplateList() const {
    return templateList_;
  }

  // --- Feature flags (false and 0 at construction). -------------------------------------------

  bool hasPriorities() const { return priorities_; }
  void setPriorities(bool flag) { priorities_ = flag; }
  bool hasGlobalState() const { return globalState_; }
  void setGlobalState(bool flag) { globalState_ = flag; }
  /// 0 no synchronisation, 1 input/output, 2 CSP, -1 both mixed.
  std::int32_t getSyncMode() const { return syncMode_; }
  void setSyncMode(std::int32_t mode) { syncMode_ = mode; }
  bool hasStopWatches() const { return stopWatches_; }
  void setStopWatches(bool flag) { stopWatches_ = flag; }
  bool hasClockGuardsOnUrgentEdges() const { return clockGuardsOnUrgentEdges_; }
  void setClockGuardsOnUrgentEdges(bool flag) { clockGuardsOnUrgentEdges_ = flag; }
  bool hasClockCopies() const { return clockCopies_; }
  void setClockCopies(bool flag) { clockCopies_ = flag; }
  bool hasGuardedBroadcastReceivers() const { return guardedBroadcastReceivers_; }
  void setGuardedBroadcastReceivers(bool flag) { guardedBroadcastReceivers_ = flag; }
  bool hasStrictInvariants() const { return strictInvariants_; }
  void setStrictInvariants(bool flag) { strictInvariants_ = flag; }
  bool hasStrictLowerBoundOnControllableEdges() const { return strictLowerControllable_; }
  void setStrictLowerBoundOnControllableEdges(bool flag) { strictLowerControllable_ = flag; }
  bool hasStoppedClocksSeen() const { return stoppedClocksSeen_; }
  void setStoppedClocksSeen(bool flag) { stoppedClocksSeen_ = flag; }
  /// Set by the compiler for a model that declares meta variables: their values are shared by
  /// every state of a search and follow the order in which it meets them.
  bool declaresMetaVariables() const { return declaresMetas_; }
  void setDeclaresMetaVariables(bool flag) { declaresMetas_ = flag; }
  bool isPriorityOrderTotal() const { return priorityOrderTotal_; }
  void setPriorityOrderTotal(bool flag) { priorityOrderTotal_ = flag; }
  bool hasMathInProperty() const { return mathInProperty_; }
  void setMathInProperty(bool flag) { mathInProperty_ = flag; }
  bool hasDoublesInInvariantsOrRates() const { return doublesInInvariants_; }
  void setDoublesInInvariantsOrRates(bool flag) { doublesInInvariants_ = flag; }
  /// Set by the compiler for a model that zones cannot hold: a guard or an invariant that uses a
  /// double value (a clock compared with a double, a double tested beside clocks), a clock that
  /// starts away from 0. Symbolic checks and symbolic simulation refuse such a model, naming the
  /// first place found (`notSymbolicReason`); statistical queries and concrete simulation take it.
  bool isNotSymbolic() const { return notSymbolic_; }
  const std::string &notSymbolicReason() const { return notSymbolicReason_; }
  void markNotSymbolic(const std::string &reason) {
    if (!notSymbolic_)
      notSymbolicReason_ = reason;
    notSymbolic_ = true;
  }
  bool hasMathFunctions() const { return mathFunctions_; }
  void setMathFunctions(bool flag) { mathFunctions_ = flag; }
  /// Set by the compiler when it compiles an expression whose value does not follow a straight
  /// line of time within a delay (a product of clocks, a function of a clock, a comparison of
  /// such a value): sampled only where the delays end, it would be drawn wrong. (A clock
  /// constraint does follow the clocks: the delay step finds the moment it changes.) The property
  /// compilation clears it before a simulation's observed expressions and hands it on as
  /// `fixedStepQuery`.
  bool hasObservationMark() const { return observationMark_; }
  void setObservationMark(bool flag) { observationMark_ = flag; }
  /// The concrete delay step advances by a fixed time step instead of drawing delays, because
  /// of the model (`fixedStepModel`) or the query (`fixedStepQuery`: the observation mark of the
  /// simulation being checked); `freshDelays` makes every process draw anew in every step
  /// instead of keeping a pending delay. Nothing sets `fixedStepModel` or `freshDelays`: both
  /// stay cleared.
  bool isFixedStepModel() const { return fixedStepModel_; }
  void setFixedStepModel(bool flag) { fixedStepModel_ = flag; }
  bool isFixedStepQuery() const { return fixedStepQuery_; }
  void setFixedStepQuery(bool flag) { fixedStepQuery_ = flag; }
  bool hasFreshDelays() const { return freshDelays_; }
  void setFreshDelays(bool flag) { freshDelays_ = flag; }

private:
  std::int32_t nextNumber(bool dynamic) const;
  /// The clock number of the first dynamic clock.
  std::int32_t firstDynamicClock() const;
  void makeStaticSlot(bool doubles);
  void removeLastClock(const char *name, std::int32_t clock, const char *message);

  void setPriorityBit(std::int32_t a, std::int32_t b, bool value);
  void runUpdates(PublicState *state, Edge *const *transition);
  void applyModestUpdates(PublicState *state, Edge *const *transition);

  bool modest_ = false;
  /// (variable number, value) pairs of the last `saveSharedValues`.
  std::vector<std::pair<std::int32_t, std::int32_t>> savedShared_;
  std::vector<std::pair<std::int32_t, double>> savedSharedDoubles_;
  /// What the updates of a transition write, and what they read, under simultaneous updates.
  std::unique_ptr<ModestScratch> modestScratch_;
  std::vector<std::int32_t> stepBackInts_;
  std::vector<std::int32_t> stepBackMetas_;
  std::vector<double> stepBackDoubles_;
  std::unique_ptr<StepBackLog> stepBackLog_;
  std::vector<std::uint32_t> stoppedClocks_;
  std::int32_t priorityChannels_ = 0;
  std::vector<std::uint32_t> priorityMatrix_ = std::vector<std::uint32_t>(1, 0);
  std::vector<ProcessRef> processes_;
  std::vector<ProcessRef> dynamicTemplates_;
  std::vector<VariableRef> variables_;
  std::vector<VariableRef> dynamicVariables_;
  std::vector<std::int32_t> intVariables_;
  std::vector<std::int32_t> dynamicIntVariables_;
  std::vector<std::int32_t> metaVariables_;
  std::vector<std::int32_t> systemMetas_;
  std::vector<std::int32_t> stateVariables_;
  std::vector<std::int32_t> dynamicStateVariables_;
  std::vector<std::int32_t> dynamicDoubles_;
  std::vector<std::int32_t> doubles_;
  std::vector<std::int32_t> clocks_;
  std::vector<std::int32_t> dynamicClocks_;
  std::int32_t timeClock_ = -1;
  std::int32_t intSlots_ = 0;
  std::int32_t dynamicIntSlots_ = 0;
  std::int32_t metaSlots_ = 0;
  std::int32_t doubleSlots_ = 0;
  std::int32_t dynamicDoubleSlots_ = 0;

  bool priorities_ = false;
  bool globalState_ = false;
  std::int32_t syncMode_ = 0;
  bool stopWatches_ = false;
  bool clockGuardsOnUrgentEdges_ = false;
  bool clockCopies_ = false;
  bool guardedBroadcastReceivers_ = false;
  bool strictInvariants_ = false;
  bool strictLowerControllable_ = false;
  bool stoppedClocksSeen_ = false;
  bool declaresMetas_ = false;
  bool integersMarked_ = false;
  std::vector<std::int32_t> declaredIntegers_; ///< `getModelIntVariables` once marked
  bool priorityOrderTotal_ = false;
  bool mathInProperty_ = false;
  bool doublesInInvariants_ = false;
  bool notSymbolic_ = false;
  std::string notSymbolicReason_;
  bool mathFunctions_ = false;
  bool observationMark_ = false;
  bool fixedStepModel_ = false;
  bool fixedStepQuery_ = false;
  bool freshDelays_ = false;

  ExpressionRef beforeUpdate_;
  ExpressionRef afterUpdate_;
  std::vector<ClockValueFlow> beforeFlows_;
  std::vector<ClockValueFlow> afterFlows_;
  std::vector<std::pair<ExpressionRef, ExpressionRef>> progress_;
  std::vector<GanttRow> gantt_;
  LocationTable locations_;
  /// A vector keeps its room: a pool that drains and fills again around the same size would
  /// make a deque free and take a block at every crossing of a block boundary.
  std::vector<SymbolicState *> pool_;
  std::uint64_t statesHandedOut_ = 0;
  std::uint64_t statesReturned_ = 0;
  std::vector<const VEXA::template_t *> templateList_;
  std::vector<std::int32_t> urgencyCandidates_;
};

using SystemRef = base::ObjectRef<System>;
