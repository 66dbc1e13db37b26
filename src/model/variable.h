#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

#include "model/expression.h"

class Location;

/// A named component of a state (bounded integer, bit, meta variable, double, clock, "process is
/// in location" predicate) or a constant of the compiled model. It knows where its value lives and
/// reads and writes it through PublicState; all state access of the compiler, the initial-state
/// builders, the printers and the checkers goes through these operations. The System creates,
/// numbers and owns every variable.
///
/// `setValue` and `setDouble` answer whether the value was accepted; a rejected value changes
/// nothing. Every double-to-int conversion truncates toward zero through doubleToInt32.
class Variable : public TrivialExpression {
public:
  void accept(ExpressionVisitor &) override {}
  /// The value: `getValue` of the state.
  std::int32_t evaluate(PublicState *state) override { return getValue(state); }
  bool isConstant() const override { return constant_; }

  virtual std::int32_t getValue(PublicState *) const { return value_; }
  virtual double getDouble(PublicState *state) const { return getValue(state); }
  /// Default: throws Bug (constants and location predicates cannot be assigned).
  virtual bool setValue(PublicState *state, std::int32_t value);
  /// Default: `setValue` of the value truncated toward zero, answering what `setValue` answered.
  virtual bool setDouble(PublicState *state, double value);
  /// `setValue` of the current value plus delta; false, nothing changed, when the sum leaves int32.
  virtual bool add(PublicState *state, std::int32_t delta);
  virtual std::string getName() const { return name_; }
  /// The one-line layout form of the variable (only the plain form ends with a newline).
  virtual void print(std::ostream &out) const;
  /// Starting values of a spawned instance: `setValue` / `setDouble` by default.
  virtual bool assignInitial(PublicState *state, std::int32_t value);
  virtual bool assignInitialDouble(PublicState *state, double value);

  std::int32_t getNumber() const { return number_; }
  /// Registration by the System: sets the number and records it in the variable's own read set,
  /// so every expression that reads the variable inherits it.
  void setNumber(std::int32_t number);
  bool isOfDynamicTemplate() const { return ofDynamicTemplate_; }
  void setOfDynamicTemplate(bool flag) { ofDynamicTemplate_ = flag; }
  bool isHybrid() const { return hybrid_; }
  void setHybrid(bool flag) { hybrid_ = flag; }
  /// The initial value; for a constant its value.
  std::int32_t getInitialValue() const { return value_; }
  std::int32_t getLower() const { return lower_; }
  std::int32_t getUpper() const { return upper_; }

protected:
  Variable(bool constant, std::int32_t value, std::int32_t lower, std::int32_t upper,
           std::string name);

  std::int32_t number_ = 0;
  bool constant_;
  bool ofDynamicTemplate_ = false;
  bool hybrid_ = false;
  std::int32_t value_;
  std::int32_t lower_;
  std::int32_t upper_;
  std::string name_;
};

using VariableRef = base::ObjectRef<Variable>;

/// An integer constant; a constant of a dynamic template is not constant (each spawned instance
/// gives it its own value through `assignInitial`).
class ConstantVariable : public Variable {
public:
  ConstantVariable(std::int32_t value, bool dynamic);
  void print(std::ostream &out) const override;
  /// Sets value and range in the object itself; the state is ignored.
  bool assignInitial(PublicState *state, std::int32_t value) override;
};

/// A double constant; its integer value is 0.
class ConstantFPVariable : public Variable {
public:
  explicit ConstantFPVariable(double value);
  double getDouble(PublicState *) const override { return double_; }
  void print(std::ostream &out) const override;
  /// Sets the double in the object itself; the state is ignored.
  bool assignInitialDouble(PublicState *state, double value) override;

private:
  double double_;
};

/// A clock. Its integer value is its clock number, so a clock evaluates to its index wherever a
/// clock index is expected; `getDouble` is its value in a state with real clock values.
class ClockVariable : public Variable {
public:
  ClockVariable(std::string name, std::int32_t clock, double initial);
  std::int32_t getValue(PublicState *) const override { return clock_; }
  double getDouble(PublicState *state) const override;
  /// Resets the clock to a non-negative value; a negative one answers false.
  bool setValue(PublicState *state, std::int32_t value) override;
  bool setDouble(PublicState *state, double value) override;
  void print(std::ostream &out) const override;
  std::int32_t getClockNumber() const { return clock_; }
  double getInitialDouble() const { return initial_; }

private:
  std::int32_t clock_;
  double initial_;
};

/// A bounded integer in the state's int variables; values outside [lower, upper] are rejected.
class StateVariable : public Variable {
public:
  StateVariable(std::int32_t initial, std::int32_t lower, std::int32_t upper, std::string name,
                std::int32_t slot);
  std::int32_t getValue(PublicState *state) const override;
  bool setValue(PublicState *state, std::int32_t value) override;
  void print(std::ostream &out) const override;
  std::int32_t getSlot() const { return slot_; }
  /// Moves the variable to another slot; the System's layout alone may call it.
  void setSlot(std::int32_t slot) { slot_ = slot; }

private:
  std::int32_t slot_;
};

/// A state integer of the compiler's own that a loop writes before it reads (the counter and the
/// bound process of a quantifier over dynamic processes). It is read where it is written, so
/// that it keeps its own value also while the updates of a transition write elsewhere than they
/// read (simultaneous updates).
class ScratchVariable : public StateVariable {
public:
  using StateVariable::StateVariable;
  std::int32_t getValue(PublicState *state) const override;
};

/// A bounded integer in the state's meta variables.
class StateMetaVariable : public Variable {
public:
  StateMetaVariable(std::int32_t initial, std::int32_t lower, std::int32_t upper, std::string name,
                    std::int32_t slot);
  std::int32_t getValue(PublicState *state) const override;
  bool setValue(PublicState *state, std::int32_t value) override;
  void print(std::ostream &out) const override;
  std::int32_t getSlot() const { return slot_; }

private:
  std::int32_t slot_;
};

/// A double in the state's double variables (no range check).
class FPVariable : public Variable {
public:
  FPVariable(double initial, std::string name, std::int32_t slot);
  std::int32_t getValue(PublicState *state) const override;
  double getDouble(PublicState *state) const override;
  bool setValue(PublicState *state, std::int32_t value) override;
  bool setDouble(PublicState *state, double value) override;
  void print(std::ostream &out) const override;
  std::int32_t getSlot() const { return slot_; }
  /// Moves the variable to another slot; the System's layout alone may call it.
  void setSlot(std::int32_t slot) { slot_ = slot; }
  double getInitialDouble() const { return initial_; }

private:
  std::int32_t slot_;
  double initial_;
};

/// One bit of a word of the state's int variables; any non-zero value sets it.
class StateBitVariable : public Variable {
public:
  /// The bit is the bit index modulo 32 of the given word.
  StateBitVariable(std::string name, std::int32_t bitIndex, std::int32_t initialBit,
                   std::int32_t word);
  std::int32_t getValue(PublicState *state) const override;
  bool setValue(PublicState *state, std::int32_t value) override;
  void print(std::ostream &out) const override;
  std::uint32_t getMask() const { return mask_; }
  std::int32_t getWord() const { return word_; }

private:
  std::uint32_t mask_;
  std::int32_t word_;
};

/// One bit of a word of the state's meta variables.
class StateMetaBitVariable : public Variable {
public:
  StateMetaBitVariable(std::string name, std::int32_t bitIndex, std::int32_t initialBit,
                       std::int32_t word);
  std::int32_t getValue(PublicState *state) const override;
  bool setValue(PublicState *state, std::int32_t value) override;
  void print(std::ostream &out) const override;
  std::uint32_t getMask() const { return mask_; }
  std::int32_t getWord() const { return word_; }

private:
  std::uint32_t mask_;
  std::int32_t word_;
};

/// 1 while process `processIndex` is in exactly this location, else 0. Read-only.
class LocationVariable : public Variable {
public:
  /// `location` belongs to the system's location table and must outlive the variable.
  LocationVariable(std::string name, std::int32_t processIndex, const Location *location);
  std::int32_t getValue(PublicState *state) const override;
  void print(std::ostream &out) const override;
  std::int32_t getProcessIndex() const { return process_; }
  const Location *getLocation() const { return location_; }

private:
  std::int32_t process_;
  const Location *location_;
};

/// A bounded integer kept in the object itself, shared by every state (function frames, call
/// results). The current value starts at the lower bound.
class SystemMetaVariable : public Variable {
public:
  SystemMetaVariable(std::int32_t initial, std::int32_t lower, std::int32_t upper,
                     std::string name);
  std::int32_t getValue(PublicState *) const override { return current_; }
  bool setValue(PublicState *state, std::int32_t value) override;
  void print(std::ostream &out) const override;
  /// Back to the value it is declared with (the lower bound when that is out of range).
  void restart();

private:
  std::int32_t current_;
};

/// A double kept in the object itself, shared by every state.
class SystemMetaFPVariable : public Variable {
public:
  SystemMetaFPVariable(double value, std::string name);
  std::int32_t getValue(PublicState *state) const override;
  double getDouble(PublicState *) const override { return current_; }
  bool setValue(PublicState *state, std::int32_t value) override;
  bool setDouble(PublicState *state, double value) override;
  void print(std::ostream &out) const override;
  /// Back to the value it was made with.
  void restart() { current_ = initial_; }

private:
  double current_;
  double initial_;
};

/// Adds 1 to a counter variable on every evaluation and returns 0 (the depth counter).
class IncrementVariable : public TrivialExpression {
public:
  /// `counter` belongs to the system and must outlive the expression.
  explicit IncrementVariable(Variable *counter) : counter_(counter) {}
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *state) override;
  Variable *getCounter() const { return counter_; }

private:
  Variable *counter_;
};
