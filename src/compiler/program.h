#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/object.h"
#include "base/random_generator.h"
#include "compiler/instruction_set.h"
#include "compiler/program_host.h"
#include "model/exceptions.h"
#include "vexa/position.h"

class Expression;
class PublicState;
class System;

/// A run that used up its step budget (`Program::kStepBudget`): its code does not end, or not
/// soon enough to be waited for. A failure of the run like any other; the compile-time
/// evaluations tell it apart to report it at the declaration they evaluate.
class EvaluationDoesNotEnd : public CannotEvaluateExpression {
public:
  using CannotEvaluateExpression::CannotEvaluateExpression;
};

/// The bytecode of one compiled model: code words with one source position each, the two
/// evaluation stacks that every run of this code shares, and the operations with which the
/// compiler appends, addresses and patches code.
///
/// Code layout: an instruction is one opcode word followed by `getOperandCount` operand words.
/// An opcode word holds the operation's number itself (0 to 84), which the interpreter maps to
/// its handler through a table; a handler address would not fit in a 32-bit word.
///
/// The optimiser's window (`getInstructionStarts`) lists the start of every instruction emitted
/// since it was last cleared. Only instructions inside it may be merged, so the compiler clears
/// it at every address a jump may reach: `getAddress`, `reserve` and `mark` do so.
///
/// The stacks only grow while code is emitted, never during a run: every emitted push is
/// counted (`getIntNeed`, `getDoubleNeed`, never lowered, not even by a rewind) and a stack is
/// reallocated at twice the count when the count passes its capacity, so a run needs no overflow
/// test. A run addresses the stacks by position, so it survives a reallocation in between.
///
/// The operations are members (`Program::push`, `Program::halt`), so inside member functions the
/// unqualified names min, max, copy, swap, pop, div and array name opcodes: qualify std ones.
///
/// Single-threaded. Shared through counted references (the compiler and every compiled
/// expression hold one); not copyable.
class Program : public base::Object {
public:
  using Opcode = bytecode::Opcode;
  using enum bytecode::Opcode;

  /// An empty program over `system`, which is borrowed, not counted: the system's edges hold
  /// compiled expressions that hold this program, so a counted reference back would form a cycle.
  /// The compiler keeps the system alive while code runs. `system` may be null (no variables).
  /// Starts with `getIntCapacity` 1024, `getDoubleCapacity` 512 and both needs at 1.
  explicit Program(System *system);
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;
  ~Program() override;

  System *getSystem() const { return system_; }
  /// The compiler that instantiates dynamic templates for opSpawn and serves the other
  /// dynamic-process instructions; not owned, may be null (those instructions then fail).
  ProgramHost *getCompiler() const { return compiler_; }
  void setCompiler(ProgramHost *compiler) { compiler_ = compiler; }

  /// Appends one instruction: the opcode word and its operand words, each word with `position`.
  /// The number of operands must equal `getOperandCount(opcode)` (a doublePush takes the two
  /// words of `bytecode::splitDouble`), else `Bug`. Counts the instruction's pushes and grows a
  /// stack that they outgrow (`std::bad_alloc` when it cannot be had; the code is then
  /// unchanged). halt and return close the expression and clear the window; any other
  /// instruction goes through the optimiser unless it is switched off.
  void emit(VEXA::position_t position, Opcode opcode);
  void emit(VEXA::position_t position, Opcode opcode, std::int32_t a);
  void emit(VEXA::position_t position, Opcode opcode, std::int32_t a, std::int32_t b);
  void emit(VEXA::position_t position, Opcode opcode, std::int32_t a, std::int32_t b,
            std::int32_t c);
  void emit(VEXA::position_t position, Opcode opcode, std::span<const std::int32_t> operands);

  /// Operand words of `opcode`: 0 to 3. `Bug` "Unsupported operation" outside [0, 84].
  static std::int32_t getOperandCount(std::int32_t opcode);

  /// The operation of the opcode word at `address`. `Bug` when the address lies outside the
  /// code or the word names no operation (it is an operand word).
  Opcode getOpcode(std::int32_t address) const;

  /// The code size in words, the address the next instruction gets. Clears the window, so the
  /// address stays a valid jump target.
  std::int32_t getAddress();

  /// Clears the window and appends `n` nop instructions with `position`, outside the window and
  /// untouched by the optimiser, for the compiler to overwrite later. Returns the address of
  /// the first. `Bug` for a negative `n`.
  std::int32_t reserve(VEXA::position_t position, std::int32_t n);

  /// Overwrites the word at `address` with a plain value (a jump target filled in later).
  void setOperand(std::int32_t address, std::int32_t value);
  /// Overwrites the word at `address` with an opcode word.
  void setOpcode(std::int32_t address, Opcode opcode);

  /// Cuts the code and its positions to `address` words and drops the window entries at or
  /// above it. `Bug` when `address` lies outside [0, code size].
  void truncate(std::int32_t address);

  /// Saves the window, clears it and returns the code size. The matching `rewind` removes
  /// everything emitted since and brings the window back: this brackets a compile-time
  /// evaluation inside another expression.
  std::int32_t mark();
  /// `truncate(address)`, then the window saved by the latest unmatched `mark`. `Bug` without
  /// such a mark. A rewind to the mark's address or below also takes the stack needs back to
  /// what they were at the mark, so that code evaluated and dropped again and again (a spawn's
  /// argument check at every spawn) lets neither stack grow.
  void rewind(std::int32_t address);

  /// How far the program reaches: its code size and the stack needs of that code.
  struct Extent {
    std::int32_t codeSize;
    std::int32_t intNeed;
    std::int32_t doubleNeed;
    bool operator==(const Extent &) const = default;
  };
  Extent extent() const { return {getCodeSize(), intNeed_, doubleNeed_}; }
  /// Takes the program back to an earlier `extent`: the code emitted since goes (as with
  /// `truncate`) and so do the stack needs it added, so that code compiled and dropped again and
  /// again (one property after another) lets neither grow. The stacks keep their room. `Bug`
  /// when the code is shorter than the extent's or a mark is open.
  void restore(const Extent &extent);

  /// Steps one run may take: each backward jump (a turn of a loop) and each call is one step,
  /// straight-line code takes none. Loops of tens of millions of turns fit; a run that never
  /// ends fails after a few seconds instead of holding the server for ever.
  static constexpr std::int32_t kStepBudget = 50'000'000;

  /// Runs the code from `address` until halt against `state` (null for a compile-time
  /// evaluation: only instructions that leave the state alone may then run). Returns the number
  /// r of integer words the code left (pushed and not popped); `getIntResult(r)` is the result,
  /// the words themselves are `getResultWords(r)`, the doubles left `getResultDoubles()`; all
  /// stay valid until the next run. A negative address is the set-up run: it returns 0 at once.
  /// Failures throw `CannotEvaluateExpression` with the failing instruction's source position
  /// and extra -1; changes made to the state before the failure stay. The state's own
  /// exceptions pass through. A run that would take more than `kStepBudget` steps throws
  /// `EvaluationDoesNotEnd` at the jump or call that goes over it. Allocates nothing (except on
  /// opSpawn).
  ///
  /// Runs of one program must not overlap, except for the runs the compiler makes while an
  /// opSpawn, opExit or opDynamicEval waits for it (compile-time evaluations, member
  /// expressions): those run above the interrupted run's words.
  ///
  /// `doubleValued` says the code computes a double value (a rate, a double expression): its
  /// double instructions then run on every kind of state from the first one, where otherwise a
  /// symbolic state skips them until an instruction switches doubles on.
  std::int32_t execute(PublicState *state, std::int32_t address, bool doubleValued = false);

  /// The integer result of a run that returned `r`: its top word, 0 when it left none.
  std::int32_t getIntResult(std::int32_t r) const {
    return r != 0 ? intStack_[static_cast<std::size_t>(lastIntBase_ + r)] : 0;
  }
  /// The `r` words the last finished run left, in push order.
  std::span<const std::int32_t> getResultWords(std::int32_t r) const {
    return {intStack_.get() + lastIntBase_ + 1, static_cast<std::size_t>(r)};
  }
  /// The doubles the last finished run left, from the bottom up.
  std::span<const double> getResultDoubles() const {
    const std::int32_t count = lastDoubleTop_ < 0 ? 0 : lastDoubleTop_ - lastDoubleBase_;
    return {doubleStack_.get() + lastDoubleBase_, static_cast<std::size_t>(count)};
  }

  /// The runtime expression for the code that starts at `address` (closed by halt): the shared
  /// `Constant` or `DoubleConstant` for code that only yields a constant, the `Variable` itself
  /// for code that only reads one, else a new `ProgramExpression` whose read and write sets
  /// are `reads` and `writes`. Not counted: the caller takes the reference.
  Expression *makeExpression(std::int32_t address, const std::set<std::int32_t> &reads,
                             const std::set<std::int32_t> &writes);

  /// Peephole optimisation of the end of the window; `emit` calls it.
  void optimise();

  /// Whether `emit` runs the optimiser: on unless KARVEL_DISABLE_OPTIMISER was present at
  /// start-up. Tests and tools switch it per program to compare plain and optimised code.
  bool isOptimising() const { return optimising_; }
  void setOptimising(bool on) { optimising_ = on; }
  /// KARVEL_DISABLE_OPTIMISER, read once at start-up (by presence).
  static bool optimiserDisabledAtStartUp();

  /// Writes the listing: one line per instruction from address 0 on. Returns `out`.
  std::ostream &print(std::ostream &out) const;
  /// Writes the listing line of the instruction at `address`: the raw column (address, opcode
  /// number and operand words), tabs that align the mnemonic column, and the mnemonic with its
  /// operands. `Bug` "Unsupported operation" when the word there names no operation, `Bug`
  /// when the instruction runs past the end of the code.
  void printInstruction(std::ostream &out, std::int32_t address) const;

  /// Read access for the interpreter, the optimiser and tests.
  std::span<const std::int32_t> getCode() const { return code_; }
  std::span<const VEXA::position_t> getPositions() const { return positions_; }
  std::int32_t getCodeSize() const { return static_cast<std::int32_t>(code_.size()); }
  const std::vector<std::int32_t> &getInstructionStarts() const { return instructionStarts_; }
  /// Number of marks not yet matched by a rewind.
  std::size_t getMarkDepth() const { return marks_.size(); }

  /// The evaluation stacks. Valid until the next emit, which may reallocate them.
  std::int32_t *getIntStack() { return intStack_.get(); }
  double *getDoubleStack() { return doubleStack_.get(); }
  std::int32_t getIntCapacity() const { return intCapacity_; }
  std::int32_t getDoubleCapacity() const { return doubleCapacity_; }
  std::int32_t getIntNeed() const { return intNeed_; }
  std::int32_t getDoubleNeed() const { return doubleNeed_; }
  /// Position just above the last double the last finished run left; -1 before the first run.
  std::int32_t getLastDoubleTop() const { return lastDoubleTop_; }
  /// Where the last finished run's words begin: 0, except for a run nested in a dynamic-process
  /// instruction, which works above the interrupted run. `intStack[base + r]` is its result.
  std::int32_t getLastIntBase() const { return lastIntBase_; }

  /// The generator of doubleRandom: one stream of draws shared by all runs of this program.
  base::RandomGenerator &getRandom() { return random_; }

private:
  void append(VEXA::position_t position, Opcode opcode, std::span<const std::int32_t> operands);
  void countNeeds(Opcode opcode, std::span<const std::int32_t> operands);
  void checkAddress(std::int32_t address) const;
  void growIntStack(std::int64_t need);
  void growDoubleStack(std::int64_t need);
  VEXA::position_t failingPosition(const std::int32_t *pc) const;
  [[noreturn]] void fail(const std::int32_t *pc, const std::string &message) const;
  [[noreturn]] void failDoesNotEnd(const std::int32_t *pc) const;

  System *system_;
  ProgramHost *compiler_ = nullptr;
  std::vector<std::int32_t> code_;
  std::vector<VEXA::position_t> positions_;
  std::unique_ptr<std::int32_t[]> intStack_;
  std::unique_ptr<double[]> doubleStack_;
  std::int32_t lastDoubleTop_ = -1;
  std::int32_t lastDoubleBase_ = 0;
  std::int32_t lastIntBase_ = 0;
  // Where the next run starts on each stack: 0, or above an opSpawn's run while it waits.
  std::int32_t runIntBase_ = 0;
  std::int32_t runDoubleBase_ = 0;
  std::int32_t intCapacity_;
  std::int32_t doubleCapacity_;
  std::int32_t intNeed_ = 1;
  std::int32_t doubleNeed_ = 1;
  std::vector<std::int32_t> instructionStarts_;
  /// What `mark` saved: the window, and the code size and stack needs at the mark.
  struct Mark {
    std::vector<std::int32_t> starts;
    Extent extent;
  };
  std::vector<Mark> marks_;
  base::RandomGenerator random_;
  bool optimising_;
};

/// Counted handle to a `Program`.
using ProgramRef = base::ObjectRef<Program>;
