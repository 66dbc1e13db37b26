#include "server/concrete_simulation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "dbm/federation.h"
#include "dbm/line_window.h"
#include "dbm/valuation.h"
#include "exploration/connectable_collection.h"
#include "exploration/filter_configuration.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/pipeline.h"
#include "exploration/priority_filter.h"
#include "exploration/property_keys.h"
#include "exploration/successor.h"
#include "exploration/successor_filter.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/location.h"
#include "model/process.h"
#include "model/state_decorator.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "model/variable.h"
#include "server/concrete_state_text.h"
#include "server/protocol_error.h"
#include "server/wire.h"
#include "smc/run_instances.h"

namespace server {
namespace {

constexpr double kLargest = 1.7976931348623157e308;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
[[noreturn]] void violatesInvariant() { throw ProtocolError("$State_violates_invariant"); }

/// Gives a pooled state back at the end of a scope (none when null).
struct Pooled {
  SymbolicState *state = nullptr;
  Pooled() = default;
  explicit Pooled(SymbolicState *s) : state(s) {}
  Pooled(const Pooled &) = delete;
  Pooled &operator=(const Pooled &) = delete;
  ~Pooled() {
    if (state != nullptr)
      state->recycle();
  }
  void reset(SymbolicState *s) {
    if (state != nullptr)
      state->recycle();
    state = s;
  }
};

/// Whether the invariants hold on the valuation both as the concrete state tests them (with its
/// tolerance on weak bounds) and exactly, as the state text's window measures them, so that a
/// value a hair above a bound is refused instead of failing when the state is written.
bool invariantsHoldExactly(ConcreteState &state) {
  GuardCollector window(state);
  return invariantsHold(state, state) && invariantsHold(window, state);
}

/// Whether time may not pass in a symbolic state: an urgent or committed location, or an
/// urgent synchronisation.
bool forbidsDelay(SymbolicState &state) {
  return state.isUrgentOrCommitted(-1) || state.hasUrgentSynchronisation(-1, nullptr);
}

/// A symbolic state on which guards narrow a window of delays along a `DelayLine` instead of the
/// zone: every clock bound x_i - x_j < c (or <= c) is read along the line, where the difference
/// moves with the delay at the rate of x_i less that of x_j, with a margin of a millionth of the
/// numbers' size so that rounding never closes a window that the zones' own measure keeps open.
/// Everything else is read from the state; nothing reaches its zone.
class LineView : public StateDecorator {
public:
  LineView(SymbolicState &state, const DelayLine &line) : StateDecorator(&state), line_(line) {
    const DelayWindow &allowed = line.allowed;
    lower_ = allowed.lower - margin(allowed.lower, 0.0, 0.0);
    upper_ = allowed.upper < kLargest ? allowed.upper + margin(allowed.upper, 0.0, 0.0)
                                      : std::numeric_limits<double>::infinity();
  }

  bool constrain(const dbm::diffconstraint_t *constraints, std::uint32_t n) override {
    for (std::uint32_t k = 0; k < n && open(); ++k)
      if (constraints[k].value < dbm::RAW_UNBOUNDED)
        narrow(constraints[k].i, constraints[k].j,
               static_cast<double>(dbm::boundOf(constraints[k].value)));
    return open();
  }
  /// Code that would work on the zone itself finds none.
  SymbolicState *asSymbolic() override { return nullptr; }

  bool open() const { return lower_ <= upper_; }

private:
  static double margin(double a, double b, double c) {
    return 1e-6 * std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(c)});
  }
  double value(std::uint32_t k) const { return k == 0 ? 0.0 : line_.values[k]; }
  double rate(std::uint32_t k) const {
    return k == 0 || (line_.stopped != nullptr && ((line_.stopped[k / 32] >> (k % 32)) & 1U) != 0)
               ? 0.0
               : 1.0;
  }
  void narrow(std::uint32_t i, std::uint32_t j, double c) {
    // A clock the line does not carry leaves the window as it is.
    if (i >= line_.clocks || j >= line_.clocks)
      return;
    const double d = value(i) - value(j);
    const double slope = rate(i) - rate(j);
    const double slack = margin(value(i), value(j), c);
    if (slope < 0) {
      lower_ = std::max(lower_, d - c - slack);
    } else if (d > c + slack) {
      upper_ = -std::numeric_limits<double>::infinity();
    } else if (slope > 0) {
      upper_ = std::min(upper_, c - d + slack);
    }
  }

  const DelayLine &line_;
  double lower_ = 0.0;
  double upper_ = 0.0;
};

/// Whether `edge` receives on a broadcast channel in `state`.
bool receivesBroadcast(const Edge &edge, PublicState &state) {
  if (edge.getSync() == nullptr)
    return false;
  const std::int32_t channel = edge.getSync()->evaluate(&state);
  if (channel >= 0)
    return false;
  const std::vector<ChannelInfo> &channels = getChannels();
  const auto c = static_cast<std::size_t>(-static_cast<std::int64_t>(channel));
  return c <= channels.size() && channels[c - 1].broadcast;
}

/// Narrows the zone of `source`, before a broadcast of `edges` with two or more receivers whose
/// guards bound clocks is split into the combinations of its receivers, to the band of
/// valuations around the delays from the state's clock values (`line`): only windows along those
/// delays are listed, and the combinations that some delay gives are as many as the ends of the
/// receivers' guard windows, where over the whole zone they would be every subset of receivers.
/// Nothing changes where the band would leave nothing (the clock values lie outside the zone).
void narrowForReceivers(const DelayLine &line, SymbolicState &source, Edge *const *edges) {
  if (edges == nullptr || edges[0] == nullptr || edges[1] == nullptr ||
      !receivesBroadcast(*edges[1], source))
    return;
  int guarded = 0;
  for (Edge *const *edge = edges + 1; *edge != nullptr; ++edge)
    guarded += (*edge)->getGuardConstraint() != nullptr ? 1 : 0;
  dbm::fed_t &zone = source.getZone();
  if (guarded < 2 || zone.dimension() != line.clocks)
    return;
  std::vector<dbm::rawbound_t> band(static_cast<std::size_t>(line.clocks) * line.clocks);
  dbm::lineBand(line.values, line.clocks, line.stopped, dbm::BOUND_INFINITY / 2, band.data());
  dbm::fed_t narrowed = zone;
  narrowed.intersectWithMatrix(band.data());
  if (!narrowed.isEmpty())
    zone = std::move(narrowed);
}

/// Between the copy stage and the successor stage of a concrete listing: empties the recorded
/// source before each transition, and lists a transition whose updates only a concrete state can
/// run (a spawn, an exit, a clock's value read; an integer made from doubles, which the sink
/// finds) without a successor instead of failing the whole listing. The successor stage tells it of
/// such updates where it meets them, also in the pieces of a broadcast that it computes only once
/// the listing ends, so that neither those pieces nor the broadcasts grouped beside them are lost.
class ListingGuard : public pipeline::AbstractFilter<Successor, Successor>, public UpdateFailures {
public:
  /// A transition that `select` (borrowed; empty for none) refuses goes no further.
  ListingGuard(SymbolicState &recorded, const ListingVisitor &visit, const ListingSelection &select)
      : recorded_(recorded), visit_(visit), select_(select) {}

  bool updatesFailed(Transition transition) override {
    visit_(ListedTransition{transition, &recorded_, nullptr, false});
    return true;
  }

  bool put(Successor *item) override {
    if (item == nullptr)
      return next->put(nullptr);
    const Transition transition = item->transition;
    if (select_ && !select_(*item->state, transition.edges())) {
      item->state->recycle();
      return false;
    }
    recorded_.getZone().setEmpty();
    try {
      return next->put(item);
    } catch (const CannotEvaluateExpression &) {
      // Nothing recorded: the guards themselves could not be evaluated, which the front end
      // must hear of. A broadcast grouped for later records nothing and cannot fail here.
      if (recorded_.getZone().isEmpty())
        throw;
      visit_(ListedTransition{transition, &recorded_, nullptr, false});
      return false;
    }
  }

private:
  SymbolicState &recorded_;
  const ListingVisitor &visit_;
  const ListingSelection &select_;
};

/// The end of a concrete listing: lets time pass on each successor unless its locations forbid
/// it, tests its invariants and hands it to the visitor with the recorded source, then gives it
/// back to the pool.
class ListingSink : public pipeline::Sink<Successor> {
public:
  ListingSink(SymbolicState &recorded, const ListingVisitor &visit)
      : recorded_(recorded), visit_(visit) {}

  bool put(Successor *item) override {
    if (item == nullptr || item->state == nullptr)
      return true;
    Pooled successor(item->state);
    SymbolicState &state = *successor.state;
    if (state.usedUnknownDoubles()) {
      // The updates compared doubles, which the symbolic state does not compute: what they made
      // of the comparison (an integer, a branch taken), and the invariants that bound it, are
      // known on the concrete state alone, where such a transition is measured as one whose
      // updates fail here.
      visit_(ListedTransition{item->transition, &recorded_, nullptr, false});
      return false;
    }
    if (!unwritableRate(*state.getSystem(), state).empty()) {
      // A successor that no concrete text can carry is reached nowhere the step could reply.
      visit_(ListedTransition{item->transition, &recorded_, &state, false});
      return false;
    }
    if (!forbidsDelay(state))
      state.delay();
    const bool reached = state.getSystem()->checkInvariants(&state, nullptr);
    visit_(ListedTransition{item->transition, &recorded_, &state, reached});
    return reached;
  }

private:
  SymbolicState &recorded_;
  const ListingVisitor &visit_;
};

/// A pooled symbolic state with the concrete state's locations and variables and every clock
/// valuation its invariants allow (static processes only: a pooled state keeps the slots it had);
/// "$State_violates_invariant" when they exclude the concrete clock values.
SymbolicState *symbolicCopy(System &system, ConcreteState &state) {
  Pooled symbolic(system.newSymbolicState());
  for (std::int32_t p = 0; p < symbolic.state->getSlotCount(); ++p)
    symbolic.state->setLocation(static_cast<std::uint32_t>(p), nullptr);
  symbolic.state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));
  state.copyToSymbolic(*symbolic.state);
  symbolic.state->setLoopMark(0);
  symbolic.state->setTraceIndex(-1);
  if (!system.checkInvariants(symbolic.state, nullptr) ||
      !symbolic.state->getZone().containsValuation(
          state.getClockValuation().values.data(),
          static_cast<std::uint32_t>(system.getClockCount())))
    violatesInvariant();
  return std::exchange(symbolic.state, nullptr);
}

/// The clocks that the locations of `state` stop, as the delay measures take them; null when
/// every clock runs.
const std::uint32_t *stoppedClocks(System &system, ConcreteState &state,
                                   std::vector<std::uint32_t> &words) {
  words.assign(system.stoppedClockWords(), 0);
  return system.computeStoppedClocks(&state, words.data()) ? words.data() : nullptr;
}

/// Runs the updates of a transition on a concrete state, noting how each clock moves with a
/// delay taken before the transition: a clock that the updates set, and every clock of a
/// process they start, keeps its new value whatever the delay; a clock copied from another
/// moves as that one does.
class EntryRecorder : public StateDecorator {
public:
  EntryRecorder(ConcreteState &state, std::vector<std::int8_t> &slopes)
      : StateDecorator(&state), slopes_(slopes) {}

  void resetClock(std::uint32_t clock, std::int32_t value) override {
    state_->resetClock(clock, value);
    slope(clock) = 0;
  }
  void copyClock(std::uint32_t clock, std::uint32_t other) override {
    state_->copyClock(clock, other);
    slope(clock) = slope(other);
  }
  void setClockValue(std::uint32_t clock, double value) override {
    state_->setClockValue(clock, value);
    slope(clock) = 0;
  }
  void processStarted(std::uint32_t slot) override {
    state_->processStarted(slot);
    started_.push_back(slot);
  }
  void getClockValue(std::uint32_t clock, double &value) const override {
    state_->getClockValue(clock, value);
    readClockValues_ = true;
  }
  const std::vector<std::uint32_t> &started() const { return started_; }
  /// Whether the updates read a clock's value.
  bool readClockValues() const { return readClockValues_; }

private:
  std::int8_t &slope(std::uint32_t clock) {
    if (clock >= slopes_.size())
      slopes_.resize(clock + 1, 0);
    return slopes_[clock];
  }

  std::vector<std::int8_t> &slopes_;
  std::vector<std::uint32_t> started_;
  mutable bool readClockValues_ = false;
};

/// Gives each process of the live and idle instances of `state` its position in its record
/// again: another state that shares the processes (a copy on which a transition was tried) may
/// have moved them.
void renumberInstances(const System &system, ConcreteState &state) {
  DynamicInstances *instances = state.getDynamicInstances();
  if (instances == nullptr)
    return;
  for (const VEXA::template_t *templ : system.getDynamicTemplateList()) {
    SpawnRecord &record = instances->record(templ->dynamicIndex);
    for (std::size_t k = 0; k < record.processes.size(); ++k)
      record.processes[k]->setInstanceNumber(static_cast<std::int32_t>(k));
  }
}

/// Whether three readings a time unit apart lie on one line, as closely as doubles compute it.
bool onOneLine(double a, double b, double c) {
  const double scale = std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(c)});
  return std::fabs(c - 2 * b + a) <= 1e-9 * scale;
}

/// The window of delays, from the clock values of `state`, after which taking `edges` leads to
/// a state whose invariants hold: within the delays the state allows, the transition is taken at
/// once on a copy of the state, and the invariants after it bound the delay before it, the clocks
/// that `stopped` names (the source's stopped clocks) standing still. They must hold both with
/// the doubles the updates give and with those the successor's text reads back as (their initial
/// values). Updates that read clock values are taken after a delay of one and of two time units
/// as well: where what they write follows the delay in a straight line, the bounds and terms of
/// the invariants move with it; anywhere else (a curve, a comparison, code that tests such a
/// double, a move that starts a process) the window holds at the clock values alone and is cut
/// to the delay 0 (`atValues`), as it is where the invariants themselves read clock values along
/// a curve. For a transition whose updates only a concrete state can run (a spawn, an exit, a
/// sum over spawned processes) every bound counts; with `valueBoundsOnly`, for a transition whose
/// zones give the rest, only the bounds of double values. False when the updates, or the
/// invariants, cannot be evaluated there, the successor's text cannot be written, or no delay
/// leads anywhere; `atValues` is set all the same where the invariants were measured.
bool entryWindow(System &system, ConcreteState &state, Edge *const *edges,
                 const std::uint32_t *stopped, bool valueBoundsOnly, DelayWindow &window,
                 bool &atValues) {
  atValues = false;
  DelayWindow result;
  if (!valueBoundsOnly) {
    // The delays the state itself allows, its spawned processes included: the bound its text
    // ends with.
    GuardCollector stay(state);
    if (!invariantsHold(stay, state))
      return false;
    if (!timeMayPass(state)) {
      stay.upper = 0.0;
      stay.upperStrict = false;
    }
    result = stay;
  }
  struct Renumber {
    const System &system;
    ConcreteState &state;
    ~Renumber() { renumberInstances(system, state); }
  } renumber{system, state};

  const std::vector<double> &values = state.getClockValuation().values;
  const auto staticClocks = static_cast<std::size_t>(system.getClockCount());
  std::vector<std::int8_t> slopes(values.size(), 1);
  slopes[0] = 0;
  for (std::size_t c = 1; c < staticClocks && c < slopes.size() && stopped != nullptr; ++c)
    if (((stopped[c / 32] >> (c % 32)) & 1U) != 0)
      slopes[c] = 0;
  // How the clocks move before the transition.
  const std::vector<std::int8_t> running = slopes;
  // The transition taken on a copy of the state after `delay`: the running clocks advanced.
  auto taken = [&](ConcreteState &copy, double delay, PublicState &updates) {
    copy.setDynamicInstances(snapshotInstances(state));
    std::vector<double> &clocks = copy.getClockValuation().values;
    for (std::size_t c = 0; c < clocks.size() && c < running.size(); ++c)
      clocks[c] += running[c] * delay;
    for (Edge *const *edge = edges; *edge != nullptr; ++edge)
      copy.setLocation(static_cast<std::uint32_t>((*edge)->getProcess()->getIndex()),
                       (*edge)->getTarget());
    system.applyUpdates(&updates, edges);
  };
  try {
    ConcreteState trial(state);
    EntryRecorder recorder(trial, slopes);
    taken(trial, 0.0, recorder);
    if (!unwritableRate(system, trial).empty())
      return false;
    const std::vector<ProcessRef> &dynamics = system.getDynamicTemplates();
    const auto statics = static_cast<std::uint32_t>(system.getProcessCount());
    for (const std::uint32_t slot : recorder.started())
      if (slot >= statics && slot - statics < dynamics.size())
        for (const std::int32_t c : ownClocks(*dynamics[slot - statics]))
          if (static_cast<std::size_t>(c) < slopes.size())
            slopes[static_cast<std::size_t>(c)] = 0;

    std::optional<ConcreteState> later;
    if (recorder.readClockValues()) {
      // A process started after another delay is another instance, with variables and clocks
      // of its own: such a move is taken at the clock values alone.
      atValues = !recorder.started().empty() || !system.updatesFollowClocksLinearly(edges);
    }
    if (recorder.readClockValues() && !atValues) {
      later.emplace(state);
      taken(*later, 1.0, *later);
      ConcreteState further(state);
      taken(further, 2.0, further);
      // What the updates wrote must lie on one line through the three delays; the clocks they
      // set must move as the slopes say.
      const ValueArray<double> &d0 = trial.getDoubleArray();
      const ValueArray<double> &d1 = later->getDoubleArray();
      const ValueArray<double> &d2 = further.getDoubleArray();
      atValues = atValues || d1.size() != d0.size() || d2.size() != d0.size();
      for (std::int32_t k = 0; !atValues && k < d0.size(); ++k)
        atValues = !onOneLine(d0.data()[k], d1.data()[k], d2.data()[k]);
      const std::vector<double> &c0 = trial.getClockValuation().values;
      const std::vector<double> &c1 = later->getClockValuation().values;
      const std::vector<double> &c2 = further.getClockValuation().values;
      atValues = atValues || c1.size() != c0.size() || c2.size() != c0.size();
      for (std::size_t c = 0; !atValues && c < c0.size(); ++c)
        atValues = !onOneLine(c0[c], c1[c], c2[c]) ||
                   std::fabs(c1[c] - c0[c] - (c < slopes.size() ? slopes[c] : 0)) > 1e-9;
    }
    for (const bool readBack : {false, true}) {
      if (readBack) {
        readBackDoubles(system, trial);
        if (later)
          readBackDoubles(system, *later);
      }
      GuardCollector entry(trial, slopes);
      if (valueBoundsOnly)
        entry.measureValueBoundsOnly();
      if (later)
        entry.movesWith(*later);
      const bool holds = invariantsHold(entry, trial) && result.intersect(entry);
      atValues = atValues || entry.readClockValues();
      if (!holds)
        return false;
    }
    if (atValues)
      result.lowerUpper(0.0, false);
    if (!result.open())
      return false;
    window = result;
    return true;
  } catch (const CannotEvaluateExpression &) {
  } catch (const RuntimeException &) {
  } catch (const CompileError &) {
  } catch (const RuntimeError &) {
  }
  return false;
}

/// Whether some guard or invariant of the model uses double values, which zones cannot hold.
bool usesDoubles(const System &system) {
  if (system.hasDoublesInInvariantsOrRates())
    return true;
  for (const ProcessRef &process : system.getProcesses())
    for (const EdgeRef &edge : process->getEdges())
      if (dynamic_cast<const DoubleFormula *>(edge->getGuard()) != nullptr)
        return true;
  return false;
}

/// Whether a window holds the delay 0: the move can be taken at the state's clock values.
bool holdsNow(const DelayWindow &window) {
  return window.open() && window.lower == 0.0 && !window.lowerStrict;
}

/// The part of the windows of a concrete state's listing that its symbolic copy cannot give:
/// zones hold integer clock bounds only and symbolic states skip the double parts of code, so
/// the guards and invariants that use double values (`DoubleFormula`) are measured on the
/// concrete state itself, and a listed window is what both allow. In a model without them
/// nothing narrows.
class ValueWindows {
public:
  ValueWindows(System &system, ConcreteState &state, const std::uint32_t *stopped)
      : system_(system), state_(state), stopped_(stopped), active_(usesDoubles(system)) {
    if (!active_)
      return;
    GuardCollector stay(state);
    stay.measureValueBoundsOnly();
    if (!invariantsHold(stay, state))
      stay.upper = -1.0;
    stay_ = stay;
    stayAtValues_ = stay.readClockValues();
  }

  /// The windows within `zone` (a window that a zone of the listing gives `edges`) in which the
  /// invariants of the state and the guards of `edges` hold and no receiver of a broadcast that
  /// `edges` leave out could take part: none, one, or several where such a receiver takes part
  /// in between. Where a guard or an invariant computes with clock values along a curve, what it
  /// answers holds at the state's clock values alone: the window is cut to the delay 0.
  std::vector<DelayWindow> guardWindows(Edge *const *edges, const DelayWindow &zone) const {
    DelayWindow window = zone;
    if (!active_)
      return {window};
    bool atValues = stayAtValues_;
    if (!window.intersect(stay_))
      return {};
    for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
      if ((*edge)->getGuardConstraint() == nullptr)
        continue;
      GuardCollector guard(state_);
      guard.measureValueBoundsOnly();
      if ((*edge)->getGuardConstraint()->evaluate(&guard) == 0 || !window.intersect(guard))
        return {};
      atValues = atValues || guard.readClockValues();
    }
    std::vector<DelayWindow> windows{window};
    for (Edge *receiver : leftOutReceivers(edges)) {
      // Every bound of its guard counts: for a transition that stands for a listed one without
      // some receivers, the zones knew nothing of those left out.
      GuardCollector takes(state_);
      const bool holds = guardWindow(*receiver, takes);
      atValues = atValues || takes.readClockValues();
      if (!holds)
        continue;
      std::vector<DelayWindow> rest;
      for (const DelayWindow &part : windows)
        for (const DelayWindow &left : outside(part, takes))
          rest.push_back(left);
      windows = std::move(rest);
    }
    if (atValues) {
      std::vector<DelayWindow> now;
      for (DelayWindow part : windows) {
        part.lowerUpper(0.0, false);
        if (part.open())
          now.push_back(part);
      }
      windows = std::move(now);
    }
    return windows;
  }

  /// Narrows `window` to the delays after which taking `edges` leads to a state whose
  /// invariants hold with their parts over doubles (zones give the others); false when none
  /// does. `atValues` where that holds at the clock values alone (`entryWindow`).
  bool entry(Edge *const *edges, DelayWindow &window, bool &atValues) const {
    atValues = false;
    if (!active_ || !system_.hasDoublesInInvariantsOrRates())
      return true;
    DelayWindow leads;
    return entryWindow(system_, state_, edges, stopped_, true, leads, atValues) &&
           window.intersect(leads);
  }

  bool active() const { return active_; }

  /// The delays that the bounds over doubles of the state's invariants allow: every window this
  /// gives lies within them. All delays when the model has no such bounds.
  DelayWindow stay() const { return active_ ? stay_ : DelayWindow{}; }

  /// The windows in which `edges` are enabled, every bound of their guards counting (the
  /// sender's alone for a broadcast, and its receivers' from committed locations where the sender
  /// is in none of the state's; the first edge's alone without `all`), within the delays the
  /// state's invariants allow: where a transition of higher priority holds back others, where a
  /// receiver takes part. Where a guard is judged at the clock values alone (`atValues`), what
  /// it answers holds at delay 0 only: the window is cut to it.
  DelayWindow enabled(Edge *const *edges, bool all, bool &atValues) const {
    const DelayWindow never{1.0, 0.0, false, false};
    DelayWindow window;
    GuardCollector stay(state_);
    const bool stays = invariantsHold(stay, state_) && window.intersect(stay);
    atValues = stay.readClockValues();
    if (!stays)
      return never;
    const bool broadcast = !all || channelOf(edges[0]) != 0;
    // A broadcast from outside the committed locations of a state with one goes only with its
    // receivers from committed locations.
    const bool committed =
        all && broadcast && state_.hasCommittedLocation() && !edges[0]->getSource()->isCommitted();
    for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
      if (broadcast && edge != edges && !(committed && (*edge)->getSource()->isCommitted()))
        continue;
      GuardCollector guard(state_);
      const bool holds = guardWindow(**edge, guard) && window.intersect(guard);
      atValues = atValues || guard.readClockValues();
      if (!holds)
        return never;
    }
    if (atValues)
      window.lowerUpper(0.0, false);
    return window;
  }

  /// The positions in `edges` (a broadcast, its sender first) of the receivers whose guards use
  /// doubles, in order; none for any other transition or in a model without such guards.
  std::vector<std::size_t> doubleReceivers(Edge *const *edges) const {
    std::vector<std::size_t> positions;
    if (!active_ || channelOf(edges[0]) == 0)
      return positions;
    for (std::size_t k = 1; edges[k] != nullptr; ++k)
      if (dynamic_cast<const DoubleFormula *>(edges[k]->getGuard()) != nullptr)
        positions.push_back(k);
    return positions;
  }

private:
  /// The broadcast channel that `sender` sends on in the state; 0 when it sends on none.
  std::int32_t channelOf(const Edge *sender) const {
    if (sender->getSync() == nullptr)
      return 0;
    const std::int32_t channel = sender->getSync()->evaluate(&state_);
    const std::vector<ChannelInfo> &channels = getChannels();
    if (channel <= 0 || static_cast<std::size_t>(channel) > channels.size() ||
        !channels[static_cast<std::size_t>(channel) - 1].broadcast)
      return 0;
    return channel;
  }

  /// The receiving edges of a broadcast that `edges` send without them: edges of the static
  /// processes that take no part, leaving their current locations, receiving on the channel.
  /// Where such a guard holds the receiver takes part, so the transition without it cannot be
  /// taken there. The zones of the listing know that of the receivers without doubles in the
  /// transitions they list, but not of those that a transition standing for a listed one leaves
  /// out.
  std::vector<Edge *> leftOutReceivers(Edge *const *edges) const {
    std::vector<Edge *> receivers;
    const std::int32_t channel = channelOf(edges[0]);
    if (channel == 0)
      return receivers;
    std::vector<bool> takesPart(static_cast<std::size_t>(system_.getProcessCount()), false);
    for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
      const auto p = static_cast<std::size_t>((*edge)->getProcess()->getIndex());
      if (p < takesPart.size())
        takesPart[p] = true;
    }
    for (std::size_t p = 0; p < takesPart.size(); ++p) {
      const Location *location = state_.getLocation(static_cast<std::uint32_t>(p));
      if (takesPart[p] || location == nullptr)
        continue;
      const std::vector<std::vector<EdgeRef>> &outgoing = system_.getProcesses()[p]->getOutgoing();
      const auto local = static_cast<std::size_t>(location->getLocalIndex());
      if (local >= outgoing.size())
        continue;
      for (const EdgeRef &edge : outgoing[local])
        if (edge->getSync() != nullptr && edge->getSync()->evaluate(&state_) == -channel)
          receivers.push_back(edge.get());
    }
    return receivers;
  }

  System &system_;
  ConcreteState &state_;
  const std::uint32_t *stopped_;
  bool active_;
  DelayWindow stay_;
  bool stayAtValues_ = false;
};

/// One window of delays in which a listed transition of the simulated state can be taken, and
/// the window within it in which it leads to a state whose invariants hold (`leads`).
struct Offer {
  DelayWindow guard;
  bool leads = false;
  DelayWindow successor;
};

/// The offer of the guard window `guard`, leading where `successor` does within it (when
/// `leads`).
Offer offerWithin(const DelayWindow &guard, bool leads, DelayWindow successor) {
  const bool within = leads && successor.intersect(guard);
  return {guard, within, successor};
}

/// The windows of one listed transition of the simulated state (clock values `v`, of which
/// `stopped` stand still), at least one per zone of its source, since a source of several zones
/// (a broadcast sent alone before and after its receivers' window) is taken in several windows:
/// where the transition can be taken from that zone, what `values` allow, and where it leads
/// from there to a state that satisfies its invariants. `entry` is the window of a transition
/// whose updates only a concrete state can run. Where what the successor window says holds at
/// the clock values alone (`entryAtValues` for `entry`, or as `values` measure it), both windows
/// are cut to the delay 0. Nothing for a zone the delays never reach.
std::vector<Offer> measureListed(const ListedTransition &listed, const double *v, std::uint32_t n,
                                 const std::uint32_t *stopped, const DelayWindow *entry,
                                 bool entryAtValues, const ValueWindows &values) {
  std::vector<Offer> offers;
  Edge *const *edges = listed.transition.edges();
  if (edges == nullptr || edges[0] == nullptr)
    return offers;
  SymbolicState &source = *listed.source;
  dbm::fed_t before(n);
  DelayWindow valueEntry;
  bool atValues = false;
  const bool reached =
      listed.reached && listed.successor != nullptr && values.entry(edges, valueEntry, atValues);
  atValues = atValues || entryAtValues;
  if (reached) {
    before = listed.successor->getZone();
    source.getSystem()->stepBack(&source, edges, before, nullptr, -1, nullptr);
  }
  const dbm::fed_t zones = source.getZone();
  for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
    const dbm::fed_t part(node->zone);
    double from = 0, to = 0;
    DelayWindow zone;
    if (!part.delayWindow(v, n, &from, &to, &zone.lower, &zone.lowerStrict, &zone.upper,
                          &zone.upperStrict, stopped))
      continue;
    DelayWindow leads;
    bool have = false;
    if (reached) {
      dbm::fed_t leading = before;
      leading.intersectWith(part);
      have = leading.delayWindow(v, n, &from, &to, &leads.lower, &leads.lowerStrict, &leads.upper,
                                 &leads.upperStrict, stopped) &&
             leads.intersect(valueEntry);
    } else if (entry != nullptr) {
      leads = zone;
      have = leads.intersect(*entry);
    }
    for (DelayWindow guard : values.guardWindows(edges, zone)) {
      if (atValues)
        guard.lowerUpper(0.0, false);
      if (guard.open())
        offers.push_back(offerWithin(guard, have, leads));
    }
  }
  return offers;
}

/// Appends the items of one listed transition of the simulated state, one per window of
/// `offers`: the controllability flag, the window of delays in which the transition can be
/// taken, the window in which it leads to a state that satisfies its invariants (0 to 0 or
/// empty when the source is `frozen`: time may not pass in it), 0, the edges' identities and a
/// "." line; the earliest first.
void writeListed(std::string &out, Transition transition, bool frozen,
                 const std::vector<Offer> &offers) {
  if (offers.empty())
    return;
  Edge *const *edges = transition.edges();
  std::ostringstream identities;
  identities << "0 ";
  Edge::writeTransition(identities, edges);
  identities << "\n.\n ";
  requireWhole(identities);
  const std::string control = Transition::allControllable(transition) ? "0 " : "1 ";

  // The items in the order of their windows, the earliest first.
  struct Item {
    double from;
    bool fromStrict;
    std::string text;
  };
  std::vector<Item> items;
  for (const Offer &offer : offers) {
    items.push_back({offer.guard.lower, offer.guard.lowerStrict, std::string()});
    std::string &text = items.back().text;
    text = control;
    writeBound(text, offer.guard.lower, offer.guard.lowerStrict);
    writeBound(text, offer.guard.upper, offer.guard.upperStrict);
    const DelayWindow &leads = offer.successor;
    if (!offer.leads) {
      writeBound(text, 0.0, true);
      writeBound(text, -1.0, false);
    } else if (frozen) {
      if (leads.lower == 0.0 && !leads.lowerStrict) {
        writeBound(text, 0.0, false);
        writeBound(text, 0.0, false);
      } else {
        writeBound(text, 0.0, true);
        writeBound(text, -1.0, false);
      }
    } else {
      writeBound(text, leads.lower, leads.lowerStrict);
      writeBound(text, leads.upper, leads.upperStrict);
    }
    text += identities.str();
  }
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    return a.from < b.from || (a.from == b.from && !a.fromStrict && b.fromStrict);
  });
  for (const Item &item : items)
    out += item.text;
}

/// Called with the windows of each transition that a listed one stands for; `without` for a
/// broadcast that leaves out receivers whose doubles make them fail.
using OfferVisitor = std::function<void(Transition, const std::vector<Offer> &, bool without)>;

/// Hands `visit` the windows of a transition of the listing of `state` (measured on its symbolic
/// copy and by `values`), and of those it stands for: the zones hold no guard over doubles, so a
/// broadcast lists the receivers whose guards use doubles wherever their data and integer clock
/// bounds hold; where their doubles make them fail, the broadcast goes without them, each set of
/// them left out one more transition. Their successor windows come from the concrete state
/// (`entryWindow`), as do those of a transition whose updates only a concrete state can run.
void offersOf(System &system, ConcreteState &state, const ListedTransition &listed,
              const std::uint32_t *stopped, const ValueWindows &values, const OfferVisitor &visit) {
  Edge *const *edges = listed.transition.edges();
  if (edges == nullptr || edges[0] == nullptr)
    return;
  const double *v = state.getClockValuation().values.data();
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  DelayWindow entry;
  bool entryAtValues = false;
  const bool concrete = listed.successor == nullptr &&
                        entryWindow(system, state, edges, stopped, false, entry, entryAtValues);
  visit(listed.transition,
        measureListed(listed, v, n, stopped, concrete ? &entry : nullptr, entryAtValues, values),
        false);

  const std::vector<std::size_t> receivers = values.doubleReceivers(edges);
  if (receivers.empty())
    return;
  // The sets to leave out, each receiver in turn kept (where its guard holds) or left out (where
  // it fails): a branch whose delays run out is dropped, so that only the sets that some delay
  // gives are tried, a few per receiver however many there are.
  std::vector<DelayWindow> holds;
  for (const std::size_t r : receivers) {
    bool atValues = false;
    holds.push_back(values.enabled(edges + r, false, atValues));
  }
  std::vector<bool> leftOut(receivers.size(), false);
  const auto length = static_cast<std::size_t>(Transition::length(listed.transition) - 1);
  const bool committed = state.hasCommittedLocation();
  auto without = [&] {
    std::vector<Edge *> kept;
    bool anyCommitted = false;
    for (std::size_t k = 0, r = 0; k < length; ++k) {
      const bool receiver = r < receivers.size() && receivers[r] == k;
      if (!receiver || !leftOut[r]) {
        kept.push_back(edges[k]);
        anyCommitted = anyCommitted || edges[k]->getSource()->isCommitted();
      }
      r += receiver ? 1 : 0;
    }
    // Without its receivers from committed locations a broadcast cannot go in a committed state.
    if (committed && !anyCommitted)
      return;
    kept.push_back(nullptr);
    const Transition transition = Transition::intern(kept.data());
    const ListedTransition derived{transition, listed.source, nullptr, false};
    DelayWindow leads;
    bool leadsAtValues = false;
    const bool have = entryWindow(system, state, kept.data(), stopped, false, leads, leadsAtValues);
    visit(transition,
          measureListed(derived, v, n, stopped, have ? &leads : nullptr, leadsAtValues, values),
          true);
  };
  std::function<void(std::size_t, const std::vector<DelayWindow> &, bool)> choose =
      [&](std::size_t r, const std::vector<DelayWindow> &delays, bool any) {
        if (delays.empty())
          return;
        if (r == receivers.size()) {
          if (any)
            without();
          return;
        }
        std::vector<DelayWindow> kept;
        std::vector<DelayWindow> dropped;
        for (const DelayWindow &window : delays) {
          DelayWindow both = window;
          if (both.intersect(holds[r]))
            kept.push_back(both);
          const std::vector<DelayWindow> rest =
              holds[r].open() ? outside(window, holds[r]) : std::vector<DelayWindow>{window};
          dropped.insert(dropped.end(), rest.begin(), rest.end());
        }
        leftOut[r] = false;
        choose(r + 1, kept, any);
        leftOut[r] = true;
        choose(r + 1, dropped, true);
        leftOut[r] = false;
      };
  choose(0, {DelayWindow{}}, false);
}

/// The windows of one transition of a concrete state's listing, and whether its source forbids
/// delay. `joined`: its windows are joined with those of every other listing of the transition
/// (a broadcast without some of its receivers, measured for each variant of them).
struct ListedOffers {
  Transition transition;
  bool frozen;
  std::vector<Offer> offers;
  bool joined = false;
};

/// Whether `a` begins no later than `b`.
bool beginsFirst(const DelayWindow &a, const DelayWindow &b) {
  return a.lower < b.lower || (a.lower == b.lower && !a.lowerStrict && b.lowerStrict);
}

/// Makes `a` the union of `a` and `b` where that is one window: they overlap or one begins where
/// the other ends. False, `a` unchanged, where a gap lies between them.
bool unite(DelayWindow &a, const DelayWindow &b) {
  if (!b.open())
    return true;
  if (!a.open()) {
    a = b;
    return true;
  }
  const DelayWindow &first = beginsFirst(a, b) ? a : b;
  const DelayWindow &second = beginsFirst(a, b) ? b : a;
  if (second.lower > first.upper ||
      (second.lower == first.upper && first.upperStrict && second.lowerStrict))
    return false;
  DelayWindow both = first;
  if (second.upper > first.upper || (second.upper == first.upper && !second.upperStrict)) {
    both.upper = second.upper;
    both.upperStrict = second.upperStrict;
  }
  a = both;
  return true;
}

/// Joins the offers of one transition into as few as the windows allow: two whose guard windows
/// meet become one, unless both lead somewhere in windows with a gap between them. The earliest
/// first.
void joinOffers(std::vector<Offer> &offers) {
  std::stable_sort(offers.begin(), offers.end(),
                   [](const Offer &a, const Offer &b) { return beginsFirst(a.guard, b.guard); });
  std::vector<Offer> joined;
  for (const Offer &offer : offers) {
    if (!joined.empty()) {
      Offer &last = joined.back();
      DelayWindow guard = last.guard;
      DelayWindow successor = last.leads ? last.successor : offer.successor;
      const bool leadsMeet = !last.leads || !offer.leads || unite(successor, offer.successor);
      if (leadsMeet && unite(guard, offer.guard)) {
        last = Offer{guard, last.leads || offer.leads, successor};
        continue;
      }
    }
    joined.push_back(offer);
  }
  offers = std::move(joined);
}

/// Cuts from `offers` the delays in `held` (where a transition of higher priority is enabled),
/// and everything but the delay 0 when that transition is judged at the clock values alone
/// (`atValues`): elsewhere nobody knows whether it holds back the others.
void holdBack(std::vector<Offer> &offers, const DelayWindow &held, bool atValues) {
  DelayWindow now;
  now.lowerUpper(0.0, false);
  std::vector<Offer> rest;
  for (const Offer &offer : offers)
    for (const DelayWindow &guard :
         held.open() ? outside(offer.guard, held) : std::vector<DelayWindow>{offer.guard}) {
      DelayWindow part = guard;
      if (!atValues || part.intersect(now))
        rest.push_back(offerWithin(part, offer.leads, offer.successor));
    }
  offers = std::move(rest);
}

/// The edges of a transition as a set, for comparing transitions whatever the order of their
/// edges.
std::vector<const Edge *> edgeSet(Edge *const *edges) {
  std::vector<const Edge *> set;
  for (Edge *const *edge = edges; edge != nullptr && *edge != nullptr; ++edge)
    set.push_back(*edge);
  std::sort(set.begin(), set.end());
  return set;
}

/// The listing of `state` from its symbolic copy `copy` (taken over), every transition with its
/// windows, in the order of the listing; with `priorities` as the registry's stages resolve
/// them. Zones do not hold the guards over doubles, so in a model with priorities a transition
/// of higher priority enabled by its doubles is not seen to hold back the others: their windows
/// are cut here by the windows, measured on the concrete state, in which the guards of every
/// transition of higher priority hold. With `holding` (a sorted edge set), only the transitions
/// whose first edge it holds are listed, which are all those that can stand for a transition of
/// those edges.
std::vector<ListedOffers> listOffers(System &system, FilterConfiguration &registry,
                                     ConcreteState &state, SymbolicState *copy, bool priorities,
                                     const std::vector<const Edge *> *holding = nullptr) {
  Pooled start(copy);
  std::vector<std::uint32_t> words;
  const std::uint32_t *stopped = stoppedClocks(system, state, words);
  const ValueWindows values(system, state, stopped);
  // Every window is measured along the delays from the state's clock values, within those that
  // its copy's zone and the bounds over doubles of its invariants allow: a transition whose
  // guards miss them is left out at once.
  DelayLine line{state.getClockValuation().values.data(),
                 static_cast<std::uint32_t>(system.getClockCount()), stopped, DelayWindow{}};
  double from = 0, to = 0;
  const bool lined = copy->getZone().delayWindow(
      line.values, line.clocks, &from, &to, &line.allowed.lower, &line.allowed.lowerStrict,
      &line.allowed.upper, &line.allowed.upperStrict, stopped);
  line.allowed.intersect(values.stay());
  std::vector<ListedOffers> listing;
  // Whether time may pass is decided at the state's clock values, as for the delay its text ends
  // with and for the step that follows: an urgent edge with a clock guard forbids delay where its
  // guard holds, not wherever the zone of the state's locations lets it hold.
  const bool frozen = !timeMayPass(state);
  // The same receivers left out of each variant of a broadcast (a receiver's select value, a
  // branch) give the same transition, each within the zone of its own variant, whose clock bounds
  // say nothing of the transition without it; so may a listed transition of the same edges, where
  // no variant's clock bounds hold. The transition is listed once, with those windows joined.
  const OfferVisitor add = [&](Transition transition, const std::vector<Offer> &offers,
                               bool without) {
    for (ListedOffers &earlier : listing)
      if (earlier.transition == transition && (without || earlier.joined)) {
        earlier.offers.insert(earlier.offers.end(), offers.begin(), offers.end());
        joinOffers(earlier.offers);
        earlier.joined = true;
        return;
      }
    listing.push_back({transition, frozen, offers, without});
    if (without)
      joinOffers(listing.back().offers);
  };
  listTransitions(
      system, registry, std::exchange(start.state, nullptr), priorities,
      [&](const ListedTransition &listed) {
        offersOf(system, state, listed, stopped, values, add);
      },
      [&](SymbolicState &source, Edge *const *edges) {
        // A transition stands only for transitions with its first edge (a broadcast's sender),
        // and a broadcast's combinations of receivers cut each other only with one sender.
        if (holding != nullptr && !std::binary_search(holding->begin(), holding->end(), edges[0]))
          return false;
        // Listed, a transition whose guards miss the delays would have no window.
        if (lined && !mayHoldAlong(line, source, edges))
          return false;
        narrowForReceivers(line, source, edges);
        return true;
      });
  if (!priorities || !system.hasPriorities() || !values.active())
    return listing;
  listTransitions(
      system, registry, symbolicCopy(system, state), false, [&](const ListedTransition &higher) {
        Edge *const *edges = higher.transition.edges();
        if (edges == nullptr || edges[0] == nullptr)
          return;
        bool atValues = false;
        const DelayWindow held = values.enabled(edges, true, atValues);
        for (ListedOffers &lower : listing)
          if (PriorityFilter::hasPriorityOver(*higher.source, higher.transition, lower.transition))
            holdBack(lower.offers, held, atValues);
      });
  return listing;
}

/// Whether the listing of `state` offers a transition with exactly these edges from its clock
/// values, without a delay: one of its windows holds the delay 0.
bool offeredNow(System &system, FilterConfiguration &registry, ConcreteState &state,
                const std::vector<const Edge *> &wanted, bool priorities) {
  for (const ListedOffers &listed :
       listOffers(system, registry, state, symbolicCopy(system, state), priorities, &wanted))
    if (edgeSet(listed.transition.edges()) == wanted)
      for (const Offer &offer : listed.offers)
        if (holdsNow(offer.guard))
          return true;
  return false;
}

/// Whether the guards of `edges` hold at the clock values of `state`.
bool guardsHold(ConcreteState &state, Edge *const *edges) {
  for (Edge *const *edge = edges; *edge != nullptr; ++edge)
    if (!(*edge)->isEnabled(&state) || !(*edge)->applyGuard(&state))
      return false;
  return true;
}

/// Refuses a transition that `state` does not offer at its clock values, naming the first rule
/// it breaks: an edge that does not leave its process's current location, a guard that does not
/// hold, or a transition the listing of the state leaves out (priorities, committed locations,
/// incomplete synchronisations). A transition of the static processes is taken exactly where
/// the listing offers it, the listing's windows deciding at the bounds. The edges of dynamic
/// processes, which the symbolic listing does not see, and the moves of a state that cannot be
/// listed answer to their locations and guards only.
void requireOffered(System &system, FilterConfiguration &registry, ConcreteState &state,
                    Edge *const *edges) {
  bool dynamic = false;
  for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
    const Process &process = *(*edge)->getProcess();
    // A spawned process by its template: its own name tells what it was compiled with, which
    // differs from server to server.
    const std::string &name = process.getIndex() < system.getProcessCount()
                                  ? process.getName()
                                  : process.getTemplateName();
    if (state.getLocation(static_cast<std::uint32_t>(process.getIndex())) != (*edge)->getSource())
      throw ProtocolError("Process %s is not in the source location of its edge", name.c_str());
    dynamic = dynamic || process.getIndex() >= system.getProcessCount();
  }
  if (dynamic) {
    if (!guardsHold(state, edges))
      throw ProtocolError("$State_does_not_satisfy_guards_of_transition");
    return;
  }

  const std::vector<const Edge *> wanted = edgeSet(edges);
  bool offered = false;
  bool withoutPriorities = false;
  try {
    offered = offeredNow(system, registry, state, wanted, true);
    withoutPriorities =
        !offered && system.hasPriorities() && offeredNow(system, registry, state, wanted, false);
  } catch (const CannotEvaluateExpression &) {
    // The state cannot be listed (guards over spawned processes, a fault of the model's code):
    // the move answers to its locations and guards, and the listing of its successor reports
    // what fails there.
    offered = guardsHold(state, edges);
  } catch (const RuntimeException &) {
    offered = guardsHold(state, edges);
  }
  if (offered)
    return;
  if (!guardsHold(state, edges))
    throw ProtocolError("$State_does_not_satisfy_guards_of_transition");
  if (withoutPriorities)
    throw ProtocolError("A transition of higher priority is enabled in this state");
  if (state.hasCommittedLocation()) {
    bool committed = false;
    for (Edge *const *edge = edges; *edge != nullptr; ++edge)
      committed = committed || (*edge)->getSource()->isCommitted();
    if (!committed)
      throw ProtocolError("A process in a committed location must take part in the transition");
  }
  throw ProtocolError("The edges are not a complete synchronisation in this state");
}

struct Segment {
  std::int32_t row;
  std::int32_t value;
  double from;
  double to;
  bool fromStrict;
  bool toStrict;
};

/// Narrows `window` to the delays in which the parts over doubles of a chart row's condition (a
/// `DoubleFormula`) hold, measured on the values `state` holds as a guard's window is; the zones
/// of its symbolic form give the rest. False when none. Where the condition reads clock values
/// along a curve or inside a disjunction, what it answers holds at the clock values alone: the
/// window ends at the delay 0.
bool conditionWindow(ConcreteState &state, Expression &condition, DelayWindow &window) {
  GuardCollector view(state);
  view.measureValueBoundsOnly();
  if (condition.evaluate(&view) == 0 || !window.intersect(view))
    return false;
  if (view.readClockValues())
    window.lowerUpper(0.0, false);
  return window.open();
}

/// The value a chart row shows where its condition holds. It is computed on the symbolic copy
/// where it can be; one computed from doubles, which symbolic states do not compute, is read on
/// the values the successor holds, and one that reads a clock's value (`x > d ? 1 : 0`) too,
/// which then holds at the clock values sent alone: `atValuesSent` says so.
std::int32_t rowValue(Expression &value, SymbolicState &symbolic, ConcreteState &successor,
                      bool &atValuesSent) {
  symbolic.forgetUnknownDoubles();
  try {
    const std::int32_t shown = value.evaluate(&symbolic);
    return symbolic.usedUnknownDoubles() ? value.evaluate(&successor) : shown;
  } catch (const CannotEvaluateExpression &) {
    // A zone cannot give a clock's value as a number; the successor can. A fault of the value's
    // own (a division by zero) is met there again and reported as before.
    atValuesSent = true;
    return value.evaluate(&successor);
  }
}

/// The chart segments of the successor, in row and entry order. A row's segments follow its
/// condition as a listed guard's windows do: the zones of its symbolic form, and for a condition
/// over doubles, which symbolic states do not compute, the window of its parts over doubles on
/// the values the successor holds. A value computed from doubles is read there too.
std::vector<Segment> ganttSegments(System &system, ConcreteState &successor) {
  std::vector<Segment> segments;
  const std::vector<GanttRow> &rows = system.getGanttRows();
  if (rows.empty())
    return segments;
  std::vector<std::uint32_t> stopped(system.stoppedClockWords(), 0);
  const bool anyStopped = system.computeStoppedClocks(&successor, stopped.data());
  const std::uint32_t *stoppedBits = anyStopped ? stopped.data() : nullptr;
  const bool canDelay = timeMayPass(successor);
  Pooled symbolic;
  if (canDelay) {
    symbolic.reset(system.newSymbolicState());
    symbolic.state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));
    successor.copyToSymbolic(*symbolic.state);
  }
  const double *v = successor.getClockValuation().values.data();
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto row = static_cast<std::int32_t>(r);
    for (const auto &[predicate, value] : rows[r].entries) {
      if (!canDelay) {
        if (predicate->evaluate(&successor) != 0)
          segments.push_back({row, value->evaluate(&successor), 0.0, 0.0, false, false});
        continue;
      }
      DelayWindow values;
      const bool overDoubles = dynamic_cast<const DoubleFormula *>(predicate.get()) != nullptr;
      if (overDoubles && !conditionWindow(successor, *predicate, values))
        continue;
      Pooled copy(symbolic.state->clone());
      if (predicate->evaluate(copy.state) == 0)
        continue;
      bool atValuesSent = false;
      const std::int32_t shown = rowValue(*value, *copy.state, successor, atValuesSent);
      if (atValuesSent)
        values.lowerUpper(0.0, false);
      const dbm::fed_t zones = copy.state->getZone();
      for (const dbm::ZoneNode *node = zones.head(); node != nullptr; node = node->next) {
        double enter = 0, enterExact = 0, stay = 0, stayExact = 0;
        bool enterStrict = false, stayStrict = false;
        if (!dbm::minDelayToEnter(node->zone, v, n, &enter, &enterExact, &enterStrict,
                                  stoppedBits) ||
            !dbm::maxDelayToStay(node->zone, v, n, &stay, &stayExact, &stayStrict, stoppedBits))
          continue;
        DelayWindow part{enterExact, stayExact, enterStrict, stayStrict};
        if ((overDoubles || atValuesSent) && !part.intersect(values))
          continue;
        segments.push_back(
            {row, shown, part.lower, part.upper, part.lowerStrict, part.upperStrict});
      }
    }
  }
  return segments;
}

/// For the time of a request: the instances of dynamic templates compiled for it (for the
/// processes of its state text, for the spawns of its step) are the compiler's request instances,
/// kept for the requests that follow up to a bound. Declared before anything that holds them, so
/// that it ends after them.
class RequestInstances {
public:
  explicit RequestInstances(Compiler &compiler) : compiler_(compiler) {
    compiler.beginConcreteRequest();
  }
  RequestInstances(const RequestInstances &) = delete;
  RequestInstances &operator=(const RequestInstances &) = delete;
  ~RequestInstances() { compiler_.endConcreteRequest(); }

private:
  Compiler &compiler_;
};

} // namespace

void modelCodeAsProtocolError(const std::function<void()> &body) {
  try {
    body();
  } catch (const CannotEvaluateExpression &e) {
    throw ProtocolError("%s", e.what());
  } catch (const RuntimeException &e) {
    throw ProtocolError("%s", e.what());
  } catch (const CompileError &e) {
    throw ProtocolError("%s", e.what());
  }
}

void requireWhole(const std::ostringstream &text) {
  if (!text)
    throw std::bad_alloc();
}

bool timeMayPass(ConcreteState &state) {
  for (std::int32_t p = state.getStaticProcessCount(); p < state.getSlotCount(); ++p) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(p));
    if (location != nullptr && (location->isCommitted() || location->isUrgent()))
      return false;
  }
  return state.canDelay(nullptr);
}

bool mayHoldAlong(const DelayLine &line, SymbolicState &state, Edge *const *edges) {
  if (edges == nullptr)
    return true;
  LineView view(state, line);
  try {
    for (Edge *const *edge = edges; *edge != nullptr; ++edge) {
      const Expression *guard = (*edge)->getGuardConstraint();
      if (guard == nullptr || !guard->convex || receivesBroadcast(**edge, state))
        continue;
      if (!(*edge)->applyGuard(&view))
        return false;
    }
  } catch (const CannotEvaluateExpression &) {
    return true;
  } catch (const RuntimeException &) {
    return true;
  }
  return view.open();
}

void writeBound(std::string &out, double value, bool strict) {
  if (value == kSmallestNormal) {
    out += "-inf 1 ";
    return;
  }
  if (value >= kLargest) {
    out += "inf 1 ";
    return;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.6f %d ", value, strict ? 1 : 0);
  out += text;
}

void writeBound(Wire &wire, double value, bool strict) {
  std::string text;
  writeBound(text, value, strict);
  wire.write(text);
}

// --- The listing of a state -------------------------------------------------------------------

void listTransitions(System &system, FilterConfiguration &registry, SymbolicState *state,
                     bool priorities, const ListingVisitor &visit, const ListingSelection &select) {
  Pooled start(state);
  // A state text carries no meta values: whatever lists a state's moves starts from the declared
  // ones, as the step that takes one of them does.
  system.resetSharedValues();
  Pooled recorded(system.newSymbolicState());
  recorded.state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));

  pipeline::ConnectableCollection members;
  auto *transitions = members.add(
      registry.getFilterAs<pipeline::Filter<SymbolicState, Successor>>("transition-filter"));
  pipeline::Filter<Successor, Successor> *copies = nullptr;
  if (priorities)
    copies =
        members.add(registry.getFilterAs<pipeline::Filter<Successor, Successor>>("copy-filter"));
  else
    copies = members.add(std::make_unique<LazyCopyFilter>());
  auto *successors =
      members.add(registry.getFilterAs<pipeline::Filter<Successor, Successor>>("successor-filter"));
  auto *guard = members.add(std::make_unique<ListingGuard>(*recorded.state, visit, select));
  auto *sink = members.add(std::make_unique<ListingSink>(*recorded.state, visit));
  // Without the copy stage every transition would carry the one state the transition stage
  // took over; without the successor stage nothing records the source of a transition.
  if (transitions == nullptr || copies == nullptr || successors == nullptr)
    throw Bug("The registry has no transition, copy or successor stage");

  if (auto *stage = dynamic_cast<SuccessorFilter *>(successors))
    stage->setUpdateFailures(guard);
  // transition -> copy -> guard -> successor -> sink
  successors->connect(sink);
  guard->connect(successors);
  copies->connect(guard);
  transitions->connect(copies);

  members.setProperty(verifier::RECORD_SOURCE, recorded.state);
  members.setProperty(verifier::SYSTEM, &system);
  members.prepare();
  try {
    // The transition stage takes the state over; the stages behind give it back.
    transitions->put(std::exchange(start.state, nullptr));
  } catch (...) {
    try {
      members.finish();
    } catch (...) {
    }
    throw;
  }
  members.finish();
}

// --- The commands -----------------------------------------------------------------------------

std::unique_ptr<ConcreteState> initialConcreteState(System &system) {
  try {
    std::unique_ptr<ConcreteState> state = system.getInitialConcreteState();
    GuardCollector window(*state);
    if (!invariantsHold(window, *state))
      throw ProtocolError("$The_initial_state_is_not_defined");
    return state;
  } catch (const InitialStateUndefinedException &) {
    throw ProtocolError("$The_initial_state_is_not_defined");
  } catch (const CannotEvaluateExpression &e) {
    throw ProtocolError("%s", e.what());
  }
}

void concreteGetSuccessor(Wire &wire, FilterConfiguration &registry, System &system,
                          Compiler &compiler) {
  const RequestInstances instances(compiler);
  ConcreteRequest request = readConcreteRequest(wire, system, compiler);
  std::unique_ptr<ConcreteState> state = std::move(request.state);
  const std::vector<Edge *> edges = std::move(request.edges);
  Transition transition = Transition::intern(edges.data());

  modelCodeAsProtocolError([&] {
    system.resetSharedValues();
    requireWritableRates(system, *state);
    if (!invariantsHoldExactly(*state))
      violatesInvariant();
    if (edges.front() != nullptr)
      requireOffered(system, registry, *state, edges.data());
    // The listing that offered the move ran the updates of every move: the move itself starts
    // from the declared meta values again.
    system.resetSharedValues();
    for (Edge *const *edge = edges.data(); *edge != nullptr; ++edge)
      state->setLocation(static_cast<std::uint32_t>((*edge)->getProcess()->getIndex()),
                         (*edge)->getTarget());
    system.applyUpdates(state.get(), transition.edges());
    requireWritableRates(system, *state);
    if (!invariantsHoldExactly(*state))
      violatesInvariant();
    // The reply describes the successor as its text reads back, which carries no doubles: it
    // must be a state too.
    readBackDoubles(system, *state);
    if (!invariantsHoldExactly(*state))
      violatesInvariant();
  });

  // The whole reply is built before anything is written: a failure at any later point (a
  // symbolic invariant or guard the model's code cannot evaluate, a chart predicate) must give
  // one error reply, not an error behind an "ok" that a front end has already taken.
  std::string reply = "ok\n";
  writeConcreteState(reply, *state);

  Pooled symbolic;
  modelCodeAsProtocolError([&] { symbolic.reset(symbolicCopy(system, *state)); });

  reply += "ok\n";
  modelCodeAsProtocolError([&] {
    for (const ListedOffers &listed :
         listOffers(system, registry, *state, std::exchange(symbolic.state, nullptr), true))
      writeListed(reply, listed.transition, listed.frozen, listed.offers);
  });
  reply += "\n.\n";

  std::vector<Segment> segments;
  modelCodeAsProtocolError([&] {
    system.resetSharedValues();
    segments = ganttSegments(system, *state);
  });
  reply += std::to_string(segments.size()) + " ";
  for (const Segment &segment : segments) {
    reply += std::to_string(segment.row) + " " + std::to_string(segment.value) + " ";
    writeBound(reply, segment.from, segment.fromStrict);
    writeBound(reply, segment.to, segment.toStrict);
  }
  reply += "\n.\n";
  wire.write(reply);
}

} // namespace server
