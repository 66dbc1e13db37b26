#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "base/random_generator.h"
#include "exploration/pipeline.h"
#include "model/expression.h"
#include "model/mitl.h"
#include "model/system.h"
#include "model/transition.h"
#include "smc/atom_changes.h"
#include "smc/cs_decorator.h"

class ConcreteState;

/// How many time steps (`dt`) into a stay that never ends a run looks for what curves with time
/// there, where no time bound ends the run: a bound in steps, or a bound clock that stands still
/// or runs backwards in that stay. Nothing bounds how long such a look could take; a run still
/// undecided this far in ends the check with `refuseEndlessStay`.
inline constexpr std::int32_t kEndlessStaySteps = 100000;

/// Throws the UserFault that ends a check whose run came to stay before its bound where nothing
/// ends the look: "A run stays " and `reason`, where and what is left open there.
[[noreturn]] void refuseEndlessStay(const std::string &reason);

/// The item between the concrete delay step and the transition step, built on the delay step's
/// stack for one step; consumers use it only during their own `put`.
struct ConcreteSuccessor {
  /// The run's state after the delay: the object that came into the delay step, changed.
  ConcreteState *state = nullptr;
  /// The slot of the process that moves next (static processes first); -1: none.
  std::int32_t process = -1;
  /// The process had to move at once; no time passed.
  bool immediate = false;
  /// When present, the chosen process may send only on the channels given as the second element
  /// of a pair. The delay step leaves it null.
  const std::vector<std::pair<std::int32_t, std::int32_t>> *channelFilter = nullptr;
  /// A transition imposed on the transition step; the delay step leaves it null.
  Transition transition;
  /// The time that passed; meaningful only when `immediate` is false.
  double delay = 0.0;
  /// The state before the delay: null until `before` makes it (a test may give one).
  ConcreteState *preState = nullptr;
  /// The clock values before the delay, for `before`; the delay step's, valid during its `put`.
  const std::vector<double> *startClocks = nullptr;

  ConcreteSuccessor();
  ConcreteSuccessor(const ConcreteSuccessor &) = delete;
  ConcreteSuccessor &operator=(const ConcreteSuccessor &) = delete;
  ~ConcreteSuccessor();
  /// The state before the delay: `preState`, made on the first call as a copy of `state` with
  /// the clock values of `startClocks` (a delay changes nothing else), and deleted with the item.
  /// Only consumers that look back along the delay ask for it, so that a step copies the state
  /// only then; they ask before the transition step changes `state`. Null without either.
  ConcreteState *before();

private:
  std::unique_ptr<ConcreteState> made_;
};

/// The delays that processes drew in earlier steps and have not used up: one flag and one
/// remaining time per process slot, with what the delay was drawn under. Shared by the delay step,
/// which draws and counts them down, and the transition step, which drops the delay of every
/// process that moves and of a process whose delay ran out without a move (any slot, a spawned
/// process's too); the table is resized in place, so neither keeps a pointer into it.
///
/// Beside the flags it lists the slots whose flag was set since they were last counted down, so
/// that counting down and dropping them all cost the processes that hold a delay, not every slot:
/// a remaining time is read only while its flag is set, and is written whenever the flag is set.
struct PendingDelays {
  /// What a pending delay was drawn under: how long the process's invariant still held when
  /// the delay ran out (+infinity: no bound; it stays the same while time passes), for an
  /// exponential delay its rate (0 otherwise), and whether it is the first moment at which one of
  /// the process's edges can be taken (a window of one point, or an urgent send).
  struct Origin {
    double slack = 0.0;
    double rate = 0.0;
    bool earliest = false;
    /// For a delay drawn at the first moment one of the process's edges can be taken: that
    /// edge's place among the edges out of the process's location; -1 otherwise.
    std::int32_t opening = -1;
  };

  std::vector<std::uint8_t> bits;
  std::vector<double> delays;
  std::vector<Origin> origins;

  /// n slots; new ones clear with 0.0. Allocates only when n exceeds what it had.
  void resize(std::size_t n) {
    bits.resize(n, 0);
    delays.resize(n, 0.0);
    origins.resize(n);
    if (n < listed_.size()) {
      std::erase_if(holders_,
                    [n](std::int32_t slot) { return static_cast<std::size_t>(slot) >= n; });
    }
    listed_.resize(n, 0);
  }
  /// Keeps `delay` for a slot (below the table's size).
  void keep(std::size_t slot, double delay) {
    delays[slot] = delay;
    bits[slot] = 1;
    if (listed_[slot] == 0) {
      listed_[slot] = 1;
      holders_.push_back(static_cast<std::int32_t>(slot));
    }
  }
  /// Drops the pending delay of a slot; a slot beyond the table has none.
  void clear(std::int32_t slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < bits.size()) {
      bits[static_cast<std::size_t>(slot)] = 0;
    }
  }
  /// Drops every pending delay.
  void clearAll() {
    for (const std::int32_t slot : holders_) {
      bits[static_cast<std::size_t>(slot)] = 0;
      listed_[static_cast<std::size_t>(slot)] = 0;
    }
    holders_.clear();
  }
  /// Counts every pending delay down by `delay`, and forgets the slots that hold none.
  void spend(double delay) {
    std::size_t kept = 0;
    for (const std::int32_t slot : holders_) {
      const auto at = static_cast<std::size_t>(slot);
      if (bits[at] == 0) {
        listed_[at] = 0;
        continue;
      }
      delays[at] -= delay;
      holders_[kept++] = slot;
    }
    holders_.resize(kept);
  }

private:
  /// Every slot whose flag is set, and maybe some whose flag was cleared since the last `spend`,
  /// each once and below the table's size; `listed_` marks them.
  std::vector<std::int32_t> holders_;
  std::vector<std::uint8_t> listed_;
};

/// First stage of one step of a concrete run: a race of per-process delays. Every process that
/// lets time pass draws a delay (uniform between its earliest enabling time and its invariant
/// bound, or that time plus an exponential delay when the invariant is unbounded); the smallest
/// draw wins, ties broken uniformly; processes that must move at once are chosen uniformly among
/// themselves (with a process in a committed location: the committed processes that can move by
/// an edge that does not receive, and the others that can send to a committed receiver). A drawn
/// delay stays pending for its process until the process moves or the delay runs out without a move
/// (the process then draws afresh), unless a move of another process changes the bound of its
/// invariant or its exponential rate: the process then draws again from what holds. A process that
/// no delay alone lets move (it waits for another) draws nothing and keeps nothing, so it draws
/// once a move enables one of its edges; it is time-locked only when no process can move before its
/// invariant runs out. The stage advances the clocks of the state in place, cuts the delay short
/// where the query or the stop condition becomes true (the state then goes to the stop sink), and
/// emits one `ConcreteSuccessor`.
///
/// The windows are worked out from the clock rates, the state reached is tested as the concrete
/// state tests it: where rounding (or the snap of a clock onto a whole number) would take a delay
/// out of what the windows promised, the delay settles at the window's end as the test sees it.
/// A delay that would leave an invariant ends at the last moment every invariant holds, and a
/// process drawn at the first moment one of its edges can be taken moves at the first moment the
/// test lets it. Where no delay keeps every invariant the run ends as time-locked. A delay past
/// the run's time bound moves no process: the run ends at its bound.
///
/// A step costs the acting processes and the clocks: it keeps the clock values the step began
/// with, not a copy of the state, and counts down only the delays that processes hold. It
/// allocates nothing once its scratch lists have grown, unless a consumer asks for the state
/// before the delay (`ConcreteSuccessor::before`).
class ConcreteDelay : public pipeline::AbstractFilter<ConcreteState, ConcreteSuccessor>,
                      public SimuError {
public:
  ConcreteDelay();

  /// "verifier:SYSTEM" (room in the pending table, every bit cleared), "verifier:SMCSTRATEGY",
  /// "verifier:FEEDBACK", "verifier:EXPRESSION", "verifier:SMCCOVER",
  /// "verifier:SMCSTOPCONDITION", "verifier:SMCDELAYVARIABLE", "verifier:DELTATIME".
  void setProperty(const char *key, const void *value) override;

  /// One step on the run's state: the next stage's answer, the stop sink's answer when the
  /// step ends there, or false after a sanity report (a time-lock where no delay keeps every
  /// invariant). A state that breaks an invariant before the delay throws Bug; an unbounded
  /// location with enabled edges and no exponential rate throws UserFault.
  bool put(ConcreteState *state) override;

  /// Replaces the clock the run bound refers to (an expression giving a clock index); null: the
  /// model time clock.
  void setBoundClock(ExpressionRef clock) { boundClock_ = std::move(clock); }
  /// The atoms of a timed formula, with the quantifiers around them, whose every change of
  /// answer a run must see, and how far past a moment the formula can look while no transition
  /// comes: the stop sink sees the run in stretches along which every one of them answers alike.
  /// A delay is cut at the first moment inside it where one changes its answer (at that moment or
  /// just after it); the state there goes to the stop sink as the start of the next stretch. A
  /// moment at which one answers otherwise than just after it is shown alone: the stop sink gets
  /// it with delay 0, as a state taken inside the stretch that follows, and `openStay` is set
  /// until the next step. The end of a delay is no cut: the run is in its next state there. A
  /// delay without end is cut as well, up to where the formula can look. None by default.
  void watch(std::vector<MitlAtomSite> atoms, double reach) {
    changes_.watch(std::move(atoms), reach);
  }
  /// Set while the stretch that the last step handed to the stop sink begins just after a moment
  /// shown alone; the state handed over was taken inside that stretch.
  const bool *openStay() const { return &openStay_; }
  /// Drops every pending delay; called before each run.
  void resetRun() {
    pending_->clearAll();
    openStay_ = false;
    stillSteps_ = 0;
    changes_.resetRun();
  }
  /// Whether the last step began a stay without end that no time bound of the run ends (a
  /// bound in steps, or a bound clock that does not run forward there).
  bool endlessStayEntered() const { return endless_; }
  /// The pending-delay table, for the transition step of the same run.
  const std::shared_ptr<PendingDelays> &pendingDelays() const { return pending_; }

  /// Set by the owning checker when it wires the stage.
  bool *infiniteDelay = nullptr;
  bool *stopConditionFlag = nullptr;
  pipeline::Sink<ConcreteState> *stopSink = nullptr;
  /// The run's time bound; 0 when the run is bounded by steps.
  std::int32_t runBound = 0;
  /// The time bound of a run that has one, as far as a query or stop condition that curves with
  /// time is looked at in a delay without end (the delay itself stays without end); 0: none.
  /// Where the bound clock does not run forward in such a delay, or the run has no time bound,
  /// the look ends `kEndlessStaySteps` time steps in, and a query or stop condition that curves
  /// with time and is still undecided there ends the check (`refuseEndlessStay`).
  std::int32_t timeBound = 0;

  double getDeltaTime() const { return dt_; }

private:
  /// What one slot's invariant and edges allow in this step: the time from which one of its own
  /// edges can fire (+infinity: none without another process), the bound on its wait (the
  /// invariant's, or sooner for an urgent send; +infinity: none) and, for an unbounded wait
  /// after a finite enabling time, the exponential rate.
  struct Window {
    double earliest = 0.0;
    double upper = 0.0;
    double rate = 0.0;
    /// The place of the edge that opens at `earliest` among the edges out of the location.
    std::int32_t opening = -1;
  };
  /// Outcome of one slot's part in the race.
  enum class Draw { Drawn, Skip, Failed };
  /// The window of a slot whose invariant holds for `bound` more time units; Failed after a
  /// report. Guards are measured as the concrete listing measures them; `decorator` only asks
  /// whether a general guard holds now.
  Draw windowOf(ConcreteState &state, std::int32_t slot, const Location &location,
                CSDecorator &decorator, double bound, Window &window);
  /// The time from which the edge at `place` among the edges out of the slot's location can be
  /// taken by its guard, measured as `windowOf` measures it; +infinity when time alone does not
  /// open it.
  double openingOf(ConcreteState &state, std::int32_t slot, const Location &location,
                   std::int32_t place);
  /// The pending delay of `slot`, reused under the invariant bound `bound` it was drawn under.
  /// Counted down step by step it drifts by rounding from the clocks, which sum the same steps:
  /// one drawn to the end of the invariant, or to the moment an edge opens, is taken there
  /// again from the clocks as they are, so that the move finds its bound where the window said.
  double pendingDraw(ConcreteState &state, std::int32_t slot, const Location &location,
                     double bound);
  /// How long an invariant over doubles still holds from `state` (+infinity: no bound; 0: the
  /// process must leave now), measured as the concrete listing measures it. Bug when it does
  /// not hold now.
  double stayWithin(ConcreteState &state, Expression &invariant);
  /// A delay from `window`: uniform, exponential, or +infinity when no edge can fire in time;
  /// Skip for an exponential rate of 0.
  Draw drawFrom(const Window &window, double &draw);
  void computeRates(ConcreteState &state, bool &fixedStep);
  /// Puts the clocks of `state` where they are `delay` after the values `before` (at the step's
  /// rates): by `clockAfter`, or `exactly` without its snap onto whole numbers.
  void place(ConcreteState &state, const std::vector<double> &before, double delay,
             bool exactly = false);
  /// Whether every invariant holds on `state` with its clocks `delay` after `before`, where they
  /// are left.
  bool holdsAfter(ConcreteState &state, const std::vector<double> &before, double delay);
  /// The same with the clocks placed exactly, without the snap onto whole numbers: where that
  /// snap would carry a clock across a bound that is not whole, or leave it short of one.
  bool holdsExactlyAfter(ConcreteState &state, const std::vector<double> &before, double delay);
  /// The clocks of `state` placed `delay` after `before`, or at the last moment before it at
  /// which every invariant holds: that moment; -1 when none does, not even the start.
  double settleInvariants(ConcreteState &state, const std::vector<double> &before, double delay);
  /// Whether process `slot` has an edge it can take on `state` as the transition step looks
  /// for one: enabled, and not only receiving.
  bool canMove(ConcreteState &state, std::int32_t slot);
  /// Process `slot` drew `delay` as the first moment one of its edges can be taken; where the
  /// test does not let it move there yet, the first moment after it, before `limit`, at which it
  /// does and every invariant still holds. Leaves the clocks at the delay returned.
  double settleEarliest(ConcreteState &state, const std::vector<double> &before, std::int32_t slot,
                        double delay, double limit);
  /// Whether the bound clock has passed the run's time bound on `state`.
  bool pastTimeBound(ConcreteState &state);
  /// The first slot whose invariant fails on `state`; -1 when none does.
  std::int32_t firstBrokenInvariant(ConcreteState &state);
  /// The first time within `limit` at which `condition` holds: 0 when it holds now, +infinity
  /// when it stays false till then. Exact where its clock comparisons follow the clocks in a
  /// straight line; a formula marked `sampledInDelays` is also looked at every `dt_` up to
  /// `sampleEnd` while its answer reads a clock that moves. `open`: the look ended at
  /// `sampleEnd`, before `limit`, where the answer could still change.
  double crossing(ConcreteState &state, Expression &condition, double limit, double sampleEnd,
                  bool &open);
  /// The time until the bound clock passes `bound` (+ 0.1) at its rate; +infinity when it does
  /// not run forward, so that it never gets there.
  double untilBound(ConcreteState &state, std::int32_t bound);
  /// `untilBound` of the run's time bound (`timeBound`, else `runBound`); +infinity for a run
  /// without one.
  double untilTimeBound(ConcreteState &state);
  /// What the race of the slots has found so far in one step.
  struct Race {
    double minimum = std::numeric_limits<double>::infinity();
    double invariantLimit = std::numeric_limits<double>::infinity();
    bool mustMoveMode = false;
    /// The waiting process whose invariant runs out first, and when.
    std::int32_t locked = -1;
    double lockLimit = std::numeric_limits<double>::infinity();
    /// The smallest delay a slot drew, whatever the fixed step: +infinity when no process will
    /// ever move by itself.
    double firstDraw = std::numeric_limits<double>::infinity();
    /// The smallest draw above `minimum`: the next process due after the winners.
    double next = std::numeric_limits<double>::infinity();
  };
  /// Slot i's part in the race: it must move at once, draws a delay or takes its pending one,
  /// or takes no part; Failed after a report.
  Draw enter(ConcreteState &state, std::int32_t i, bool committed, bool fixedStep, Race &race);
  /// Marks the channels on which a process in a committed location has an enabled receiving
  /// edge, for a state with a committed location.
  void markCommittedReceivers(ConcreteState &state);
  /// Whether slot i can make a move in a state with a committed location: from a committed
  /// location by an enabled edge that does not receive, from another by an enabled send on a
  /// channel that `markCommittedReceivers` marked, so that a committed process takes part.
  bool movesWhileCommitted(ConcreteState &state, std::int32_t i, const Location &location);
  /// The delay the race gives, bounded by the run bound and the invariants.
  double boundedDelay(ConcreteState &state, const Race &race);
  /// Whether a step of `delay` is a stay without end that no time bound of the run ends: no
  /// time bound, or a bound clock that does not run forward in it. Never for a run that watches
  /// the atoms of a timed formula: its windows end the look.
  bool endlessStay(ConcreteState &state, double delay);
  /// Shortens `delay` to where the query or the stop condition becomes true; true when the step
  /// ends at the stop sink. In a delay without end that no time bound ends, one that curves with
  /// time and is still undecided `kEndlessStaySteps` time steps in ends the check.
  bool stopTests(ConcreteState &state, double &delay);
  /// Hands the moment the state is at to the stop sink alone, followed by a stretch represented
  /// by the state `inside` time units ahead.
  bool showAlone(ConcreteState &state, double inside);
  void advance(ConcreteState &state, double delay);
  /// Counts the pending delays down by `delay` and writes it to the delay variable.
  void spend(double delay);
  bool emit(ConcreteSuccessor &item);

  SystemRef systemRef_;
  base::ObjectRef<base::Object> strategy_;
  ExpressionRef query_;
  ExpressionRef stopCondition_;
  ExpressionRef boundClock_;
  AtomChanges changes_;
  bool cover_ = false;
  std::shared_ptr<PendingDelays> pending_;
  double *delayVariable_ = nullptr;
  base::RandomGenerator random_;
  double dt_ = 0.01;

  bool openStay_ = false;
  bool endless_ = false;
  /// Fixed steps in a row of a model that needs them, in which no process could move by itself
  /// and no time bound lay ahead.
  std::int32_t stillSteps_ = 0;

  std::vector<double> rates_;
  /// The clock values as the step began: all a delay changes of the state.
  std::vector<double> start_;
  std::vector<std::int32_t> mustMove_;
  std::vector<std::int32_t> earliest_;
  /// Per channel: a process in a committed location has an enabled receiving edge on it.
  std::vector<std::uint8_t> committedReceivers_;
};
