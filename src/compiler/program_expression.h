#pragma once
#include <cstdint>
#include <set>

#include "compiler/program.h"
#include "model/expression.h"

/// A compiled expression whose evaluation runs bytecode: the way every other subsystem executes
/// a `Program`. Made by `Program::makeExpression` for code that is neither a plain constant nor
/// a plain variable read. Holds its program through a counted reference.
class ProgramExpression : public TrivialExpression {
public:
  /// `reads` and `writes` are the variable numbers the code reads and assigns.
  ProgramExpression(ProgramRef program, std::int32_t address, const std::set<std::int32_t> &reads,
                    const std::set<std::int32_t> &writes);

  /// There is no visitor operation for bytecode.
  void accept(ExpressionVisitor &) override {}
  /// Runs the code on `state` and returns its integer result (0 when it leaves none; a
  /// double-valued expression leaves its value in the state's `doubleResult`). A failure is
  /// rethrown as a copy whose extra integer is the trace index of a symbolic state, -1 for any
  /// other state. Allocates nothing.
  std::int32_t evaluate(PublicState *state) override;

  Program *getProgram() const { return program_.get(); }
  std::int32_t getAddress() const { return address_; }

  /// Marks the code as computing a double value, so that it runs its double instructions on
  /// symbolic and polyhedral states too (a rate `x' == speed` must not read 0.0 there).
  void setDoubleValued(bool doubleValued) { doubleValued_ = doubleValued; }
  bool isDoubleValued() const { return doubleValued_; }

private:
  ProgramRef program_;
  std::int32_t address_;
  bool doubleValued_ = false;
};

namespace interned {

/// The process-wide shared integer constant of that value: the same object for every request,
/// whichever program asks, for the life of the process.
Constant *constant(std::int32_t value);
/// The shared double constant of exactly that value, told apart by bit pattern: -0.0 and 0.0 are
/// two constants, and every NaN pattern is a constant of its own.
DoubleConstant *doubleConstant(double value);

} // namespace interned
