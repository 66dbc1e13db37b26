// The interpreter: threaded dispatch over the program's code words.
//
// Handlers keep only trivially destructible locals alive when they dispatch: a computed jump out
// of a scope runs no destructors.
//
// Each handler ends by jumping straight to the handler of the next code word through a static
// table of label addresses indexed by the opcode number (GCC's labels as values): there is no
// central loop and no per-instruction test. The integer top of stack lives in a local; the
// stack array holds the words below it. Position 0 of a run holds the initial top (0), so the
// first word pushed sits at position 1 once it is stored.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "compiler/program.h"
#include "compiler/wrapping_arithmetic.h"
#include "model/exceptions.h"
#include "model/public_state.h"
#include "model/system.h"
#include "model/variable.h"

// Checks of what the compiler promises (variable numbers inside the tables, jump targets inside
// the code, stack room); made in the sanitizer build, where a broken promise should stop at the
// cause rather than as a stray write later.
#if defined(__SANITIZE_ADDRESS__)
#define KARVEL_VM_CHECK(condition, what)                                                           \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      throw Bug(what);                                                                             \
    }                                                                                              \
  } while (false)
#else
#define KARVEL_VM_CHECK(condition, what)                                                           \
  do {                                                                                             \
  } while (false)
#endif

namespace {

// Largest integer or double stack a recursion may grow to, in elements; a call beyond it fails.
constexpr std::int64_t kMaxStackElements = std::int64_t{1} << 22;

// |b| at or below this counts as zero for a double division.
constexpr double kDivisionEpsilon = 2.220446049250313e-16;
constexpr double kLn10 = 2.302585092994046;

constexpr const char *kCallStackOverflow = "Call stack overflow";
constexpr const char *kNeedsState = "Evaluation needs a state";

using bytecode::wrapAdd;
using bytecode::wrapMul;
using bytecode::wrapSub;

// a^n by repeated squaring over |n|; the reciprocal for negative n.
double integerPower(double a, std::int32_t n) {
  std::uint32_t e = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  double result = 1.0;
  double base = a;
  while (e != 0) {
    if ((e & 1u) != 0) {
      result *= base;
    }
    base *= base;
    e >>= 1;
  }
  return n < 0 ? 1.0 / result : result;
}

std::string outOfRange(const char *what, std::int32_t value) {
  return std::string(what) + " " + std::to_string(value) + " is out of range";
}

// Restores the start positions for runs when a call out to the compiler returns or throws.
class RunBaseGuard {
public:
  RunBaseGuard(std::int32_t &intBase, std::int32_t &doubleBase, std::int32_t newInt,
               std::int32_t newDouble)
      : intBase_(intBase), doubleBase_(doubleBase), oldInt_(intBase), oldDouble_(doubleBase) {
    intBase_ = newInt;
    doubleBase_ = newDouble;
  }
  RunBaseGuard(const RunBaseGuard &) = delete;
  RunBaseGuard &operator=(const RunBaseGuard &) = delete;
  ~RunBaseGuard() {
    intBase_ = oldInt_;
    doubleBase_ = oldDouble_;
  }

private:
  std::int32_t &intBase_;
  std::int32_t &doubleBase_;
  std::int32_t oldInt_;
  std::int32_t oldDouble_;
};

} // namespace

VEXA::position_t Program::failingPosition(const std::int32_t *pc) const {
  // pc stands on an operand or on the next instruction: every word of the failing instruction
  // carries its position, so the word just before pc gives it.
  return positions_[static_cast<std::size_t>(pc - code_.data() - 1)];
}

void Program::fail(const std::int32_t *pc, const std::string &message) const {
  const VEXA::position_t position = failingPosition(pc);
  throw CannotEvaluateExpression(message, position.start, position.end, std::string(), -1);
}

void Program::failDoesNotEnd(const std::int32_t *pc) const {
  const VEXA::position_t position = failingPosition(pc);
  throw EvaluationDoesNotEnd(bytecode::failure::doesNotEnd(kStepBudget), position.start,
                             position.end, std::string(), -1);
}

std::int32_t Program::execute(PublicState *state, std::int32_t address, bool doubleValued) {
  static void *const kHandlers[] = {
      &&L_push,
      &&L_load,
      &&L_loadN,
      &&L_lid,
      &&L_plus,
      &&L_minus,
      &&L_mult,
      &&L_div,
      &&L_mod,
      &&L_band,
      &&L_bor,
      &&L_bxor,
      &&L_blsh,
      &&L_brsh,
      &&L_and,
      &&L_xor,
      &&L_lt,
      &&L_le,
      &&L_eq,
      &&L_min,
      &&L_max,
      &&L_store,
      &&L_storeN,
      &&L_storeI,
      &&L_storeIPop,
      &&L_assignN,
      &&L_increment,
      &&L_compareN,
      &&L_uminus,
      &&L_not,
      &&L_copy,
      &&L_pop,
      &&L_swap,
      &&L_clockLoad,
      &&L_clockStore,
      &&L_clockLoadN,
      &&L_clockStoreN,
      &&L_clockCopy,
      &&L_clockCopyN,
      &&L_cexpr,
      &&L_cexpri,
      &&L_array,
      &&L_jmp,
      &&L_jmpz,
      &&L_halt,
      &&L_call,
      &&L_return,
      &&L_assert,
      &&L_doublePush,
      &&L_doubleStore,
      &&L_doublePlus,
      &&L_doubleMinus,
      &&L_doubleMul,
      &&L_doubleDiv,
      &&L_doubleNeg,
      &&L_doubleLoad,
      &&L_int2Double,
      &&L_doubleRet,
      &&L_rational2Double,
      &&L_doubleCos,
      &&L_doubleSin,
      &&L_doubleExp,
      &&L_doubleLn,
      &&L_doubleLog,
      &&L_doubleSqrt,
      &&L_doubleRandom,
      &&L_opSpawn,
      &&L_opExit,
      &&L_opNumOf,
      &&L_opDynamicEval,
      &&L_opDynProcessIndex,
      &&L_doublePow,
      &&L_doubleInt,
      &&L_doubleFAbs,
      &&L_doubleCeil,
      &&L_doubleFloor,
      &&L_doubleEQ,
      &&L_doubleLT,
      &&L_doubleLE,
      &&L_doubleMin,
      &&L_doubleMax,
      &&L_doubleLoadN,
      &&L_doubleStoreN,
      &&L_doubleAssignN,
      &&L_nop,
  };
  static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == bytecode::opcodeCount,
                "one handler per operation");

  if (address < 0) {
    // The set-up run: the handler table is static, so there is nothing left to fill.
    return 0;
  }
  KARVEL_VM_CHECK(address < getCodeSize(), "Code address out of range");

  // A run nested in a call out to the compiler (opSpawn, opExit, opDynamicEval) works above the
  // interrupted run's words; make sure that the whole of its own need fits there.
  if (static_cast<std::int64_t>(runIntBase_) + intNeed_ + 1 > intCapacity_) {
    growIntStack(static_cast<std::int64_t>(runIntBase_) + intNeed_ + 1);
  }
  if (static_cast<std::int64_t>(runDoubleBase_) + doubleNeed_ + 1 > doubleCapacity_) {
    growDoubleStack(static_cast<std::int64_t>(runDoubleBase_) + doubleNeed_ + 1);
  }

  // Registers. Pointers into the code, the stacks and the variable tables are reloaded after
  // anything that may move them (a call out to the compiler, a call that grows the stacks).
  const std::int32_t *code = code_.data();
  const std::int32_t *pc = code + address;
  const std::int32_t intBase = runIntBase_;
  const std::int32_t doubleBase = runDoubleBase_;
  std::int32_t *ibase = intStack_.get() + intBase;
  std::int32_t *sp = ibase; // next free slot: the position of the top once it is stored
  std::int32_t top = 0;
  double *dbase = doubleStack_.get() + doubleBase;
  double *dsp = dbase;
  std::int32_t frame = -1; // position of the saved frame word of the innermost call; -1 none
  // Only backward jumps and calls count, so that code without loops and calls pays nothing.
  std::int32_t stepsLeft = kStepBudget;
  bool evaluateDoubles = doubleValued || state == nullptr || state->asConcrete() != nullptr;

  const VariableRef *statics = nullptr;
  const VariableRef *dynamics = nullptr;
  std::uint32_t staticCount = 0;
  std::uint32_t dynamicCount = 0;
  constexpr auto kDynamicBase = static_cast<std::uint32_t>(System::kDynamicVariableBase);
  auto loadTables = [&] {
    if (system_ != nullptr) {
      statics = system_->getVariables().data();
      staticCount = static_cast<std::uint32_t>(system_->getVariables().size());
      dynamics = system_->getDynamicVariables().data();
      dynamicCount = static_cast<std::uint32_t>(system_->getDynamicVariables().size());
    }
  };
  loadTables();

#define NEXT() goto *kHandlers[*pc++]
#define PUSH(x)                                                                                    \
  do {                                                                                             \
    *sp++ = top;                                                                                   \
    top = (x);                                                                                     \
  } while (false)
#define POP() (top = *--sp)
  // The variable of number v: static table below its size, else the dynamic table.
#define VAR(v)                                                                                     \
  ([&](std::int32_t number) -> Variable * {                                                        \
    const auto n = static_cast<std::uint32_t>(number);                                             \
    KARVEL_VM_CHECK(n < staticCount || n - kDynamicBase < dynamicCount,                            \
                    "Variable number out of range");                                               \
    return n < staticCount ? statics[n].get() : dynamics[n - kDynamicBase].get();                  \
  }(v))
#define JUMP(a)                                                                                    \
  do {                                                                                             \
    const std::int32_t jumpTo = (a);                                                               \
    KARVEL_VM_CHECK(jumpTo >= 0 && jumpTo < getCodeSize(), "Jump target out of range");            \
    pc = code + jumpTo;                                                                            \
  } while (false)
#define NEEDS_STATE()                                                                              \
  do {                                                                                             \
    if (state == nullptr) {                                                                        \
      fail(pc, kNeedsState);                                                                       \
    }                                                                                              \
  } while (false)
  // Double pops never go below the run's bottom: an earlier double instruction that was skipped
  // while doubles were off may have left fewer values than a later one takes; those read 0.0.
#define DPOP() (dsp > dbase ? *--dsp : 0.0)
#define DPUSH(x) (*dsp++ = (x))
  // Calls out to the compiler, which may emit code into this program and run it (for a spawned
  // instance, or a member expression of a process) while this run waits: the nested runs work
  // above this run's words, and everything that may move is kept as offsets across the call.
#define CALL_OUT(call)                                                                             \
  do {                                                                                             \
    const auto pcOffset = pc - code;                                                               \
    const auto intPosition = sp - intStack_.get();                                                 \
    const auto doublePosition = dsp - doubleStack_.get();                                          \
    *sp = top;                                                                                     \
    {                                                                                              \
      const RunBaseGuard guard(runIntBase_, runDoubleBase_,                                        \
                               static_cast<std::int32_t>(intPosition) + 1,                         \
                               static_cast<std::int32_t>(doublePosition));                         \
      call;                                                                                        \
    }                                                                                              \
    code = code_.data();                                                                           \
    pc = code + pcOffset;                                                                          \
    ibase = intStack_.get() + intBase;                                                             \
    sp = intStack_.get() + intPosition;                                                            \
    dbase = doubleStack_.get() + doubleBase;                                                       \
    dsp = doubleStack_.get() + doublePosition;                                                     \
    loadTables();                                                                                  \
  } while (false)
  // One step of the budget; pc stands just after the counted jump's opcode or the call.
#define STEP()                                                                                     \
  do {                                                                                             \
    if (--stepsLeft < 0) {                                                                         \
      failDoesNotEnd(pc);                                                                          \
    }                                                                                              \
  } while (false)
#define SKIP_UNLESS_DOUBLES(operands)                                                              \
  do {                                                                                             \
    if (!evaluateDoubles) {                                                                        \
      pc += (operands);                                                                            \
      NEXT();                                                                                      \
    }                                                                                              \
  } while (false)

  NEXT();

  // --- Integer constants, reads and arithmetic. ---------------------------------------------
L_push:
  PUSH(*pc++);
  NEXT();
L_load:
  top = VAR(top)->getValue(state);
  NEXT();
L_loadN : {
  const std::int32_t n = *pc++;
  const std::int32_t v = top;
  POP();
  for (std::int32_t k = 0; k < n; ++k) {
    PUSH(VAR(v + k)->getValue(state));
  }
  NEXT();
}
L_lid:
  PUSH(VAR(*pc++)->getValue(state));
  NEXT();
L_plus:
  top = wrapAdd(*--sp, top);
  NEXT();
L_minus:
  top = wrapSub(*--sp, top);
  NEXT();
L_mult:
  top = wrapMul(*--sp, top);
  NEXT();
L_div : {
  const std::int32_t b = top;
  const std::int32_t a = *--sp;
  // One test sends both b = 0 and b = -1 (the one quotient that overflows, where the machine
  // division traps; two's complement wraps) off the fast path.
  if (static_cast<std::uint32_t>(b) + 1u <= 1u) {
    if (b == 0) {
      fail(pc, bytecode::failure::divisionByZero);
    }
    top = wrapSub(0, a);
    NEXT();
  }
  top = a / b;
  NEXT();
}
L_mod : {
  const std::int32_t b = top;
  const std::int32_t a = *--sp;
  if (static_cast<std::uint32_t>(b) + 1u <= 1u) {
    if (b == 0) {
      fail(pc, bytecode::failure::divisionByZero);
    }
    top = 0;
    NEXT();
  }
  top = a % b;
  NEXT();
}
L_band:
  top = *--sp & top;
  NEXT();
L_bor:
  top = *--sp | top;
  NEXT();
L_bxor:
  top = *--sp ^ top;
  NEXT();
L_blsh : {
  const std::int32_t b = top;
  const std::int32_t a = *--sp;
  if (b < 0) {
    fail(pc, bytecode::failure::negativeLeftShift);
  }
  top = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31));
  NEXT();
}
L_brsh : {
  const std::int32_t b = top;
  const std::int32_t a = *--sp;
  if (b < 0) {
    fail(pc, bytecode::failure::negativeRightShift);
  }
  top = a >> (b & 31);
  NEXT();
}
L_and : {
  const std::int32_t a = *--sp;
  top = (a != 0 && top != 0) ? 1 : 0;
  NEXT();
}
L_xor : {
  const std::int32_t a = *--sp;
  top = ((a != 0) != (top != 0)) ? 1 : 0;
  NEXT();
}
L_lt:
  top = *--sp < top ? 1 : 0;
  NEXT();
L_le:
  top = *--sp <= top ? 1 : 0;
  NEXT();
L_eq:
  top = *--sp == top ? 1 : 0;
  NEXT();
L_min : {
  const std::int32_t a = *--sp;
  top = a <= top ? a : top;
  NEXT();
}
L_max : {
  const std::int32_t a = *--sp;
  top = a >= top ? a : top;
  NEXT();
}
L_uminus:
  top = wrapSub(0, top);
  NEXT();
L_not:
  top = top == 0 ? 1 : 0;
  NEXT();
L_copy:
  PUSH(top);
  NEXT();
L_pop:
  POP();
  NEXT();
L_swap : {
  const std::int32_t a = sp[-1];
  sp[-1] = top;
  top = a;
  NEXT();
}

  // --- Integer stores. ------------------------------------------------------------------------
L_store : {
  const std::int32_t x = top;
  POP();
  Variable *v = VAR(top);
  if (!v->setValue(state, x)) {
    fail(pc, bytecode::failure::assignmentOutOfRange(x, v->getName()));
  }
  NEXT();
}
L_storeN : {
  const std::int32_t n = *pc++;
  if (n > 0) {
    // The values x1 ... xn sit at sp[-(n-1)] ... sp[0] once the top is stored; v below them.
    *sp = top;
    const std::int32_t *values = sp - (n - 1);
    sp -= n;
    top = *sp;
    for (std::int32_t k = 0; k < n; ++k) {
      Variable *v = VAR(top + k);
      if (!v->setValue(state, values[k])) {
        fail(pc, bytecode::failure::assignmentOutOfRange(values[k], v->getName()));
      }
    }
  }
  NEXT();
}
L_storeI : {
  const std::int32_t number = pc[0];
  const std::int32_t c = pc[1];
  pc += 2;
  Variable *v = VAR(number);
  if (!v->setValue(state, c)) {
    fail(pc, bytecode::failure::assignmentOutOfRange(c, v->getName()));
  }
  PUSH(number);
  NEXT();
}
L_storeIPop : {
  const std::int32_t number = pc[0];
  const std::int32_t c = pc[1];
  pc += 2;
  Variable *v = VAR(number);
  if (!v->setValue(state, c)) {
    fail(pc, bytecode::failure::assignmentOutOfRange(c, v->getName()));
  }
  NEXT();
}
L_assignN : {
  const std::int32_t n = *pc++;
  const std::int32_t s = top;
  POP();
  for (std::int32_t k = 0; k < n; ++k) {
    Variable *d = VAR(top + k);
    const std::int32_t x = VAR(s + k)->getValue(state);
    if (!d->setValue(state, x)) {
      fail(pc, bytecode::failure::assignmentOutOfRange(x, d->getName()));
    }
  }
  NEXT();
}
L_increment : {
  const std::int32_t delta = top;
  POP();
  Variable *v = VAR(top);
  if (!v->add(state, delta)) {
    fail(pc, bytecode::failure::incrementOutOfRange(v->getName()));
  }
  NEXT();
}
L_compareN : {
  const std::int32_t n = *pc++;
  const std::int32_t b = top;
  const std::int32_t a = *--sp;
  std::int32_t equal = 1;
  for (std::int32_t k = 0; k < n; ++k) {
    if (VAR(a + k)->getValue(state) != VAR(b + k)->getValue(state)) {
      equal = 0;
      break;
    }
  }
  top = equal;
  NEXT();
}

  // --- Clocks and clock constraints. ----------------------------------------------------------
L_clockLoad : {
  NEEDS_STATE();
  const std::int32_t clock = top;
  POP();
  double value = 0.0;
  state->getClockValue(static_cast<std::uint32_t>(clock), value);
  DPUSH(value);
  NEXT();
}
L_clockStore : {
  NEEDS_STATE();
  const double value = DPOP();
  state->setClockValue(static_cast<std::uint32_t>(VAR(top)->getValue(state)), value);
  evaluateDoubles = true;
  NEXT();
}
L_clockLoadN : {
  NEEDS_STATE();
  const std::int32_t n = *pc++;
  const std::int32_t clock = top;
  POP();
  for (std::int32_t k = 0; k < n; ++k) {
    double value = 0.0;
    state->getClockValue(static_cast<std::uint32_t>(clock + k), value);
    DPUSH(value);
  }
  evaluateDoubles = true;
  NEXT();
}
L_clockStoreN : {
  NEEDS_STATE();
  const std::int32_t n = *pc++;
  if (n > 0) {
    // t1 ... tn from the bottom up; values missing below the run's bottom read 0.0.
    double *first = dsp - n;
    for (std::int32_t k = 0; k < n; ++k) {
      const double value = first + k >= dbase ? first[k] : 0.0;
      state->setClockValue(static_cast<std::uint32_t>(VAR(top + k)->getValue(state)), value);
    }
    dsp = first >= dbase ? first : dbase;
  }
  NEXT();
}
L_clockCopy : {
  NEEDS_STATE();
  const std::int32_t source = top;
  POP();
  state->copyClock(static_cast<std::uint32_t>(VAR(top)->getValue(state)),
                   static_cast<std::uint32_t>(source));
  NEXT();
}
L_clockCopyN : {
  NEEDS_STATE();
  const std::int32_t n = *pc++;
  const std::int32_t s = top;
  POP();
  for (std::int32_t k = 0; k < n; ++k) {
    state->copyClock(static_cast<std::uint32_t>(VAR(top + k)->getValue(state)),
                     static_cast<std::uint32_t>(VAR(s + k)->getValue(state)));
  }
  NEXT();
}
L_cexpr : {
  NEEDS_STATE();
  const std::int32_t strict = *pc++;
  const std::int32_t bound = top;
  const std::int32_t j = *--sp;
  const std::int32_t i = *--sp;
  const std::int32_t raw =
      static_cast<std::int32_t>((static_cast<std::uint32_t>(bound) << 1) | (strict == 0 ? 1u : 0u));
  top = state->satisfies(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), raw) ? 1 : 0;
  NEXT();
}
L_cexpri : {
  NEEDS_STATE();
  const std::int32_t i = pc[0];
  const std::int32_t j = pc[1];
  const std::int32_t raw = pc[2];
  pc += 3;
  PUSH(state->satisfies(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), raw) ? 1 : 0);
  NEXT();
}

  // --- Arrays and control. --------------------------------------------------------------------
L_array : {
  const std::int32_t length = pc[0];
  const std::int32_t size = pc[1];
  pc += 2;
  const std::int32_t index = top;
  const std::int32_t base = *--sp;
  if (index < 0 || index >= length) {
    fail(pc, bytecode::failure::indexOutOfRange(index, length, size));
  }
  top = wrapAdd(base, wrapMul(index, size));
  NEXT();
}
L_jmp : {
  // pc stands on the operand, one word past the jump: a target below it lies behind the jump.
  const std::int32_t target = *pc;
  if (target < pc - code) {
    STEP();
  }
  JUMP(target);
  NEXT();
}
L_jmpz : {
  const std::int32_t condition = top;
  POP();
  if (condition == 0) {
    const std::int32_t target = *pc;
    if (target < pc - code) {
      STEP();
    }
    JUMP(target);
  } else {
    ++pc;
  }
  NEXT();
}
L_halt : {
  *sp = top;
  const auto r = static_cast<std::int32_t>(sp - ibase);
  lastIntBase_ = intBase;
  lastDoubleBase_ = doubleBase;
  lastDoubleTop_ = static_cast<std::int32_t>(dsp - doubleStack_.get());
  return r;
}
L_call : {
  STEP();
  // A call from beyond these positions might run out of room in its callee. Read from the
  // program rather than kept in registers: calls are rare next to everything else.
  if (sp - intStack_.get() > std::ptrdiff_t{intCapacity_} - intNeed_ - 2 ||
      dsp - doubleStack_.get() > std::ptrdiff_t{doubleCapacity_} - doubleNeed_ - 1) {
    // Deep (recursive) calls: grow the stacks while a bounded size allows it, else fail rather
    // than write past them.
    const auto intPosition = sp - intStack_.get();
    const auto doublePosition = dsp - doubleStack_.get();
    const std::int64_t intWanted = intPosition + std::int64_t{intNeed_} + 2;
    const std::int64_t doubleWanted = doublePosition + std::int64_t{doubleNeed_} + 1;
    if (2 * intWanted > kMaxStackElements || 2 * doubleWanted > kMaxStackElements) {
      fail(pc, kCallStackOverflow);
    }
    growIntStack(intWanted);
    growDoubleStack(doubleWanted);
    ibase = intStack_.get() + intBase;
    sp = intStack_.get() + intPosition;
    dbase = doubleStack_.get() + doubleBase;
    dsp = doubleStack_.get() + doublePosition;
  }
  const std::int32_t callee = VAR(top)->getValue(state);
  top = static_cast<std::int32_t>(pc - code); // the return address replaces f
  PUSH(frame);
  frame = static_cast<std::int32_t>(sp - ibase);
  JUMP(callee);
  NEXT();
}
L_return : {
  KARVEL_VM_CHECK(frame >= 2, "Return without a call");
  *sp = top;
  const std::int32_t *saved = ibase + frame;
  const std::int32_t returnAddress = saved[-1];
  const std::int32_t savedFrame = saved[0];
  sp = ibase + (frame - 2);
  top = *sp;
  frame = savedFrame;
  JUMP(returnAddress);
  NEXT();
}
L_assert : {
  const std::int32_t condition = top;
  POP();
  if (condition == 0) {
    fail(pc, bytecode::failure::assertionFailure);
  }
  NEXT();
}
L_nop:
  NEXT();

  // --- Doubles. -------------------------------------------------------------------------------
L_doublePush:
  SKIP_UNLESS_DOUBLES(2);
  DPUSH(bytecode::joinDouble(pc[0], pc[1]));
  pc += 2;
  NEXT();
L_doubleStore : {
  SKIP_UNLESS_DOUBLES(0);
  const double value = DPOP();
  VAR(top)->setDouble(state, value);
  NEXT();
}
L_doublePlus : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  DPUSH(a + b);
  NEXT();
}
L_doubleMinus : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  DPUSH(a - b);
  NEXT();
}
L_doubleMul : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  DPUSH(a * b);
  NEXT();
}
L_doubleDiv : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  if (std::fabs(b) <= kDivisionEpsilon) {
    fail(pc, bytecode::failure::divisionByZero);
  }
  DPUSH(a / b);
  NEXT();
}
L_doubleNeg : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(-a);
  NEXT();
}
L_doubleLoad : {
  const std::int32_t v = top;
  POP();
  if (evaluateDoubles) {
    DPUSH(VAR(v)->getDouble(state));
  }
  NEXT();
}
L_int2Double : {
  const std::int32_t a = top;
  POP();
  DPUSH(static_cast<double>(a));
  evaluateDoubles = true;
  NEXT();
}
L_doubleRet:
  evaluateDoubles = true;
  if (state != nullptr) {
    // An empty stack (the value's code was skipped on a symbolic state) stores 0.0.
    state->doubleResult = DPOP();
  }
  // Without a state the value stays on the double stack for the caller to read.
  NEXT();
L_rational2Double : {
  const std::int32_t b = top;
  const std::int32_t a = *--sp;
  POP();
  if (evaluateDoubles) {
    if (b == 0) {
      fail(pc, bytecode::failure::divisionByZero);
    }
    DPUSH(static_cast<double>(a) / static_cast<double>(b));
  }
  NEXT();
}
L_doubleCos : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(std::cos(a));
  NEXT();
}
L_doubleSin : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(std::sin(a));
  NEXT();
}
L_doubleExp : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(std::exp(a));
  NEXT();
}
L_doubleLn : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  if (a <= 0.0) {
    fail(pc, bytecode::failure::logOfNonPositive);
  }
  DPUSH(std::log(a));
  NEXT();
}
L_doubleLog : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  if (a <= 0.0) {
    fail(pc, bytecode::failure::logOfNonPositive);
  }
  DPUSH(std::log(a) / kLn10);
  NEXT();
}
L_doubleSqrt : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  if (a < 0.0) {
    fail(pc, bytecode::failure::sqrtOfNegative);
  }
  DPUSH(std::sqrt(a));
  NEXT();
}
L_doubleRandom : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(a * random_.uniform01());
  NEXT();
}
L_doublePow : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  if (a < 0.0 && (std::isnan(b) || std::trunc(b) != b)) {
    fail(pc, bytecode::failure::badPow);
  }
  DPUSH(std::pow(a, b));
  NEXT();
}
L_doubleInt : {
  const std::int32_t n = top;
  POP();
  if (evaluateDoubles) {
    const double a = DPOP();
    DPUSH(integerPower(a, n));
  }
  NEXT();
}
L_doubleFAbs : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(std::fabs(a));
  NEXT();
}
L_doubleCeil : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(std::ceil(a));
  NEXT();
}
L_doubleFloor : {
  SKIP_UNLESS_DOUBLES(0);
  const double a = DPOP();
  DPUSH(std::floor(a));
  NEXT();
}
L_doubleEQ : {
  std::int32_t t = 0;
  if (evaluateDoubles) {
    const double b = DPOP();
    const double a = DPOP();
    t = a == b ? 1 : 0;
  } else {
    state->comparedUnknownDoubles();
  }
  PUSH(t);
  NEXT();
}
L_doubleLT : {
  std::int32_t t = 0;
  if (evaluateDoubles) {
    const double b = DPOP();
    const double a = DPOP();
    t = a < b ? 1 : 0;
  } else {
    state->comparedUnknownDoubles();
  }
  PUSH(t);
  NEXT();
}
L_doubleLE : {
  std::int32_t t = 0;
  if (evaluateDoubles) {
    const double b = DPOP();
    const double a = DPOP();
    t = a <= b ? 1 : 0;
  } else {
    state->comparedUnknownDoubles();
  }
  PUSH(t);
  NEXT();
}
L_doubleMin : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  DPUSH(b < a ? b : a);
  NEXT();
}
L_doubleMax : {
  SKIP_UNLESS_DOUBLES(0);
  const double b = DPOP();
  const double a = DPOP();
  DPUSH(b > a ? b : a);
  NEXT();
}
L_doubleLoadN : {
  const std::int32_t n = *pc++;
  const std::int32_t v = top;
  POP();
  if (evaluateDoubles) {
    for (std::int32_t k = 0; k < n; ++k) {
      DPUSH(VAR(v + k)->getDouble(state));
    }
  }
  NEXT();
}
L_doubleStoreN : {
  const std::int32_t n = *pc++;
  if (evaluateDoubles && n > 0) {
    double *first = dsp - n;
    for (std::int32_t k = 0; k < n; ++k) {
      VAR(top + k)->setDouble(state, first + k >= dbase ? first[k] : 0.0);
    }
    dsp = first >= dbase ? first : dbase;
  }
  NEXT();
}
L_doubleAssignN : {
  const std::int32_t n = *pc++;
  const std::int32_t s = top;
  POP();
  if (evaluateDoubles) {
    for (std::int32_t k = 0; k < n; ++k) {
      VAR(top + k)->setDouble(state, VAR(s + k)->getDouble(state));
    }
  }
  NEXT();
}

  // --- Dynamic processes: a concrete state and the compiler's services. ----------------------
  // Each fails with its own message unless doubles are evaluated on a concrete state (a
  // symbolic state, or a run without one, has no records of spawned processes), then checks
  // every number against the host's counts before asking for the operation.
L_opSpawn : {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (!evaluateDoubles || concrete == nullptr || compiler_ == nullptr) {
    fail(pc, bytecode::failure::spawnOnlyInSmc);
  }
  const std::int32_t t = top;
  if (t < 0 || t >= compiler_->getDynamicTemplateCount()) {
    fail(pc, outOfRange("Dynamic template number", t));
  }
  const std::int32_t n = compiler_->getParameterCount(t);
  // Words below t in this run: positions 1 to p-1 (position 0 holds the initial top).
  if (n < 0 || n > static_cast<std::int32_t>(sp - ibase) - 1) {
    fail(pc, "Spawn of dynamic template " + std::to_string(t) + " lacks arguments");
  }
  // a1 ... an are the n words under t, an nearest.
  const std::int32_t *firstArgument = sp - n;
  top = n > 0 ? *firstArgument : t;
  sp -= n;
  // The copy of the arguments (the spawn may move the stack) is a temporary of the call, gone
  // before the handler jumps on.
  std::int32_t started = -1;
  CALL_OUT(started = compiler_->spawn(
               t, std::vector<std::int32_t>(firstArgument, firstArgument + n), *concrete));
  state->processStarted(static_cast<std::uint32_t>(started));
  NEXT();
}
L_opExit : {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (!evaluateDoubles || concrete == nullptr || compiler_ == nullptr) {
    fail(pc, bytecode::failure::exitOnlyInSmc);
  }
  const std::int32_t p = top;
  if (p < 0 || p >= compiler_->getProcessCount(*concrete)) {
    fail(pc, outOfRange("Process number", p));
  }
  if (!compiler_->isLiveProcess(p, *concrete)) {
    fail(pc, bytecode::failure::exitOfEndedProcess);
  }
  switch (state->takeExit(static_cast<std::uint32_t>(p))) {
  case PublicState::ExitTaking::Now:
    CALL_OUT(compiler_->exitProcess(p, *concrete));
    break;
  case PublicState::ExitTaking::Held:
    break;
  case PublicState::ExitTaking::Repeated:
    fail(pc, bytecode::failure::exitOfEndedProcess);
  }
  top = 0;
  NEXT();
}
L_opNumOf : {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (!evaluateDoubles || concrete == nullptr || compiler_ == nullptr) {
    fail(pc, bytecode::failure::numOfOnlyInSmc);
  }
  const std::int32_t t = top;
  if (t < 0 || t >= compiler_->getDynamicTemplateCount()) {
    fail(pc, outOfRange("Dynamic template number", t));
  }
  top = compiler_->getLiveCount(t, *state);
  NEXT();
}
L_opDynamicEval : {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (!evaluateDoubles || concrete == nullptr || compiler_ == nullptr) {
    fail(pc, bytecode::failure::dynamicOnlyInSmc);
  }
  const std::int32_t p = top;
  const std::int32_t e = *--sp;
  if (p < 0 || p >= compiler_->getProcessCount(*concrete)) {
    fail(pc, outOfRange("Process number", p));
  }
  if (e < 0 || e >= compiler_->getMemberExpressionCount(p)) {
    fail(pc, outOfRange("Expression number", e));
  }
  std::int32_t value = 0;
  CALL_OUT(value = compiler_->evaluateMember(e, p, *concrete));
  top = value;
  NEXT();
}
L_opDynProcessIndex : {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  if (!evaluateDoubles || concrete == nullptr || compiler_ == nullptr) {
    fail(pc, bytecode::failure::dynamicOnlyInSmc);
  }
  const std::int32_t t = top;
  const std::int32_t i = *--sp;
  if (t < 0 || t >= compiler_->getDynamicTemplateCount()) {
    fail(pc, outOfRange("Dynamic template number", t));
  }
  top = (i >= 0 && i < compiler_->getLiveCount(t, *state))
            ? compiler_->getLiveProcess(t, i, *concrete)
            : -1;
  NEXT();
}

#undef NEXT
#undef PUSH
#undef POP
#undef VAR
#undef JUMP
#undef NEEDS_STATE
#undef DPOP
#undef DPUSH
#undef SKIP_UNLESS_DOUBLES
#undef STEP
#undef CALL_OUT
}
