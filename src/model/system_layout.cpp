// Registration of variables, clocks and processes: numbering, the number lists and slots.
#include <algorithm>

#include <boost/format.hpp>

#include "model/exceptions.h"
#include "model/system.h"

namespace {

// Gives an element the name a declaration index would: "b" with index 3 becomes "b[3]".
std::string elementName(const std::string &name, std::int32_t index) {
  return (boost::format("%1%[%2%]") % name % index).str();
}

// Removes the numbers of the half-open range [from, to) and keeps the order of the rest. Because
// the range ends at the current end of one kind, cutting static numbers leaves dynamic ones in a
// mixed list alone.
void dropFrom(std::vector<std::int32_t> &numbers, std::int32_t from, std::int32_t to) {
  std::erase_if(numbers, [from, to](std::int32_t number) { return from <= number && number < to; });
}

} // namespace

// A number is the variable's index in its own list, and dynamic numbers are offset by the base so
// the two kinds never mix: with 5 static variables the next is 5, with 2 dynamic ones it is the
// base plus 2. The result holds only until the next addVariable, so callers that note it in a
// number list must register that same variable next.
std::int32_t System::nextNumber(bool dynamic) const {
  return dynamic ? kDynamicVariableBase + static_cast<std::int32_t>(dynamicVariables_.size())
                 : static_cast<std::int32_t>(variables_.size());
}

// The common end of every registration. The number must be set before the push, since it is taken
// from the list's size. The list keeps a reference, so the returned raw pointer stays good until
// the variable is truncated.
Variable *System::addVariable(VariableRef variable, bool dynamic) {
  variable->setNumber(nextNumber(dynamic));
  if (dynamic) {
    variable->setOfDynamicTemplate(true);
    dynamicVariables_.push_back(variable);
  } else {
    variables_.push_back(variable);
  }
  return variable.get();
}

// A constant takes a number but no slot, so adding one never changes the shape of a state.
Variable *System::addConstant(std::int32_t value, bool dynamic) {
  return addVariable(VariableRef(new ConstantVariable(value, dynamic)), dynamic);
}

Variable *System::addConstantFP(double value, bool dynamic) {
  return addVariable(VariableRef(new ConstantFPVariable(value)), dynamic);
}

Variable *System::addLocationVariable(std::int32_t processIndex, const Location *location,
                                      bool dynamic) {
  return addVariable(VariableRef(new LocationVariable(location->getName(), processIndex, location)),
                     dynamic);
}

Variable *System::addSystemMeta(const std::string &name, std::int32_t lower, std::int32_t upper,
                                std::int32_t initial, bool dynamic) {
  VariableRef variable(new SystemMetaVariable(initial, lower, upper, name));
  // nextNumber is read before addVariable grows the list, so the number noted here is the one the
  // variable receives.
  systemMetas_.push_back(nextNumber(dynamic));
  return addVariable(std::move(variable), dynamic);
}

Variable *System::addSystemMetaFP(const std::string &name, double value, bool dynamic) {
  return addVariable(VariableRef(new SystemMetaFPVariable(value, name)), dynamic);
}

// Meta slots are counted apart from the integer slots and have no dynamic part behind them, so no
// dynamic variable has to move. The variable is given the count before it is raised, which is its
// zero-based slot.
Variable *System::addStateMeta(const std::string &name, std::int32_t lower, std::int32_t upper,
                               std::int32_t initial) {
  VariableRef variable(new StateMetaVariable(initial, lower, upper, name, metaSlots_));
  const std::int32_t number = nextNumber(false);
  metaVariables_.push_back(number);
  stateVariables_.push_back(number);
  ++metaSlots_;
  return addVariable(std::move(variable), false);
}

// A state keeps its dynamic part right after its static part. A static slot added once processes
// of dynamic templates exist (the variables of a later query) takes the place of the first
// dynamic slot, so every dynamic variable of that kind moves up by one.
void System::makeStaticSlot(bool doubles) {
  // Only the places move here; the caller must raise the static count itself. With 3 static and 2
  // dynamic integer slots, the dynamic variables go from 3 and 4 to 4 and 5, and slot 3 is free
  // for the newcomer.
  for (const std::int32_t number : doubles ? dynamicDoubles_ : dynamicIntVariables_) {
    Variable *variable = getVariable(number);
    if (auto *plain = dynamic_cast<StateVariable *>(variable)) {
      plain->setSlot(plain->getSlot() + 1);
    } else if (auto *fp = dynamic_cast<FPVariable *>(variable)) {
      fp->setSlot(fp->getSlot() + 1);
    } else {
      // Whatever the two dynamic lists hold must own a slot that can be moved; skipping an unknown
      // kind would leave it sharing a place with its neighbour.
      throw Bug("A dynamic variable in no slot of the state");
    }
  }
}

Variable *System::addStateVariable(const std::string &name, std::int32_t lower, std::int32_t upper,
                                   std::int32_t initial, bool dynamic, bool scratch) {
  if (!dynamic) {
    makeStaticSlot(false);
  }
  // A dynamic variable goes behind all static and earlier dynamic slots, a static one at the end
  // of the static part, which makeStaticSlot has just vacated. With 3 static and 2 dynamic slots
  // that is 5 or 3.
  const std::int32_t slot = dynamic ? intSlots_ + dynamicIntSlots_ : intSlots_;
  // A scratch variable has a slot and list entries like any other integer; its type is what later
  // lets markModelIntegers leave it out.
  VariableRef variable(scratch ? new ScratchVariable(initial, lower, upper, name, slot)
                               : new StateVariable(initial, lower, upper, name, slot));
  const std::int32_t number = nextNumber(dynamic);
  if (dynamic) {
    dynamicIntVariables_.push_back(number);
    dynamicStateVariables_.push_back(number);
    ++dynamicIntSlots_;
  } else {
    intVariables_.push_back(number);
    stateVariables_.push_back(number);
    ++intSlots_;
  }
  return addVariable(std::move(variable), dynamic);
}

Variable *System::addFPVariable(const std::string &name, double initial, bool dynamic) {
  if (!dynamic) {
    makeStaticSlot(true);
  }
  // Doubles have slots of their own, so the same number may occur as an integer slot and as a
  // double slot. Adding a double moves only the dynamic doubles.
  const std::int32_t slot = dynamic ? doubleSlots_ + dynamicDoubleSlots_ : doubleSlots_;
  VariableRef variable(new FPVariable(initial, name, slot));
  const std::int32_t number = nextNumber(dynamic);
  if (dynamic) {
    dynamicDoubles_.push_back(number);
    dynamicStateVariables_.push_back(number);
    ++dynamicDoubleSlots_;
  } else {
    doubles_.push_back(number);
    stateVariables_.push_back(number);
    ++doubleSlots_;
  }
  return addVariable(std::move(variable), dynamic);
}

std::int32_t System::firstDynamicClock() const {
  // Behind the place of "#time", which is free while no statistical check runs: a process
  // compiled by one kind of command must not clash with that clock in another.
  return static_cast<std::int32_t>(clocks_.size()) + (timeClock_ == -1 ? 1 : 0);
}

// Without dynamic clocks no gap is needed and the size is just the static count. With 3 static
// clocks, 2 dynamic ones and no "#time", the size is 4 + 2 = 6 and index 3 stays vacant.
std::int32_t System::getValuationSize() const {
  if (dynamicClocks_.empty()) {
    return static_cast<std::int32_t>(clocks_.size());
  }
  return firstDynamicClock() + static_cast<std::int32_t>(dynamicClocks_.size());
}

// Two numberings meet here: the clock number, which is the place in zones and valuations, goes
// into the variable, while the clock lists hold variable numbers. So clocks_[c] leads from static
// clock c to its variable.
Variable *System::addClock(const std::string &name, double initial, bool dynamic) {
  const std::int32_t clock =
      dynamic ? firstDynamicClock() + static_cast<std::int32_t>(dynamicClocks_.size())
              : static_cast<std::int32_t>(clocks_.size());
  VariableRef variable(new ClockVariable(name, clock, initial));
  (dynamic ? dynamicClocks_ : clocks_).push_back(nextNumber(dynamic));
  return addVariable(std::move(variable), dynamic);
}

// Packs 32 elements into one integer slot, yet registers each element as a variable with its own
// number. An array of 40 takes 2 slots, and element 35 is bit 3 of the second. The elements are
// static in every case, and an empty array takes no slot.
std::vector<Variable *> System::addBitArray(const std::string &name, std::int32_t first,
                                            const std::vector<bool> &initial, bool) {
  std::vector<Variable *> result;
  result.reserve(initial.size());
  for (std::size_t e = 0; e < initial.size(); ++e) {
    // A new word starts at every 32nd element, and at element 0, so two arrays never share one.
    // Raising the count at once makes intSlots_ - 1 the word in use for the elements that follow.
    if (e % 32 == 0) {
      makeStaticSlot(false);
      ++intSlots_;
    }
    const auto element = static_cast<std::int32_t>(e);
    VariableRef variable(new StateBitVariable(elementName(name, first + element), element % 32,
                                              initial[e] ? 1 : 0, intSlots_ - 1));
    const std::int32_t number = nextNumber(false);
    intVariables_.push_back(number);
    stateVariables_.push_back(number);
    result.push_back(addVariable(std::move(variable), false));
  }
  return result;
}

// Unlike addBitArray, nothing is packed: each element is a separate system meta with range 0 to 1,
// and no state slot is used.
std::vector<Variable *> System::addSystemMetaBitArray(const std::string &name, std::int32_t first,
                                                      const std::vector<bool> &initial) {
  std::vector<Variable *> result;
  result.reserve(initial.size());
  for (std::size_t e = 0; e < initial.size(); ++e) {
    const auto element = static_cast<std::int32_t>(e);
    result.push_back(
        addSystemMeta(elementName(name, first + element), 0, 1, initial[e] ? 1 : 0, false));
  }
  return result;
}

// Dynamic templates are indexed behind the processes: with 3 processes and 1 template, the next
// template gets 4. The caller receives a constant variable holding that index, so the process can
// be referred to in expressions.
Variable *System::addProcess(ProcessRef process, bool dynamic) {
  const auto statics = static_cast<std::int32_t>(processes_.size());
  const std::int32_t index =
      dynamic ? statics + static_cast<std::int32_t>(dynamicTemplates_.size()) : statics;
  // The index must be set before the push, which moves the reference away.
  process->setIndex(index);
  (dynamic ? dynamicTemplates_ : processes_).push_back(std::move(process));
  return addConstant(index, dynamic);
}

// A special clock is the last static variable and the last static clock; nothing else may be
// removed in its place.
void System::removeLastClock(const char *name, std::int32_t clock, const char *message) {
  // The clock number, the name and the variable number must all agree before anything is popped,
  // so a Bug leaves both lists as they were.
  if (clocks_.empty() || clock != static_cast<std::int32_t>(clocks_.size()) - 1 ||
      variables_.empty() || variables_.back()->getName() != name ||
      clocks_.back() != variables_.back()->getNumber()) {
    throw Bug(message);
  }
  variables_.pop_back();
  clocks_.pop_back();
}

// Can be called repeatedly: once the clock exists it is handed back instead of being added twice.
// The state pool is cleared because its states were made for the old number of clocks.
Variable *System::addTimeClock() {
  clearStatePool();
  if (timeClock_ == -1) {
    // The size before the addition is the clock number addClock is about to assign.
    timeClock_ = static_cast<std::int32_t>(clocks_.size());
    return addClock("#time", 0.0, false);
  }
  if (timeClock_ != static_cast<std::int32_t>(clocks_.size()) - 1 || variables_.empty() ||
      variables_.back()->getName() != "#time") {
    throw Bug("Add: #time is not the last variable!");
  }
  return variables_.back().get();
}

void System::removeTimeClock() {
  clearStatePool();
  if (timeClock_ == -1) {
    return;
  }
  removeLastClock("#time", timeClock_, "Remove: #time is not the last variable!");
  // Marking the clock as absent makes firstDynamicClock count its place as free again. One clock
  // fewer plus one free place gives the same start, so dynamic clocks keep their numbers.
  timeClock_ = -1;
}

void System::removeTauClock(std::int32_t clock) {
  clearStatePool();
  const char *const message = "Remove: #tau is not the last variable!";
  if (clocks_.empty() || clock != static_cast<std::int32_t>(clocks_.size()) - 1) {
    throw Bug(message);
  }
  const std::int32_t number = clocks_.back();
  const Variable *tau = getVariable(number);
  // The property compiled after the clock was added may have registered variables of its own
  // (the frames of the functions it calls). They live in the variables, not in the states, and
  // belong to that compilation alone, so they go with the clock. A variable with a place in the
  // states would change their shape and must not be behind it.
  const auto laterSlot = [number](const std::vector<std::int32_t> &numbers) {
    return std::any_of(numbers.begin(), numbers.end(),
                       [number](std::int32_t n) { return n > number && n < kDynamicVariableBase; });
  };
  // Every list whose members have a place in the states is searched before anything is removed, so
  // a refusal changes nothing.
  if (tau == nullptr || tau->getName() != "#tau" || laterSlot(intVariables_) ||
      laterSlot(metaVariables_) || laterSlot(stateVariables_) || laterSlot(doubles_)) {
    throw Bug(message);
  }
  // Removes the clock together with all static variables behind it, and takes their numbers out of
  // the lists, clocks_ included.
  truncateVariables(number);
}

// Takes a snapshot of the static integers registered so far, scratch variables excepted. Integers
// added afterwards are not in declaredIntegers_ until this is called again, which rebuilds the
// list.
void System::markModelIntegers() {
  integersMarked_ = true;
  declaredIntegers_.clear();
  for (const std::int32_t number : intVariables_)
    if (dynamic_cast<const ScratchVariable *>(getVariable(number)) == nullptr)
      declaredIntegers_.push_back(number);
}

void System::addDepthCounter() {
  // The early return also keeps a second increment from being registered, which would make the
  // counter advance by two.
  if (findVariable("#depth") != nullptr) {
    return;
  }
  Variable *depth = addStateMeta("#depth", 0, 2147483647, 0);
  addAfterUpdate(ExpressionRef(new IncrementVariable(depth)));
}

void System::addDistanceVariable() {
  if (findVariable("#dist") == nullptr) {
    // The lower bound is written as a subtraction because 2147483648 does not fit an int, so
    // negating that literal would not give an int constant.
    addStateMeta("#dist", -2147483647 - 1, 2147483647, 0);
  }
}

// Removes variable n and all later ones of the same kind, static or dynamic as n itself tells. An
// n at or past the end removes nothing, so restore can pass a saved count unconditionally. Slot
// counts are not touched; that is left to the caller.
void System::truncateVariables(std::int32_t n) {
  const auto statics = static_cast<std::int32_t>(variables_.size());
  const std::int32_t dynamicEnd =
      kDynamicVariableBase + static_cast<std::int32_t>(dynamicVariables_.size());
  const bool dynamic = n >= kDynamicVariableBase;
  if (n < 0 || (!dynamic && n >= statics) || (dynamic && n >= dynamicEnd)) {
    return;
  }
  // The old end is needed after the resize: with 10 static variables and n = 7, the numbers 7, 8
  // and 9 must leave the lists.
  const std::int32_t end = dynamic ? dynamicEnd : statics;
  if (dynamic) {
    dynamicVariables_.resize(static_cast<std::size_t>(n - kDynamicVariableBase));
  } else {
    variables_.resize(static_cast<std::size_t>(n));
  }
  for (std::vector<std::int32_t> *list :
       {&intVariables_, &declaredIntegers_, &dynamicIntVariables_, &metaVariables_, &systemMetas_,
        &stateVariables_, &dynamicStateVariables_, &dynamicDoubles_, &doubles_, &clocks_,
        &dynamicClocks_}) {
    dropFrom(*list, n, end);
  }
  // If "#time" was among the clocks cut off, its number now lies past the end and must be
  // forgotten, or firstDynamicClock would no longer reserve its place.
  if (timeClock_ >= static_cast<std::int32_t>(clocks_.size())) {
    timeClock_ = -1;
  }
}

// Counts alone describe the layout, since registration appends at the end. restore can therefore
// return to this point by cutting the tails.
System::Extent System::extent() const {
  Extent e;
  e.dynamicProcesses = dynamicTemplates_.size();
  e.variables = static_cast<std::int32_t>(variables_.size());
  e.dynamicVariables = static_cast<std::int32_t>(dynamicVariables_.size());
  e.intSlots = intSlots_;
  e.metaSlots = metaSlots_;
  e.doubleSlots = doubleSlots_;
  e.dynamicIntSlots = dynamicIntSlots_;
  e.dynamicDoubleSlots = dynamicDoubleSlots_;
  e.dynamicLocations = locations_.dynamicSize();
  return e;
}

void System::restore(const Extent &e) {
  const auto statics = static_cast<std::int32_t>(variables_.size());
  const auto dynamics = static_cast<std::int32_t>(dynamicVariables_.size());
  // Slot counts need no test of their own, because a slot is taken only together with a variable.
  const bool changed = dynamicTemplates_.size() > e.dynamicProcesses || statics > e.variables ||
                       dynamics > e.dynamicVariables ||
                       locations_.dynamicSize() > e.dynamicLocations;
  if (!changed) {
    return;
  }
  // The shared values saved for a replay must not be given to variables that later take the
  // numbers that go.
  auto dropped = [&](std::int32_t number) {
    return number >= kDynamicVariableBase ? number >= kDynamicVariableBase + e.dynamicVariables
                                          : number >= e.variables;
  };
  std::erase_if(savedShared_, [&](const auto &entry) { return dropped(entry.first); });
  std::erase_if(savedSharedDoubles_, [&](const auto &entry) { return dropped(entry.first); });

  // Each call works on one kind only, so neither disturbs the other. Both must precede the slot
  // corrections below, which are meant for the surviving variables alone.
  truncateVariables(kDynamicVariableBase + e.dynamicVariables);
  truncateVariables(e.variables);
  // Static slots added since (the bit arrays of an instance are static) gave the dynamic
  // variables their places: those that stay move back down.
  const std::int32_t ints = intSlots_ - e.intSlots;
  const std::int32_t doubles = doubleSlots_ - e.doubleSlots;
  // Reverses the moves of makeStaticSlot. A dynamic variable at slot 5 that two later static slots
  // pushed to 7 returns to 5. The differences are taken before the counters are reset, as they
  // would be 0 afterwards.
  for (const std::int32_t number : dynamicIntVariables_) {
    if (auto *plain = dynamic_cast<StateVariable *>(getVariable(number))) {
      plain->setSlot(plain->getSlot() - ints);
    }
  }
  for (const std::int32_t number : dynamicDoubles_) {
    if (auto *fp = dynamic_cast<FPVariable *>(getVariable(number))) {
      fp->setSlot(fp->getSlot() - doubles);
    }
  }
  intSlots_ = e.intSlots;
  metaSlots_ = e.metaSlots;
  doubleSlots_ = e.doubleSlots;
  dynamicIntSlots_ = e.dynamicIntSlots;
  dynamicDoubleSlots_ = e.dynamicDoubleSlots;
  // Pooled states have the larger shape and cannot serve the restored layout.
  clearStatePool();
  // The minimum keeps resize from growing the list with empty references when there are already
  // fewer templates than saved.
  dynamicTemplates_.resize(std::min(dynamicTemplates_.size(), e.dynamicProcesses));
  locations_.truncateDynamic(e.dynamicLocations);
}

// Translates variable numbers into clock numbers. Numbers that lead to no variable or to another
// kind of variable fail the cast and are skipped.
std::set<std::int32_t> System::collectClocks(const std::set<std::int32_t> &numbers) const {
  std::set<std::int32_t> clocks;
  for (std::int32_t number : numbers) {
    if (const auto *clock = dynamic_cast<const ClockVariable *>(getVariable(number))) {
      clocks.insert(clock->getClockNumber());
    }
  }
  return clocks;
}
