// Bytecode of expressions: a walk that leaves either a value (integer or double stack) or the
// address of the storage an expression denotes, with that storage's Symbol. Chains of operators
// are walked in a loop, other operands recursively.
#include <set>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;
using Op = Program::Opcode;

namespace {

// Position for code that no source text stands behind, such as the push and halt of
// `makeConstantExpression`.
const position_t noPosition;

// Tells a clock that is stored somewhere (`x`, `r.x`, `xs[2]`) from arithmetic that merely has the
// clock type (`x + 3`). The stored form can be read with `clockLoad` or copied with `clockCopy`;
// the other leaves a computed double and has to go through `emitDouble`.
bool isPlainClock(const expression_t &e) {
  const type_t type = e.getType();
  if (e.getKind() == VEXA::LOCATION_DOT) {
    return type.is(VEXA::CLOCK);
  }
  return type.is(VEXA::CLOCK) &&
         (e.getSize() == 0 || e.getKind() == VEXA::DOT || e.getKind() == VEXA::ARRAY);
}

// Whether the value of `e` is a double (a double, a clock difference or clock arithmetic).
bool isDoubleValued(const expression_t &e) {
  // A plain clock is not double valued here, although it ends up as a double: its storage needs
  // `clockLoad` and not `doubleLoadN`, so callers test `isPlainClock` for it. A term typed as a
  // clock counts once it has two operands and is no array element or field, for example `x + 3`.
  const type_t type = e.getType();
  if (type.is(VEXA::DOUBLE) || type.is(VEXA::DIFF)) {
    return true;
  }
  return type.is(VEXA::CLOCK) && e.getSize() >= 2 && e.getKind() != VEXA::ARRAY &&
         e.getKind() != VEXA::DOT;
}

bool integral(const expression_t &e) { return e.getType().isIntegral(); }

// Jump target words are filled in once the target is known.
struct Patch {
  Program &program;
  // Index of the operand word itself, not of the jump instruction. It is taken as `getCodeSize() -
  // 1` straight after the jump is emitted with a placeholder 0, before any further code is added.
  std::int32_t word;
  void to(std::int32_t address) const { program.setOperand(word, address); }
};

} // namespace

// For callers that need an address on the stack, such as the target of an assignment or the base
// of an array access. An expression that leaves a value returns no Symbol and is refused, because
// the following code would take that value for an address.
Symbol *Compiler::emitReference(const expression_t &e) {
  Symbol *s = emitExpression(e);
  if (s == nullptr) {
    throw Bug("Expression does not evaluate to a reference");
  }
  return s;
}

// A returned Symbol means that an address is on the stack, so the storage is loaded in its full
// size, which for a record or array is several words. Without a Symbol the value is already there.
// The load is `loadN` whatever the type, so a double wanted on the double stack goes through
// `emitDouble`.
void Compiler::emitValue(const expression_t &e) {
  if (Symbol *s = emitExpression(e)) {
    op(e.getPosition(), Program::loadN, s->size);
  }
}

// Leaves the value of `e` on the double stack. The order of the tests matters: constants,
// fractions, differences and plain clocks have code of their own and must be caught before the
// general case. With `allowInteger` false an integral expression that is not a constant is refused
// instead of converted. `finishesAfterExpression` lists the same special forms and has to change
// together with this method.
void Compiler::emitDouble(const expression_t &e, bool allowInteger) {
  const position_t at = e.getPosition();
  const type_t type = e.getType();
  if (e.getKind() == VEXA::CONSTANT) {
    // An integral constant is converted here, so 3 is pushed as 3.0 and needs no `int2Double` at
    // run time.
    const double value = type.isIntegral() ? static_cast<double>(e.getValue()) : e.getDoubleValue();
    const auto words = bytecode::splitDouble(value);
    program_->emit(at, Program::doublePush, words.low, words.high);
  } else if (type.is(VEXA::FRACTION)) {
    emitValue(e[0]);
    emitValue(e[1]);
    op(at, Program::rational2Double);
  } else if (type.is(VEXA::DIFF) && e.getSize() >= 2) {
    // A clock difference, along its chain of first operands in a loop.
    VEXA::WalkStack<expression_t> chain;
    // For `x - y - z` the stack receives the whole difference and then `x - y`, and `d` ends at
    // `x`. Popping gives `x`, `y`, minus, `z`, minus, which keeps the subtraction left to right.
    expression_t d = e;
    while (d.getType().is(VEXA::DIFF) && d.getSize() >= 2) {
      chain.push(d);
      d = d[0];
    }
    emitDouble(d, true);
    while (!chain.empty()) {
      const expression_t difference = chain.pop();
      emitDouble(difference[1], true);
      op(difference.getPosition(), Program::doubleMinus);
    }
  } else if (isPlainClock(e)) {
    // What is loaded from a clock's storage is not yet its value as a double; `clockLoad` produces
    // that from the loaded content.
    emitValue(e);
    op(at, Program::clockLoad);
  } else if (isDoubleValued(e)) {
    if (Symbol *s = emitExpression(e)) {
      op(at, Program::doubleLoadN, s->size);
    }
  } else if (allowInteger && type.isIntegral()) {
    emitValue(e);
    op(at, Program::int2Double);
  } else {
    throw Bug("$Cannot_build_expression");
  }
}

// Leaves an address on the integer stack and returns the Symbol that describes what lies there.
// Base expressions are emitted first, and each array index or field then moves the address on, so
// `r.a[i]` becomes the address of `r`, plus the field offset, plus the scaled index.
Symbol *Compiler::emitStorage(const expression_t &e) {
  const position_t at = e.getPosition();
  switch (e.getKind()) {
  case VEXA::IDENTIFIER: {
    Symbol *s = lookupSymbol(e.getSymbol());
    if (s == nullptr) {
      throw Bug("Expression does not evaluate to a reference");
    }
    op(at, Program::push, s->getOffset());
    // The slot of a reference holds the address of its target. One load follows it, and the first
    // child describes the target, so that callers see its size and bounds and not those of the
    // slot.
    if (s->isReference) {
      op(at, Program::load);
      return s->getFirstChild();
    }
    return s;
  }
  case VEXA::ARRAY: {
    Symbol *s = emitReference(e[0]);
    emitValue(e[1]);
    // Shifts the index so that the lower bound becomes 0. With bounds 3 to 7, index 5 becomes 2
    // and the `array` instruction is given 5 elements. The negation is done unsigned because
    // negating the smallest 32-bit integer as a signed value would overflow.
    op(at, Program::push, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(s->lower)));
    op(at, Program::plus);
    Symbol *element = s->getFirstChild();
    program_->emit(at, Program::array, s->upper - s->lower + 1,
                   element != nullptr ? element->size : 1);
    return element;
  }
  case VEXA::DOT: {
    Symbol *s = emitReference(e[0]);
    Symbol *field = s->findChild(e.getIndex());
    if (field == nullptr) {
      throw Bug("Expression does not evaluate to a reference");
    }
    op(at, Program::push, field->offset);
    op(at, Program::plus);
    if (field->isReference) {
      op(at, Program::load);
      return field->getFirstChild();
    }
    return field;
  }
  default:
    throw Bug("Expression does not evaluate to a reference");
  }
}

// Returns a Symbol when both branches denote storage; in every other case both branches must leave
// a value. Whether the true branch needs a load is known after the false branch has been emitted,
// hence the reserved words in between, which are filled in at the end.
Symbol *Compiler::emitInlineIf(const expression_t &e) {
  const position_t at = e.getPosition();
  Program &p = *program_;
  // Where one branch denotes storage and the other leaves a value, the storage is loaded so that
  // both leave a value. A double is loaded onto the double stack, by an instruction one word
  // longer than the integer `load`: the words reserved after the true branch hold either load
  // and the jump over the false branch.
  const bool doubles = e.getType().is(VEXA::DOUBLE);
  const std::int32_t reservedWords = doubles ? 4 : 3;
  auto emitLoad = [&](std::int32_t address, const Symbol &storage) {
    if (doubles) {
      p.setOpcode(address, Program::doubleLoadN);
      p.setOperand(address + 1, storage.size);
      return address + 2;
    }
    p.setOpcode(address, Program::load);
    return address + 1;
  };
  emitValue(e[0]);
  op(at, Program::jmpz, 0);
  // The condition's jump goes past the reserved words to the start of the false branch, so those
  // words belong to the true branch alone.
  const Patch toFalse{p, p.getCodeSize() - 1};
  Symbol *ra = emitExpression(e[1]);
  const std::int32_t reserved = p.reserve(at, reservedWords);
  toFalse.to(reserved + reservedWords);
  Symbol *rb = emitExpression(e[2]);
  // In `b ? i : 5` the true branch leaves the address of `i`. The three reserved words become a
  // load and a jump with its target. With doubles it is a two-word load and the jump, four words
  // in all, so `reservedWords` must match what `emitLoad` writes.
  if (ra != nullptr && rb == nullptr) {
    const std::int32_t end = p.getAddress();
    const std::int32_t jump = emitLoad(reserved, *ra);
    p.setOpcode(jump, Program::jmp);
    p.setOperand(jump + 1, end);
    return nullptr;
  }
  // The false branch is the last code emitted, so its load can simply be appended. This must
  // happen before `end` is read, or the true branch would jump onto that load.
  if (ra == nullptr && rb != nullptr) {
    if (doubles) {
      op(at, Program::doubleLoadN, rb->size);
    } else {
      op(at, Program::load);
    }
  }
  const std::int32_t end = p.getAddress();
  // The true branch needs no load here, so the jump takes the first two reserved words and passes
  // over the rest.
  p.setOpcode(reserved, Program::jmp);
  p.setOperand(reserved + 1, end);
  return ra != nullptr && rb != nullptr ? ra : nullptr;
}

// Leaves the elements on the stack in written order, for a following store of the whole array or
// record. An array's element count must equal its range: bounds 0 to 3 take exactly 4 elements.
// The width is computed in 64 bits since `upper - lower` can exceed 32 bits.
Symbol *Compiler::emitList(const expression_t &e) {
  const type_t type = e.getType();
  if (type.is(VEXA::ARRAY)) {
    bool found = false;
    const auto [lower, upper] = evaluateRange(type.getArraySize(), found);
    if (static_cast<std::int64_t>(upper) - lower + 1 != e.getSize()) {
      throw CompileError("$Wrong_number_of_elements_in_array_initialiser", e.getPosition().start,
                         e.getPosition().end);
    }
  }
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    emitValue(e[i]);
  }
  return nullptr;
}

// The target's address is emitted before the right side and the stores keep it on the stack, so an
// assignment itself denotes the target's storage and can be used as a reference. Postfix increment
// and decrement are the exception: they leave the old value and return no Symbol.
Symbol *Compiler::emitAssignment(const expression_t &e) {
  const position_t at = e.getPosition();
  const expression_t a = e[0];
  // Increments and decrements have one operand.
  const expression_t b = e.getSize() > 1 ? e[1] : expression_t();
  const type_t target = a.getType();
  switch (e.getKind()) {
  case VEXA::ASSIGN: {
    Symbol *t = emitReference(a);
    if (target.is(VEXA::INT) || target.is(VEXA::SCALAR) || target.is(VEXA::CLOCK) ||
        target.is(VEXA::DOUBLE)) {
      // A plain clock assigned to a double is read as a value. Assigned to another target it is
      // copied as a clock, and the system is told that clock copies occur. Clock arithmetic such
      // as `x + 1` is neither and goes over the double stack below.
      if (isPlainClock(b)) {
        emitValue(b);
        if (target.is(VEXA::DOUBLE)) {
          op(at, Program::clockLoad);
          op(at, Program::doubleStore);
        } else {
          system_->setClockCopies(true);
          op(at, Program::clockCopy);
        }
      } else if (b.getType().is(VEXA::CLOCK) || b.getType().is(VEXA::DIFF) ||
                 b.getType().is(VEXA::DOUBLE)) {
        emitDouble(b, false);
        op(at, target.is(VEXA::CLOCK) ? Program::clockStore : Program::doubleStore);
      } else {
        emitValue(b);
        op(at, Program::store);
      }
    } else if (target.is(VEXA::BOOL)) {
      emitValue(b);
      // Two negations reduce the value to 0 or 1 before it is stored: 5 becomes 0 and then 1.
      if (e.getType().is(VEXA::BOOL)) {
        op(at, Program::opNot);
        op(at, Program::opNot);
      }
      op(at, Program::store);
    } else if (target.is(VEXA::RECORD) || target.is(VEXA::ARRAY)) {
      const type_t element = target.stripArray();
      Symbol *rb = emitExpression(b);
      const bool clock = element.is(VEXA::CLOCK);
      const bool dbl = element.is(VEXA::DOUBLE);
      // With a Symbol the right side is an address and the block is copied from storage; without
      // one, as for a list, its elements are on the stack and are stored from there. The element
      // type below all array dimensions picks the clock, double or integer instruction.
      if (rb != nullptr) {
        if (clock) {
          system_->setClockCopies(true);
        }
        op(at,
           clock ? Program::clockCopyN
           : dbl ? Program::doubleAssignN
                 : Program::assignN,
           t->size);
      } else {
        op(at,
           clock ? Program::clockStoreN
           : dbl ? Program::doubleStoreN
                 : Program::storeN,
           t->size);
      }
    } else {
      throw Bug("Not supported");
    }
    return t;
  }
  case VEXA::ASSPLUS:
  case VEXA::ASSMINUS: {
    Symbol *t = emitReference(a);
    emitValue(b);
    // Subtraction is an increment by the negated value: `i -= 3` adds -3.
    if (e.getKind() == VEXA::ASSMINUS) {
      op(at, Program::uminus);
    }
    op(at, Program::increment);
    return t;
  }
  case VEXA::PRE_INCREMENT:
  case VEXA::PRE_DECREMENT: {
    Symbol *t = emitReference(a);
    // The address is doubled because the load uses up one copy and the store needs the other.
    op(at, Program::copy);
    op(at, Program::load);
    op(at, Program::push, e.getKind() == VEXA::PRE_INCREMENT ? 1 : -1);
    op(at, Program::plus);
    op(at, Program::store);
    return t;
  }
  case VEXA::POST_INCREMENT:
  case VEXA::POST_DECREMENT:
    // With `i` holding 4, the first load and the swap put 4 beneath the address. The second load,
    // the addition and the store write 5, and the final pop removes the address the store left.
    // The old value 4 remains as the result.
    emitReference(a);
    op(at, Program::copy);
    op(at, Program::load);
    op(at, Program::swap);
    op(at, Program::copy);
    op(at, Program::load);
    op(at, Program::push, e.getKind() == VEXA::POST_INCREMENT ? 1 : -1);
    op(at, Program::plus);
    op(at, Program::store);
    op(at, Program::pop);
    return nullptr;
  default: {
    // `ASSDIV` has no case in the switch below and relies on this initial value.
    Op operation = Program::div;
    switch (e.getKind()) {
    case VEXA::ASSMOD:
      operation = Program::mod;
      break;
    case VEXA::ASSMULT:
      operation = Program::mult;
      break;
    case VEXA::ASSAND:
      operation = Program::band;
      break;
    case VEXA::ASSOR:
      operation = Program::bor;
      break;
    case VEXA::ASSXOR:
      operation = Program::bxor;
      break;
    case VEXA::ASSLSHIFT:
      operation = Program::blsh;
      break;
    case VEXA::ASSRSHIFT:
      operation = Program::brsh;
      break;
    default:
      break;
    }
    // The target is emitted once and its address copied, so a side effect in it happens once:
    // `a[i++] *= 2` advances `i` by one.
    Symbol *t = emitReference(a);
    op(at, Program::copy);
    op(at, Program::load);
    emitValue(b);
    op(at, operation);
    if (target.is(VEXA::BOOL)) {
      op(at, Program::opNot);
      op(at, Program::opNot);
    }
    op(at, Program::store);
    return t;
  }
  }
}

// Tells whether the code of `e` begins with the code of its first operand, and in which form that
// operand must be left. `emitExpression` sends such nodes to `emitAfterOperand` and the rest to
// `emitNode`, so an operator accepted here needs a case in `emitAfterOperand`. `form` is
// meaningful when the result is true.
bool Compiler::leadsWithOperand(const expression_t &e, OperandForm &form) {
  const VEXA::kind_t kind = e.getKind();
  switch (kind) {
  case VEXA::AND:
  case VEXA::OR:
  case VEXA::XOR:
    // Before any test of the type, as emitNode's dispatch.
    form = OperandForm::Value;
    return e.getSize() > 0;
  case VEXA::NOT:
  case VEXA::MOD:
  case VEXA::BIT_AND:
  case VEXA::BIT_OR:
  case VEXA::BIT_XOR:
  case VEXA::BIT_LSHIFT:
  case VEXA::BIT_RSHIFT:
  case VEXA::PLUS:
  case VEXA::MINUS:
  case VEXA::MULT:
  case VEXA::DIV:
  case VEXA::MIN:
  case VEXA::MAX:
  case VEXA::LT:
  case VEXA::LE:
  case VEXA::GE:
  case VEXA::GT:
  case VEXA::EQ:
  case VEXA::NEQ:
  case VEXA::UNARY_MINUS:
  case VEXA::COMMA:
    break;
  default:
    return false;
  }
  if (e.getSize() == 0) {
    return false;
  }
  // Returning false sends the node to `emitNode`, which hands it to `emitClockComparison`. AND, OR
  // and XOR have already returned above, so a conjunction of clock comparisons is still split into
  // its operands.
  if (const type_t type = e.getType(); type.isConstraint() && !type.isIntegral()) {
    return false; // a clock comparison
  }
  switch (kind) {
  case VEXA::PLUS:
  case VEXA::MINUS:
  case VEXA::MULT:
  case VEXA::DIV:
  case VEXA::MIN:
  case VEXA::MAX:
  case VEXA::LT:
  case VEXA::LE:
  case VEXA::GE:
  case VEXA::GT:
    // Both operands integral: integer code; else both as doubles.
    form =
        integral(e.operand(0)) && integral(e.operand(1)) ? OperandForm::Value : OperandForm::Double;
    return true;
  case VEXA::EQ:
  case VEXA::NEQ:
    // A double on either side compares as doubles: an integer comparison would read the integer
    // stack for a value that lies on the double stack. Records and arrays compare by storage.
    if (isDoubleValued(e.operand(0)) || isDoubleValued(e.operand(1))) {
      form = OperandForm::Double;
    } else if (const type_t first = e.operand(0).getType();
               first.isIntegral() || first.is(VEXA::SCALAR)) {
      form = OperandForm::Value;
    } else {
      form = OperandForm::Reference;
    }
    return true;
  case VEXA::UNARY_MINUS:
    // An integral operand has taken the integer form already, so the double form need not convert
    // integers and refuses them.
    form = integral(e.operand(0)) ? OperandForm::Value : OperandForm::DoubleOnly;
    return true;
  case VEXA::COMMA:
    form = OperandForm::Raw;
    return true;
  default: // NOT, remainder and bit operators
    form = OperandForm::Value;
    return true;
  }
}

// Whether the operand's code is exactly that of `emitExpression` followed by what `finishOperand`
// appends. The chain loop may go down into an operand only then: a difference such as `x - y`
// wanted as a double is written by `emitDouble` in its own way, so the descent stops there and
// `emitOperand` takes over.
bool Compiler::finishesAfterExpression(const expression_t &e, OperandForm form) {
  if (form != OperandForm::Double && form != OperandForm::DoubleOnly) {
    return true;
  }
  // The forms emitDouble writes code of its own for.
  const type_t type = e.getType();
  return e.getKind() != VEXA::CONSTANT && !type.is(VEXA::FRACTION) &&
         !(type.is(VEXA::DIFF) && e.getSize() >= 2) && !isPlainClock(e);
}

Symbol *Compiler::emitOperand(const expression_t &e, OperandForm form) {
  switch (form) {
  case OperandForm::Raw:
    return emitExpression(e);
  case OperandForm::Value:
    emitValue(e);
    return nullptr;
  case OperandForm::Double:
  case OperandForm::DoubleOnly:
    emitDouble(e, form == OperandForm::Double);
    return nullptr;
  default:
    return emitReference(e);
  }
}

// Appends what `emitValue`, `emitDouble` or `emitReference` would add after `emitExpression`, for
// an operand whose code the chain loop has already emitted. The two ways of compiling a chain
// agree only while this mirrors those methods.
Symbol *Compiler::finishOperand(const expression_t &e, Symbol *left, OperandForm form) {
  const position_t at = e.getPosition();
  switch (form) {
  case OperandForm::Raw:
    return left;
  case OperandForm::Value:
    if (left != nullptr) {
      op(at, Program::loadN, left->size);
    }
    return nullptr;
  case OperandForm::Double:
  case OperandForm::DoubleOnly:
    if (isDoubleValued(e)) {
      if (left != nullptr) {
        op(at, Program::doubleLoadN, left->size);
      }
      return nullptr;
    }
    if (form == OperandForm::Double && e.getType().isIntegral()) {
      if (left != nullptr) {
        op(at, Program::loadN, left->size);
      }
      op(at, Program::int2Double);
      return nullptr;
    }
    throw Bug("$Cannot_build_expression");
  default:
    if (left == nullptr) {
      throw Bug("Expression does not evaluate to a reference");
    }
    return left;
  }
}

// Emits the rest of a node once its first operand is on the stack in `form`. The second operand is
// brought to the same form, so `i + 2.5` loads `i`, converts it, pushes 2.5 and adds on the double
// stack. `first` is needed for comparing storage, where it gives the size; except for a comma list
// the result is a value and no Symbol is returned.
Symbol *Compiler::emitAfterOperand(const expression_t &e, Symbol *first, OperandForm form) {
  const position_t at = e.getPosition();
  const VEXA::kind_t kind = e.getKind();
  Program &p = *program_;
  const bool doubles = form == OperandForm::Double || form == OperandForm::DoubleOnly;
  // The second operand in the form of the first, then the operation.
  auto binary = [&](Op integerOp, Op doubleOp) {
    if (doubles) {
      emitDouble(e.operand(1), true);
      op(at, doubleOp);
    } else {
      emitValue(e.operand(1));
      op(at, integerOp);
    }
  };
  switch (kind) {
  case VEXA::AND: {
    // Short circuit: the jump uses up the copy and leaves the original. If the first operand is 0,
    // that 0 is the result and the second operand is not run.
    op(at, Program::copy);
    op(at, Program::jmpz, 0);
    const Patch exit{p, p.getCodeSize() - 1};
    emitValue(e.operand(1));
    op(at, Program::opAnd);
    exit.to(p.getAddress());
    return nullptr;
  }
  case VEXA::OR: {
    // Computed as the negation of `!a && !b`. For `a` = 1 the first negation gives 0, the jump is
    // taken and the last negation turns it into 1. The exit must therefore lie before that last
    // negation, which both paths need.
    op(at, Program::opNot);
    op(at, Program::copy);
    op(at, Program::jmpz, 0);
    const Patch exit{p, p.getCodeSize() - 1};
    emitValue(e.operand(1));
    op(at, Program::opNot);
    op(at, Program::opAnd);
    exit.to(p.getAddress());
    op(at, Program::opNot);
    return nullptr;
  }
  case VEXA::XOR:
    emitValue(e.operand(1));
    op(at, Program::opXor);
    return nullptr;
  case VEXA::NOT:
    op(at, Program::opNot);
    return nullptr;
  case VEXA::PLUS:
    binary(Program::plus, Program::doublePlus);
    return nullptr;
  case VEXA::MINUS:
    binary(Program::minus, Program::doubleMinus);
    return nullptr;
  case VEXA::MULT:
  case VEXA::DIV:
  case VEXA::MIN:
  case VEXA::MAX:
    binary(kind == VEXA::MULT  ? Program::mult
           : kind == VEXA::DIV ? Program::div
           : kind == VEXA::MIN ? Program::min
                               : Program::max,
           kind == VEXA::MULT  ? Program::doubleMul
           : kind == VEXA::DIV ? Program::doubleDiv
           : kind == VEXA::MIN ? Program::doubleMin
                               : Program::doubleMax);
    // The flag is set when neither operand is integral; a product such as `2 * d`, with an
    // integral factor, does not set it.
    if (doubles && !integral(e.operand(0)) && !integral(e.operand(1))) {
      system_->setMathFunctions(true);
    }
    return nullptr;
  case VEXA::MOD:
  case VEXA::BIT_AND:
  case VEXA::BIT_OR:
  case VEXA::BIT_XOR:
  case VEXA::BIT_LSHIFT:
  case VEXA::BIT_RSHIFT:
    emitValue(e.operand(1));
    op(at, kind == VEXA::MOD          ? Program::mod
           : kind == VEXA::BIT_AND    ? Program::band
           : kind == VEXA::BIT_OR     ? Program::bor
           : kind == VEXA::BIT_XOR    ? Program::bxor
           : kind == VEXA::BIT_LSHIFT ? Program::blsh
                                      : Program::brsh);
    return nullptr;
  case VEXA::LT:
    binary(Program::lt, Program::doubleLT);
    return nullptr;
  case VEXA::LE:
    binary(Program::le, Program::doubleLE);
    return nullptr;
  case VEXA::GE:
    // There is no instruction of its own for this: `a >= b` is the negation of `a < b`, and below
    // `a > b` that of `a <= b`. For 3 >= 3, `lt` gives 0 and the negation 1.
    binary(Program::lt, Program::doubleLT);
    op(at, Program::opNot);
    return nullptr;
  case VEXA::GT:
    binary(Program::le, Program::doubleLE);
    op(at, Program::opNot);
    return nullptr;
  case VEXA::EQ:
  case VEXA::NEQ:
    if (doubles) {
      emitDouble(e.operand(1), true);
      op(at, Program::doubleEQ);
    } else if (form == OperandForm::Value) {
      emitValue(e.operand(1));
      op(at, Program::eq);
    } else {
      emitReference(e.operand(1));
      op(at, Program::compareN, first->size);
    }
    if (kind == VEXA::NEQ) {
      op(at, Program::opNot);
    }
    return nullptr;
  case VEXA::UNARY_MINUS:
    op(at, doubles ? Program::doubleNeg : Program::uminus);
    return nullptr;
  case VEXA::COMMA:
    // The first operand has run for its effects and its result is dropped; the second decides
    // whether the list leaves a value or denotes storage.
    op(at, Program::pop);
    return emitExpression(e.operand(1));
  default:
    throw Bug("$Cannot_build_expression");
  }
}

// Returns the Symbol of the storage whose address was left on the stack, or null when a value was
// left. Both ways below must produce the same code; they differ in how much machine stack a long
// chain costs.
Symbol *Compiler::emitExpression(const expression_t &e) {
  OperandForm form = OperandForm::Raw;
  if (!leadsWithOperand(e, form)) {
    return emitNode(e);
  }
  const expression_t &first = e.operand(0);
  if (chainDepth_ < kRecursiveChain) {
    // Ordinary expressions: the first operand straight away.
    struct Depth {
      // The depth is lowered by a destructor, so a Bug or CompileError thrown on the way does not
      // leave the count raised for later expressions.
      std::int32_t &depth;
      explicit Depth(std::int32_t &d) : depth(d) { ++depth; }
      ~Depth() { --depth; }
    } depth(chainDepth_);
    return emitAfterOperand(e, emitOperand(first, form), form);
  }
  OperandForm next = OperandForm::Raw;
  // Besides answering, this stores the operand's own form in `next`, which the loop takes over
  // when it moves down.
  const auto continues = [&](const expression_t &operand, OperandForm operandForm) {
    return !operand.empty() && finishesAfterExpression(operand, operandForm) &&
           leadsWithOperand(operand, next);
  };
  // Deep in a chain of nodes whose code begins with the code of their first operand (a + b + c
  // ..., a long conjunction, a list of updates): the rest of the chain is followed down in a
  // loop, and the code after each operand emitted on the way back up, innermost node first, so
  // that the length of a chain costs no machine stack.
  struct Link {
    const expression_t *node;
    OperandForm form;
  };
  VEXA::WalkStack<Link> chain;
  const expression_t *node = &e;
  while (true) {
    chain.push({node, form});
    const expression_t &operand = node->operand(0);
    if (!continues(operand, form)) {
      break;
    }
    node = &operand;
    form = next;
  }
  const Link &innermost = chain.top();
  // For `a + b + c` the chain holds the outer sum and then `a + b`. Here `a` is emitted; the loop
  // adds `b`, finishes that sum in the form the outer one asks for, and then adds `c`. The
  // outermost node is not finished, because the caller decides whether to load its result.
  Symbol *result = emitOperand(innermost.node->operand(0), innermost.form);
  while (!chain.empty()) {
    const Link link = chain.pop();
    result = emitAfterOperand(*link.node, result, link.form);
    if (!chain.empty()) {
      result = finishOperand(*link.node, result, chain.top().form);
    }
  }
  return result;
}

// Handles the nodes whose code does not start with their first operand. The kinds in the first
// switch are decided before the type is looked at, so a quantifier or call typed as a constraint
// is not mistaken for a clock comparison.
Symbol *Compiler::emitNode(const expression_t &e) {
  const position_t at = e.getPosition();
  const VEXA::kind_t kind = e.getKind();
  const type_t type = e.getType();
  switch (kind) {
  case VEXA::FORALL:
  case VEXA::EXISTS:
  case VEXA::SUM:
    emitQuantifier(e);
    return nullptr;
  case VEXA::FUNCALL:
    return emitCall(e);
  case VEXA::SPAWN:
  case VEXA::EXIT:
  case VEXA::NUMOF:
  case VEXA::FORALL_DYNAMIC:
  case VEXA::EXISTS_DYNAMIC:
  case VEXA::SUM_DYNAMIC:
    emitDynamic(e);
    return nullptr;
  case VEXA::LOCATION_DOT:
    return emitMemberRead(e);
  default:
    break;
  }
  if (kind == VEXA::IDENTIFIER && type.is(VEXA::PROCESSVAR)) {
    emitDynamic(e);
    return nullptr;
  }
  // Clock comparisons: guards and invariants, and the clock inequalities typed as constraints.
  if (type.isConstraint() && !type.isIntegral()) {
    emitClockComparison(e);
    return nullptr;
  }
  // Operators and comma lists are emitted by emitExpression and emitAfterOperand.
  switch (kind) {
  case VEXA::COS:
  case VEXA::SIN:
  case VEXA::LOG:
  case VEXA::EXP:
  case VEXA::SQRT:
  case VEXA::RANDOM:
  case VEXA::FABS:
  case VEXA::LN:
  case VEXA::CEIL:
  case VEXA::FLOOR: {
    system_->setMathFunctions(true);
    emitDouble(e[0], true);
    const Op operation = kind == VEXA::COS      ? Program::doubleCos
                         : kind == VEXA::SIN    ? Program::doubleSin
                         : kind == VEXA::LOG    ? Program::doubleLog
                         : kind == VEXA::EXP    ? Program::doubleExp
                         : kind == VEXA::SQRT   ? Program::doubleSqrt
                         : kind == VEXA::RANDOM ? Program::doubleRandom
                         : kind == VEXA::FABS   ? Program::doubleFAbs
                         : kind == VEXA::LN     ? Program::doubleLn
                         : kind == VEXA::CEIL   ? Program::doubleCeil
                                                : Program::doubleFloor;
    op(at, operation);
    return nullptr;
  }
  case VEXA::POW:
    system_->setMathFunctions(true);
    emitDouble(e[0], true);
    // An integral exponent stays on the integer stack while the base lies on the double stack, and
    // `doubleInt` combines the two; otherwise both are doubles.
    if (integral(e[1])) {
      emitValue(e[1]);
      op(at, Program::doubleInt);
    } else {
      emitDouble(e[1], true);
      op(at, Program::doublePow);
    }
    return nullptr;
  case VEXA::CONSTANT:
    if (type.isIntegral()) {
      op(at, Program::push, e.getValue());
    } else {
      const auto words = bytecode::splitDouble(e.getDoubleValue());
      program_->emit(at, Program::doublePush, words.low, words.high);
    }
    return nullptr;
  case VEXA::SYNC:
    emitValue(e[0]);
    // Receiving is marked by the sign: on channel 3 the code yields 3 for sending and -3 for
    // receiving. `compileEdge` negates the numbers in its channel set in the same way, so the two
    // must stay in step.
    if (e.getSync() == VEXA::SYNC_QUE) {
      op(at, Program::uminus);
    }
    return nullptr;
  case VEXA::IDENTIFIER:
  case VEXA::ARRAY:
  case VEXA::DOT:
    return emitStorage(e);
  case VEXA::INLINE_IF:
    return emitInlineIf(e);
  case VEXA::LIST:
    return emitList(e);
  case VEXA::ASSIGN:
  case VEXA::ASSPLUS:
  case VEXA::ASSMINUS:
  case VEXA::ASSDIV:
  case VEXA::ASSMOD:
  case VEXA::ASSMULT:
  case VEXA::ASSAND:
  case VEXA::ASSOR:
  case VEXA::ASSXOR:
  case VEXA::ASSLSHIFT:
  case VEXA::ASSRSHIFT:
  case VEXA::PRE_INCREMENT:
  case VEXA::PRE_DECREMENT:
  case VEXA::POST_INCREMENT:
  case VEXA::POST_DECREMENT:
    return emitAssignment(e);
  default:
    throw Bug("$Cannot_build_expression");
  }
}

// Returns `e` with each use of `s` replaced by the integer `v`; with `v` = 2, `i + a[i]` becomes
// `2 + a[2]`. Nodes with operands are cloned before anything in them is replaced, so the caller's
// expression stays as it was and can be used again for the next value.
expression_t Compiler::substituteConstant(const expression_t &e, const VEXA::symbol_t &s,
                                          std::int32_t v) {
  auto replaced = [&](const expression_t &x) {
    return x.getKind() == VEXA::IDENTIFIER && x.getSymbol() == s;
  };
  auto constant = [&](const expression_t &x) {
    expression_t c = expression_t::createConstant(v, x.getPosition());
    c.setType(type_t::createPrimitive(VEXA::INT));
    return c;
  };
  if (e.empty()) {
    return e;
  }
  if (replaced(e)) {
    return constant(e);
  }
  if (e.getSize() == 0) {
    return e;
  }
  // Parents are copied before their operands, in order, with a stack of its own for long chains;
  // the stack holds the copies whose operands are still to be replaced.
  expression_t copy = e.clone();
  VEXA::WalkStack<std::pair<expression_t, std::uint32_t>> stack;
  stack.push({copy, 0});
  while (!stack.empty()) {
    // These are references into the top of the stack. `next` is advanced before the push further
    // down, and neither is used after it, since a push may move or cover the entry.
    auto &[node, next] = stack.top();
    if (next == node.getSize()) {
      stack.pop();
      continue;
    }
    expression_t &slot = node[next++];
    if (slot.empty()) {
      continue;
    }
    if (replaced(slot)) {
      slot = constant(slot);
    } else if (slot.getSize() > 0) {
      slot = slot.clone();
      stack.push({slot, 0});
    }
  }
  return copy;
}

// The code touches no variable, hence the empty read and write sets.
Expression *Compiler::makeConstantExpression(std::int32_t v) {
  const std::int32_t start = program_->getAddress();
  op(noPosition, Program::push, v);
  op(noPosition, Program::halt);
  return program_->makeExpression(start, std::set<std::int32_t>(), std::set<std::int32_t>());
}

// Compiles `e` at the end of the program, runs it at once and takes the code away again. The
// expression must yield an integer, and it runs without a state.
std::int32_t Compiler::evaluateConstant(const expression_t &e) {
  Program &p = *program_;
  const std::int32_t start = p.mark();
  const std::int32_t variables = getVariableCount();
  // The code and the temporaries it made go again whether the run succeeds or fails.
  struct Restore {
    Compiler &compiler;
    std::int32_t start;
    std::int32_t variables;
    ~Restore() {
      compiler.program_->rewind(start);
      if (compiler.getVariableCount() > variables) {
        compiler.system_->truncateVariables(variables);
      }
    }
  } restore{*this, start, variables};
  emitValue(e);
  return p.getIntResult(runAtCompileTime(start, e));
}

// Ends the code that the caller has just emitted from `start` and runs it. The null argument means
// that no state is given.
std::int32_t Compiler::runAtCompileTime(std::int32_t start, const expression_t &e) {
  const position_t at = e.getPosition();
  op(at, Program::halt);
  try {
    return program_->execute(nullptr, start);
  } catch (const EvaluationDoesNotEnd &failure) {
    // The loop may sit in a function that many declarations call: the declaration whose value
    // never came is the one to name.
    throw EvaluationDoesNotEnd(failure.what(), at.start, at.end);
  }
}
