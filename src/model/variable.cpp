/*
 * Implements the variables of a model, each kind mapping one interface to its own storage: a slot
 * in the state, a masked bit of a state word, a clock, or a field of the object itself. The base
 * class builds double assignment, addition and initial assignment on the virtual `getValue` and
 * `setValue`, so a kind that overrides those two inherits the rest. Kinds stored in a state reach
 * it through `stateOf`, which throws when there is none, while kinds stored in the object ignore
 * the state argument. Bounded integers test the range before they write, so an answer of false
 * leaves the old value in place.
 */
#include "model/variable.h"

#include <cstdint>
#include <ostream>

#include "model/conversion.h"
#include "model/exceptions.h"

namespace {

// Compile-time evaluation runs without a state; only constants may be read there.
PublicState &stateOf(PublicState *state) {
  if (state == nullptr) {
    throw CannotEvaluateExpression("A state variable cannot be evaluated without a state", 0,
                                   INT32_MAX);
  }
  return *state;
}

// Reads go through the read-only accessors: a decorator may send writes to a buffer while reads
// still see the values from before the update.
const PublicState &readOnly(PublicState *state) { return stateOf(state); }

// Both bounds are inclusive: with 0 and 5, the value 5 passes and 6 does not.
bool inRange(std::int32_t value, std::int32_t lower, std::int32_t upper) {
  return lower <= value && value <= upper;
}

// The modulo keeps the shift below the word width, since shifting by 32 or more is undefined.
// Index 37 gives 37 % 32 = 5, hence mask 0x20.
std::uint32_t bitMask(std::int32_t bitIndex) {
  return std::uint32_t{1} << (static_cast<std::uint32_t>(bitIndex) % 32u);
}

// Works on an unsigned copy so that bit 31 is handled like the others; the remaining 31 bits keep
// their values. Clearing mask 4 in word 5 leaves 1.
void writeBit(std::int32_t &word, std::uint32_t mask, bool set) {
  std::uint32_t bits = static_cast<std::uint32_t>(word);
  bits = set ? (bits | mask) : (bits & ~mask);
  word = static_cast<std::int32_t>(bits);
}

} // namespace

Variable::Variable(bool constant, std::int32_t value, std::int32_t lower, std::int32_t upper,
                   std::string name)
    : constant_(constant), value_(value), lower_(lower), upper_(upper), name_(std::move(name)) {}

// The inherited `setDouble`, `add` and `assignInitial` end here too, so a kind without its own
// `setValue` throws from them as well.
bool Variable::setValue(PublicState *, std::int32_t) {
  throw Bug("Variable::setValue() should never be called.");
}

// Truncation comes before any range check in `setValue`: with an upper bound of 3, 3.9 becomes 3
// and is accepted.
bool Variable::setDouble(PublicState *state, double value) {
  return setValue(state, doubleToInt32(value));
}

bool Variable::add(PublicState *state, std::int32_t delta) {
  // Summed in 64 bits because INT32_MAX + 1 would overflow a 32-bit int, which is undefined. The
  // variable's own bounds are still checked afterwards by `setValue`.
  const std::int64_t sum = std::int64_t{getValue(state)} + delta;
  if (sum < INT32_MIN || sum > INT32_MAX) {
    return false;
  }
  return setValue(state, static_cast<std::int32_t>(sum));
}

void Variable::print(std::ostream &out) const { out << number_ << ":unknown" << std::endl; }

bool Variable::assignInitial(PublicState *state, std::int32_t value) {
  return setValue(state, value);
}

bool Variable::assignInitialDouble(PublicState *state, double value) {
  return setDouble(state, value);
}

// Only inserts: a second call would leave the earlier number in the read set.
void Variable::setNumber(std::int32_t number) {
  number_ = number;
  reads.insert(number);
}

ConstantVariable::ConstantVariable(std::int32_t value, bool dynamic)
    : Variable(!dynamic, value, value, value, "") {}

void ConstantVariable::print(std::ostream &out) const { out << number_ << ":const:" << value_; }

bool ConstantVariable::assignInitial(PublicState *, std::int32_t value) {
  // All three move together so that the range stays exactly the one value, as the constructor set
  // it up.
  value_ = lower_ = upper_ = value;
  return true;
}

ConstantFPVariable::ConstantFPVariable(double value)
    : Variable(true, 0, 0, 0, ""), double_(value) {}

void ConstantFPVariable::print(std::ostream &out) const { out << "const:" << double_; }

bool ConstantFPVariable::assignInitialDouble(PublicState *, double value) {
  double_ = value;
  return true;
}

// Marked constant because the integer value is the clock number, which stays the same while the
// clock itself runs and is reset.
ClockVariable::ClockVariable(std::string name, std::int32_t clock, double initial)
    : Variable(true, 0, 0, 1073741823, std::move(name)), clock_(clock), initial_(initial) {}

double ClockVariable::getDouble(PublicState *state) const {
  double value = 0.0;
  stateOf(state).getClockValue(static_cast<std::uint32_t>(clock_), value);
  return value;
}

bool ClockVariable::setValue(PublicState *state, std::int32_t value) {
  // Tested before the state is touched, so a negative value answers false even without a state.
  if (value < 0) {
    return false;
  }
  stateOf(state).resetClock(static_cast<std::uint32_t>(clock_), value);
  return true;
}

// Overrides the base version, which would cut 2.5 down to 2 before storing it.
bool ClockVariable::setDouble(PublicState *state, double value) {
  stateOf(state).setClockValue(static_cast<std::uint32_t>(clock_), value);
  return true;
}

void ClockVariable::print(std::ostream &out) const {
  out << number_ << ":clock:" << clock_ << ":" << name_;
}

StateVariable::StateVariable(std::int32_t initial, std::int32_t lower, std::int32_t upper,
                             std::string name, std::int32_t slot)
    : Variable(false, initial, lower, upper, std::move(name)), slot_(slot) {}

std::int32_t StateVariable::getValue(PublicState *state) const {
  return readOnly(state).getVariables()[slot_];
}

bool StateVariable::setValue(PublicState *state, std::int32_t value) {
  if (!inRange(value, lower_, upper_)) {
    return false;
  }
  stateOf(state).getVariables()[slot_] = value;
  return true;
}

// `stateOf` yields a non-const state, so this picks the same accessor as the inherited `setValue`;
// going through `readOnly` could return the value from before the update.
std::int32_t ScratchVariable::getValue(PublicState *state) const {
  return stateOf(state).getVariables()[getSlot()];
}

// Prints the declared initial value, not the current one, so no state is needed.
void StateVariable::print(std::ostream &out) const {
  out << number_ << ":var:" << lower_ << ":" << upper_ << ":" << value_ << ":" << slot_ << ":"
      << name_;
}

StateMetaVariable::StateMetaVariable(std::int32_t initial, std::int32_t lower, std::int32_t upper,
                                     std::string name, std::int32_t slot)
    : Variable(false, initial, lower, upper, std::move(name)), slot_(slot) {}

std::int32_t StateMetaVariable::getValue(PublicState *state) const {
  return readOnly(state).getMetaVariables()[slot_];
}

bool StateMetaVariable::setValue(PublicState *state, std::int32_t value) {
  if (!inRange(value, lower_, upper_)) {
    return false;
  }
  stateOf(state).getMetaVariables()[slot_] = value;
  return true;
}

void StateMetaVariable::print(std::ostream &out) const {
  out << number_ << ":meta:" << lower_ << ":" << upper_ << ":" << value_ << ":" << slot_ << ":"
      << name_;
}

// The integer value and range are left at 0; the real starting value is kept in `initial_`, so
// callers need `getInitialDouble` rather than `getInitialValue`.
FPVariable::FPVariable(double initial, std::string name, std::int32_t slot)
    : Variable(false, 0, 0, 0, std::move(name)), slot_(slot), initial_(initial) {}

std::int32_t FPVariable::getValue(PublicState *state) const {
  return doubleToInt32(readOnly(state).getDoubles()[slot_]);
}

double FPVariable::getDouble(PublicState *state) const {
  return readOnly(state).getDoubles()[slot_];
}

bool FPVariable::setValue(PublicState *state, std::int32_t value) {
  stateOf(state).getDoubles()[slot_] = value;
  return true;
}

bool FPVariable::setDouble(PublicState *state, double value) {
  stateOf(state).getDoubles()[slot_] = value;
  return true;
}

void FPVariable::print(std::ostream &out) const {
  out << number_ << ":fpvar:" << initial_ << ":" << slot_ << ":" << name_;
}

// Only the mask is kept from the bit index. The word is not derived from it, so the caller must
// pass the matching one, such as word 1 for bit 37 when bits are packed from word 0.
StateBitVariable::StateBitVariable(std::string name, std::int32_t bitIndex, std::int32_t initialBit,
                                   std::int32_t word)
    : Variable(false, initialBit, 0, 1, std::move(name)), mask_(bitMask(bitIndex)), word_(word) {}

std::int32_t StateBitVariable::getValue(PublicState *state) const {
  return (static_cast<std::uint32_t>(readOnly(state).getVariables()[word_]) & mask_) != 0 ? 1 : 0;
}

bool StateBitVariable::setValue(PublicState *state, std::int32_t value) {
  // The whole word is read and rewritten through the writable accessor, so neighbouring bits
  // written earlier in the same update survive.
  writeBit(stateOf(state).getVariables()[word_], mask_, value != 0);
  return true;
}

void StateBitVariable::print(std::ostream &out) const {
  out << number_ << ":var:0:1:" << value_ << ":" << word_ << ":" << name_;
}

StateMetaBitVariable::StateMetaBitVariable(std::string name, std::int32_t bitIndex,
                                           std::int32_t initialBit, std::int32_t word)
    : Variable(false, initialBit, 0, 1, std::move(name)), mask_(bitMask(bitIndex)), word_(word) {}

std::int32_t StateMetaBitVariable::getValue(PublicState *state) const {
  return (static_cast<std::uint32_t>(readOnly(state).getMetaVariables()[word_]) & mask_) != 0 ? 1
                                                                                              : 0;
}

bool StateMetaBitVariable::setValue(PublicState *state, std::int32_t value) {
  writeBit(stateOf(state).getMetaVariables()[word_], mask_, value != 0);
  return true;
}

void StateMetaBitVariable::print(std::ostream &out) const {
  out << number_ << ":meta:0:1:" << value_ << ":" << word_ << ":" << name_;
}

LocationVariable::LocationVariable(std::string name, std::int32_t processIndex,
                                   const Location *location)
    : Variable(false, 0, 0, 1, std::move(name)), process_(processIndex), location_(location) {}

// Compares addresses, so `location_` must be the very object the state refers to, not an equal
// copy.
std::int32_t LocationVariable::getValue(PublicState *state) const {
  return stateOf(state).getLocation(static_cast<std::uint32_t>(process_)) == location_ ? 1 : 0;
}

// The initial value is only remembered in `value_`; it becomes current when `restart` runs.
SystemMetaVariable::SystemMetaVariable(std::int32_t initial, std::int32_t lower, std::int32_t upper,
                                       std::string name)
    : Variable(false, initial, lower, upper, std::move(name)), current_(lower) {}

bool SystemMetaVariable::setValue(PublicState *, std::int32_t value) {
  if (!inRange(value, lower_, upper_)) {
    return false;
  }
  current_ = value;
  return true;
}

// With range 1 to 5, a declared value of 0 restarts at 1, which keeps the current value within
// bounds.
void SystemMetaVariable::restart() { current_ = inRange(value_, lower_, upper_) ? value_ : lower_; }

void SystemMetaVariable::print(std::ostream &out) const {
  out << number_ << ":sys_meta:" << lower_ << ":" << upper_ << ":" << name_;
}

SystemMetaFPVariable::SystemMetaFPVariable(double value, std::string name)
    : Variable(false, 0, 0, 0, std::move(name)), current_(value), initial_(value) {}

std::int32_t SystemMetaFPVariable::getValue(PublicState *) const { return doubleToInt32(current_); }

bool SystemMetaFPVariable::setValue(PublicState *, std::int32_t value) {
  current_ = value;
  return true;
}

bool SystemMetaFPVariable::setDouble(PublicState *, double value) {
  current_ = value;
  return true;
}

void SystemMetaFPVariable::print(std::ostream &out) const {
  out << number_ << ":sys_meta_fpvar:" << current_ << ":" << name_;
}

std::int32_t IncrementVariable::evaluate(PublicState *state) {
  // The answer of `add` is dropped: a counter with upper bound 3 that already holds 3 rejects 4
  // and stays at 3.
  counter_->add(state, 1);
  return 0;
}
