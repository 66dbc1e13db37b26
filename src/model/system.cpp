/*
 * Carries the run-time side of the model: it lends out states, fills them with initial values,
 * runs the updates of transitions, looks up variables and prints states and counters. A symbolic
 * initial state comes from the pool, has its zone set to the origin and passes through
 * `initialiseState`; if that throws, the state goes back to the pool. Values live in two places:
 * most are in the state passed in, while shared ones sit in the variable objects and are read and
 * written with a null state. Those shared values outlast any state, so they have their own save,
 * restore and reset. Variable and clock numbers are resolved through `getVariable`, which answers
 * null for a number that is not in the tables.
 */
#include "model/system.h"

#include <algorithm>
#include <new>
#include <ostream>
#include <set>

#include "model/discrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/state_decorator.h"
#include "model/symbolic_state.h"

namespace {

// The largest location table a state's 24-bit location numbers can address.
constexpr std::size_t kMaxLocations = 16777216;

// A null mask selects every index; any other mask needs an entry for each index a caller asks
// about.
bool selects(const std::uint8_t *mask, std::size_t i) { return mask == nullptr || mask[i] != 0; }

// Builds a left-leaning chain: adding u1, u2 and u3 gives u1, then (u1, u2), then ((u1, u2), u3).
ExpressionRef appended(const ExpressionRef &stored, ExpressionRef update) {
  if (!stored) {
    return update;
  }
  return ExpressionRef(new CommaExpression(stored, std::move(update)));
}

} // namespace

System::System() = default;

// The pool holds plain pointers, which the vector would not delete by itself.
System::~System() { clearStatePool(); }

void System::accept(ModelVisitor &visitor) {
  for (const ProcessRef &process : processes_) {
    process->accept(visitor);
  }
  visitor.visitSystem(*this);
}

void System::reserveLocations(std::size_t n) {
  // Exactly 16777216 (2^24) still passes: the numbers 0 to 16777215 then fill the 24 bits.
  if (n > kMaxLocations) {
    throw RuntimeError("Cannot handle systems with more than 16777216 locations");
  }
  locations_.reserve(n);
}

SymbolicState *System::newSymbolicState() {
  ++statesHandedOut_;
  while (!pool_.empty()) {
    SymbolicState *state = pool_.back();
    // Taken off before it is returned, so that a state is never in the pool and with a caller at
    // once. A null entry is dropped and the search goes on.
    pool_.pop_back();
    if (state != nullptr) {
      return state;
    }
  }
  // Symbolic states hold every double at its initial value (a clock rate read from a double that
  // no update writes is read there), and neither copies nor stored states carry doubles: a state
  // gets them once, here, and keeps them through the pool.
  auto *state = new SymbolicState(*this);
  // Until the return the new state has no owner but this function, so a failure here has to delete
  // it.
  try {
    assignInitialDoubles(state);
  } catch (...) {
    delete state;
    throw;
  }
  return state;
}

void System::returnToPool(DiscreteState *state) noexcept {
  if (state == nullptr) {
    return;
  }
  SymbolicState *symbolic = state->asSymbolic();
  // A state of another system is built for that system's layout and must not be handed out here.
  if (symbolic != nullptr && symbolic->getSystem() == this) {
    // Counted before the push: a state that the pool cannot take is deleted below but still counts
    // as returned, which keeps the difference from `statesHandedOut_` right.
    ++statesReturned_;
    try {
      pool_.push_back(symbolic);
      return;
    } catch (const std::bad_alloc &) {
      // States come back on cleanup paths (a search cut short, a path let go) that must not
      // fail; when the pool cannot take one more, the state goes instead.
    }
  }
  // Reached by states that are not symbolic, by those of another system, and after a failed push.
  // A failed push leaves the pool unchanged, so no pointer to the deleted state stays behind.
  delete state;
}

void System::clearStatePool() {
  // The return counter stays as it is, since these states were counted when they came back. The
  // pointers must leave the pool with them, or `newSymbolicState` would hand out deleted states.
  for (SymbolicState *state : pool_) {
    delete state;
  }
  pool_.clear();
}

SymbolicState *System::getInitialState(const std::uint8_t *mask) {
  SymbolicState *state = newSymbolicState();
  try {
    dbm::fed_t &zone = state->getZone();
    // A pooled state still has the zone, loop mark and trace index of its last use, so all of them
    // are set again here.
    zone.setEmpty(static_cast<std::uint32_t>(getClockCount()));
    zone.makeOrigin();
    state->setLoopMark(0);
    state->setTraceIndex(-1);
    initialiseState(state, mask);
  } catch (...) {
    returnToPool(state);
    throw;
  }
  return state;
}

// The order matters: zeros first, then locations and declared initial values over them, and the
// invariants last, because they are evaluated on the finished state.
DiscreteState *System::initialiseState(DiscreteState *state, const std::uint8_t *mask) {
  // A state sized before the last process was registered has no slot for it.
  if (state->getStaticProcessCount() != getProcessCount()) {
    throw Bug("The state was built for another process count");
  }
  ValueArray<std::int32_t> &ints = state->getVariableArray();
  // Clears only the fixed part of the array. Integers that `stateVariables_` does not list would
  // otherwise keep what an earlier use of a pooled state left.
  std::fill_n(ints.data(), ints.fixedCount(), 0);
  ValueArray<std::int32_t> &metas = state->getMetaArray();
  std::fill_n(metas.data(), metas.fixedCount(), 0);
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    state->setLocation(static_cast<std::uint32_t>(i), processes_[i]->getInitialLocation());
  }
  for (std::int32_t number : stateVariables_) {
    Variable *variable = getVariable(number);
    variable->setValue(state, variable->getInitialValue());
  }
  // A double's integer initial value is 0: without this, `double d = 2.5` would start at 0 in
  // every symbolic initial state, though the concrete one starts it at 2.5.
  assignInitialDoubles(state);
  if (!checkInvariants(state, mask)) {
    throw InitialStateUndefinedException();
  }
  return state;
}

void System::assignInitialDoubles(PublicState *state) const {
  for (const std::int32_t number : doubles_) {
    // The cast gives null both for a number without a variable and for a variable of another type,
    // so such entries are skipped.
    if (auto *variable = dynamic_cast<FPVariable *>(getVariable(number))) {
      variable->setDouble(state, variable->getInitialDouble());
    }
  }
}

bool System::checkInvariants(PublicState *state, const std::uint8_t *mask) const {
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (!selects(mask, i)) {
      continue;
    }
    const Location *location = state->getLocation(static_cast<std::uint32_t>(i));
    // A slot without a location, or a location without an invariant, counts as satisfied.
    if (location != nullptr && location->getInvariant() != nullptr &&
        location->getInvariant()->evaluate(state) == 0) {
      return false;
    }
  }
  return true;
}

void System::saveSharedValues() {
  // Each save replaces the one before; saves do not nest.
  savedShared_.clear();
  savedSharedDoubles_.clear();
  for (std::int32_t number : systemMetas_) {
    if (const Variable *variable = getVariable(number)) {
      savedShared_.emplace_back(number, variable->getValue(nullptr));
    }
  }
  // There is a number list for shared integers, but shared doubles are found by their type in both
  // tables.
  for (const std::vector<VariableRef> *table : {&variables_, &dynamicVariables_}) {
    for (const VariableRef &variable : *table) {
      if (dynamic_cast<const SystemMetaFPVariable *>(variable.get()) != nullptr) {
        savedSharedDoubles_.emplace_back(variable->getNumber(), variable->getDouble(nullptr));
      }
    }
  }
}

void System::restoreSharedValues() {
  // The saved pairs are kept, so one save can serve several restores. Variables are looked up
  // again by number, and a number that no longer resolves is skipped.
  for (const auto &[number, value] : savedShared_) {
    if (Variable *variable = getVariable(number)) {
      variable->setValue(nullptr, value);
    }
  }
  for (const auto &[number, value] : savedSharedDoubles_) {
    if (Variable *variable = getVariable(number)) {
      variable->setDouble(nullptr, value);
    }
  }
}

// Works from the variables themselves and leaves the values of the last `saveSharedValues`
// untouched.
void System::resetSharedValues() {
  for (std::int32_t number : systemMetas_) {
    if (auto *meta = dynamic_cast<SystemMetaVariable *>(getVariable(number))) {
      meta->restart();
    }
  }
  for (const std::vector<VariableRef> *table : {&variables_, &dynamicVariables_}) {
    for (const VariableRef &variable : *table) {
      if (auto *meta = dynamic_cast<SystemMetaFPVariable *>(variable.get())) {
        meta->restart();
      }
    }
  }
}

void System::applyUpdates(PublicState *state, Edge *const *transition) {
  if (modest_) {
    applyModestUpdates(state, transition);
    return;
  }
  runUpdates(state, transition);
}

void System::applyModestUpdates(PublicState *state, Edge *const *transition) {
  // Every write goes to the buffer while reads still see the state from before the transition;
  // a failed update leaves the state as it was.
  if (!modestScratch_) {
    modestScratch_ = std::make_unique<ModestScratch>();
  }
  // With x = 1 and y = 2, an edge with x = y followed by one with y = x ends at x = 2, y = 1; run
  // directly on the state, both would end at 2.
  ModestState modest(state, *modestScratch_, intSlots_);
  runUpdates(&modest, transition);
  // Reached only when every update has run; an exception skips it, and the buffered writes never
  // reach the state.
  modest.commit();
}

void System::runUpdates(PublicState *state, Edge *const *transition) {
  if (beforeUpdate_) {
    beforeUpdate_->evaluate(state);
  }
  // Without a transition only the before and after updates run. The array itself must end in a
  // null entry, as no length is passed.
  if (transition != nullptr) {
    for (Edge *const *edge = transition; *edge != nullptr; ++edge) {
      if (Expression *update = (*edge)->getUpdate()) {
        update->evaluate(state);
      }
    }
  }
  if (afterUpdate_) {
    afterUpdate_->evaluate(state);
  }
}

void System::addBeforeUpdate(ExpressionRef update, ClockValueFlow flow) {
  beforeUpdate_ = appended(beforeUpdate_, std::move(update));
  // One flow is kept per update, in the order of the chained expressions, so that
  // `updatesFollowClocksLinearly` can walk them as they run.
  beforeFlows_.push_back(std::move(flow));
}

void System::addAfterUpdate(ExpressionRef update, ClockValueFlow flow) {
  afterUpdate_ = appended(afterUpdate_, std::move(update));
  afterFlows_.push_back(std::move(flow));
}

bool System::updatesFollowClocksLinearly(Edge *const *transition) const {
  // What an update writes from clock values moves with the delay for the updates after it.
  std::set<std::int32_t> moving;
  // The same set passes through all three loops, so their order must stay that of `runUpdates`: an
  // edge may read a variable that a before update wrote from a clock.
  for (const ClockValueFlow &flow : beforeFlows_) {
    if (!flow.follows(moving)) {
      return false;
    }
  }
  for (Edge *const *edge = transition; edge != nullptr && *edge != nullptr; ++edge) {
    if (!(*edge)->getClockValueFlow().follows(moving)) {
      return false;
    }
  }
  for (const ClockValueFlow &flow : afterFlows_) {
    if (!flow.follows(moving)) {
      return false;
    }
  }
  return true;
}

Variable *System::getVariable(std::int32_t number) const {
  if (number < 0) {
    return nullptr;
  }
  if (number < kDynamicVariableBase) {
    const auto index = static_cast<std::size_t>(number);
    return index < variables_.size() ? variables_[index].get() : nullptr;
  }
  // The base is 268435456, so number 268435458 is entry 2 of the dynamic table.
  const auto dynamic = static_cast<std::size_t>(number - kDynamicVariableBase);
  return dynamic < dynamicVariables_.size() ? dynamicVariables_[dynamic].get() : nullptr;
}

Variable *System::getClockVariable(std::uint32_t clock) const {
  if (clock < clocks_.size()) {
    return getVariable(clocks_[clock]);
  }
  // With 3 static clocks, index 4 is entry 1 of the dynamic clocks. The subtraction cannot wrap,
  // because smaller indices have returned above.
  const std::size_t dynamic = clock - clocks_.size();
  return dynamic < dynamicClocks_.size() ? getVariable(dynamicClocks_[dynamic]) : nullptr;
}

Variable *System::findVariable(const std::string &name) const {
  for (const VariableRef &variable : variables_) {
    if (variable->getName() == name) {
      return variable.get();
    }
  }
  return nullptr;
}

Process *System::findProcess(const std::string &name) const {
  // Static processes are searched first, so one of them hides a dynamic template of the same name.
  for (const std::vector<ProcessRef> *list : {&processes_, &dynamicTemplates_}) {
    for (const ProcessRef &process : *list) {
      if (process->getName() == name) {
        return process.get();
      }
    }
  }
  return nullptr;
}

void System::printLayout(std::ostream &out) const {
  for (const VariableRef &variable : variables_) {
    variable->print(out);
    out << std::endl;
  }
}

void System::printLocations(const DiscreteState &state, std::ostream &out,
                            const std::uint8_t *mask) const {
  out << "( ";
  const auto slots = static_cast<std::size_t>(state.getSlotCount());
  for (std::size_t i = 0; i < slots; ++i) {
    const Location *location = state.getLocation(static_cast<std::uint32_t>(i));
    // The mask is read for every slot of the state, so it must also cover the slots behind the
    // static processes.
    if (!selects(mask, i) || location == nullptr) {
      continue;
    }
    const Process *process = nullptr;
    if (i < processes_.size()) {
      // Slots behind the static processes are named by position: with 2 processes, slot 3 takes
      // the name of template 1. A slot beyond both lists prints an empty name before the dot.
      process = processes_[i].get();
    } else if (i - processes_.size() < dynamicTemplates_.size()) {
      process = dynamicTemplates_[i - processes_.size()].get();
    }
    out << (process != nullptr ? process->getName() : std::string()) << "." << location->getName()
        << " ";
  }
  out << ")";
}

void System::printVariables(DiscreteState &state, std::ostream &out) const {
  for (std::int32_t number : stateVariables_) {
    const Variable *variable = getVariable(number);
    out << variable->getName() << "=";
    // A double's integer value is its truncation; the text shows the value itself.
    if (dynamic_cast<const FPVariable *>(variable) != nullptr) {
      out << variable->getDouble(&state);
    } else {
      out << variable->getValue(&state);
    }
    out << " ";
  }
}

// One process P in idle and an integer x at 1 give "( P.idle ) x=1 " and the newline; the blank
// after the last value is part of the text.
void System::printState(DiscreteState &state, std::ostream &out, const std::uint8_t *mask) const {
  printLocations(state, out, mask);
  out << " ";
  printVariables(state, out);
  out << "\n";
}

void System::print(std::ostream &out) const {
  out << "The system has " << processes_.size() << " processes.\n\n";
  for (const ProcessRef &process : processes_) {
    process->print(out);
  }
}

// The counters sit in the location records and edges, not in states, so they add up over runs
// until they are cleared here. The edges covered are those of the static processes, the same ones
// `printStatistics` lists.
void System::resetStatistics() {
  for (Location &location : locations_.records()) {
    location.setEntryCount(0);
    location.setTimeSpent(0.0);
  }
  for (const ProcessRef &process : processes_) {
    for (const EdgeRef &edge : process->getEdges()) {
      edge->setVisitCount(0);
    }
  }
}

void System::printStatistics(std::ostream &out) const {
  const auto processName = [this](const Location &location) {
    // A negative index turns into a huge unsigned value, fails the range test and yields an empty
    // name.
    const auto index = static_cast<std::size_t>(location.getProcessIndex());
    return index < processes_.size() ? processes_[index]->getName() : std::string();
  };
  out << "\nEntered locations:\n";
  for (const Location &location : locations_.records()) {
    out << processName(location) << "." << location.getName() << " => " << location.getEntryCount()
        << "\n";
  }
  out << "\nTime spent in locations:\n";
  for (const Location &location : locations_.records()) {
    out << processName(location) << "." << location.getName() << " => " << location.getTimeSpent()
        << "\n";
  }
  out << "\nVisited edges: \n";
  for (const ProcessRef &process : processes_) {
    for (const EdgeRef &edge : process->getEdges()) {
      edge->print(out, 0);
      out << " => " << edge->getVisitCount() << "\n";
    }
  }
}
