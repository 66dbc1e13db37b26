#include "smc/entry_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/exceptions.h"
#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/state_decorator.h"
#include "model/system.h"
#include "smc/carried_values.h"
#include "smc/delay_line.h"
#include "smc/run_instances.h"
#include "vexa/records.h"

namespace concrete {
namespace {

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

} // namespace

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

} // namespace concrete
