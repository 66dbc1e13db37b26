// Function bodies: each function becomes code at a fixed entry address with a return slot and
// static frame variables; each statement becomes a pattern of jumps around expression code.
#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

const position_t noPosition;

// Whether the value of `e` is a double (a double, a clock difference or clock arithmetic).
bool isDoubleValued(const expression_t &e) {
  const type_t type = e.getType();
  if (type.is(VEXA::DOUBLE) || type.is(VEXA::DIFF)) {
    return true;
  }
  return type.is(VEXA::CLOCK) && e.getSize() >= 2 && e.getKind() != VEXA::ARRAY &&
         e.getKind() != VEXA::DOT;
}

// Whether a laid-out name holds a double anywhere in it.
bool containsDouble(const Symbol &s) {
  if (s.isReference) {
    return false;
  }
  if (s.type.is(VEXA::RECORD) || s.type.is(VEXA::ARRAY)) {
    for (const Symbol *child = s.getFirstChild(); child != nullptr; child = child->getNext()) {
      if (containsDouble(*child)) {
        return true;
      }
    }
    return false;
  }
  return s.type.is(VEXA::DOUBLE);
}

// The words of a laid-out name in address order: offset from its start, and whether a double.
void collectWords(const Symbol &s, std::int32_t start,
                  std::vector<std::pair<std::int32_t, bool>> &words) {
  if (!s.isReference && s.type.is(VEXA::ARRAY)) {
    const Symbol *element = s.getFirstChild();
    for (std::int64_t k = s.lower; element != nullptr && k <= s.upper; ++k) {
      collectWords(*element, start + static_cast<std::int32_t>(k - s.lower) * element->size, words);
    }
  } else if (!s.isReference && s.type.is(VEXA::RECORD)) {
    for (const Symbol *field = s.getFirstChild(); field != nullptr; field = field->getNext()) {
      collectWords(*field, start + field->offset, words);
    }
  } else {
    words.emplace_back(start, !s.isReference && s.type.is(VEXA::DOUBLE));
  }
}

// The number of parameters of a function type (below any prefixes).
std::uint32_t parameterCount(type_t type) {
  while (type.isPrefix() && type.size() > 0) {
    type = type[0];
  }
  return type.size() > 0 ? type.size() - 1 : 0;
}

// Restores the current scope and the compiling-dynamic flag when a function is done, also when
// its compile fails.
class FunctionScope {
public:
  FunctionScope(Compiler &compiler, bool dynamic)
      : compiler_(compiler), scope_(compiler.getCurrentScope()),
        dynamic_(compiler.isCompilingDynamic()) {
    compiler_.setCompilingDynamic(dynamic);
  }
  FunctionScope(const FunctionScope &) = delete;
  FunctionScope &operator=(const FunctionScope &) = delete;
  ~FunctionScope() {
    compiler_.setCurrentScope(scope_);
    compiler_.setCompilingDynamic(dynamic_);
  }

private:
  Compiler &compiler_;
  Symbol *scope_;
  bool dynamic_;
};

} // namespace

void Compiler::compileFunction(Symbol &f, bool dynamic) {
  const FunctionScope restore(*this, dynamic);
  // The function's own variable holds its entry address; the one after it is the return slot,
  // where every call leaves the address of its result variables.
  const std::int32_t entry = program_->getAddress();
  Variable *address = system_->addConstant(entry, dynamic);
  f.setOffset(address->getNumber());
  system_->addSystemMeta("return", INT32_MIN, INT32_MAX, 0, dynamic);
  Symbol *result = f.getFirstChild();
  if (result == nullptr) {
    throw Bug("A function without a return value");
  }
  // The parameters come first; the other children without declaration record are loop
  // variables.
  const std::uint32_t parameters = parameterCount(f.type);
  std::uint32_t position = 0;
  for (Symbol *child = result->getNext(); child != nullptr; child = child->getNext(), ++position) {
    if (child->record == nullptr) {
      child->isParameter = true;
      if (position >= parameters && hasEmptyRange(child->type)) {
        // A loop over no value never runs and needs no variable.
        child->setOffset(getVariableCount());
        child->size = 0;
        continue;
      }
    }
    addFrameVariables("", *child, dynamic);
  }
  const auto *definition = static_cast<const VEXA::function_t *>(f.record);
  if (definition != nullptr && definition->body) {
    setCurrentScope(&f);
    definition->body->accept(this);
  }
  if (result->type.is(VEXA::VOID_TYPE)) {
    op(noPosition, Program::opReturn);
  }
}

void Compiler::initialiseLocal(Symbol &s, const expression_t &e) {
  initialiseAt(s.getOffset(), s, e);
}

void Compiler::initialiseAt(std::int32_t address, const Symbol &s, const expression_t &e) {
  const position_t at = e.getPosition();
  if (!s.type.is(VEXA::DOUBLE) && containsDouble(s)) {
    // Integer and double words travel on different stacks: one store per field or cell.
    initialiseMixed(address, s, e);
    return;
  }
  op(at, Program::push, address);
  if (s.type.is(VEXA::DOUBLE)) {
    emitDouble(e, true);
    op(at, Program::doubleStoreN, s.size);
  } else {
    emitValue(e);
    if (s.type.is(VEXA::BOOL) && !e.getType().is(VEXA::BOOL)) {
      op(at, Program::opNot);
      op(at, Program::opNot);
    }
    op(at, Program::storeN, s.size);
  }
  op(at, Program::pop);
}

void Compiler::initialiseMixed(std::int32_t address, const Symbol &s, const expression_t &e) {
  const position_t at = e.getPosition();
  if (e.getKind() == VEXA::LIST) {
    if (s.type.is(VEXA::ARRAY)) {
      const Symbol *element = s.getFirstChild();
      const std::uint32_t cells = e.getSize();
      for (std::uint32_t k = 0; element != nullptr && k < cells; ++k) {
        initialiseAt(address + static_cast<std::int32_t>(k) * element->size, *element, e[k]);
      }
    } else {
      std::uint32_t k = 0;
      for (const Symbol *field = s.getFirstChild(); field != nullptr && k < e.getSize();
           field = field->getNext(), ++k) {
        initialiseAt(address + field->offset, *field, e[k]);
      }
    }
    return;
  }
  // A copy of other storage, word by word, each on its own stack.
  Symbol *source = emitReference(e);
  std::vector<std::pair<std::int32_t, bool>> words;
  collectWords(*source, 0, words);
  for (const auto &[offset, isDouble] : words) {
    op(at, Program::copy);
    op(at, Program::push, offset);
    op(at, Program::plus);
    op(at, Program::push, address + offset);
    op(at, Program::swap);
    op(at, isDouble ? Program::doubleAssignN : Program::assignN, 1);
    op(at, Program::pop);
  }
  op(at, Program::pop);
}

void Compiler::emitDiscarded(const expression_t &e) {
  const position_t at = e.getPosition();
  if (emitExpression(e) == nullptr && isDoubleValued(e)) {
    // The value lies on the double stack: compare it away, so that a loop cannot pile doubles
    // up past the stack's room.
    const auto zero = bytecode::splitDouble(0.0);
    program_->emit(at, Program::doublePush, zero.low, zero.high);
    op(at, Program::doubleEQ);
  }
  op(at, Program::pop);
}

bool Compiler::hasEmptyRange(const type_t &type) {
  bool found = false;
  const auto [lower, upper] = evaluateRange(type, found);
  return found && upper < lower;
}

Symbol *Compiler::enclosingFunction() const {
  for (Symbol *scope = current_; scope != nullptr; scope = scope->getParent()) {
    if (scope->type.is(VEXA::FUNCTION)) {
      return scope;
    }
  }
  throw Bug("A return statement outside a function");
}

std::int32_t Compiler::visitEmptyStatement(VEXA::EmptyStatement *) { return 0; }

std::int32_t Compiler::visitExprStatement(VEXA::ExprStatement *stat) {
  emitDiscarded(stat->expr);
  return 0;
}

std::int32_t Compiler::visitAssertStatement(VEXA::AssertStatement *stat) {
  emitValue(stat->expr);
  op(stat->expr.getPosition(), Program::opAssert);
  return 0;
}

std::int32_t Compiler::visitForStatement(VEXA::ForStatement *stat) {
  Program &p = *program_;
  if (!stat->init.empty()) {
    emitDiscarded(stat->init);
  }
  const std::int32_t loop = p.getAddress();
  std::int32_t exit = -1;
  if (!stat->cond.empty()) {
    emitValue(stat->cond);
    op(stat->cond.getPosition(), Program::jmpz, 0);
    exit = p.getCodeSize() - 1;
  }
  stat->body->accept(this);
  // The jump back carries a position of the loop's head: a loop that does not end is reported
  // there.
  position_t back = !stat->cond.empty()   ? stat->cond.getPosition()
                    : !stat->init.empty() ? stat->init.getPosition()
                                          : noPosition;
  if (!stat->step.empty()) {
    emitDiscarded(stat->step);
    back = stat->step.getPosition();
  }
  op(back, Program::jmp, loop);
  if (exit >= 0) {
    p.setOperand(exit, p.getAddress());
  }
  return 0;
}

std::int32_t Compiler::visitIterationStatement(VEXA::IterationStatement *stat) {
  Program &p = *program_;
  bool found = false;
  const auto [lower, upper] = evaluateRange(stat->symbol.getType(), found);
  if (!found) {
    // Only a ranged type can be counted through.
    const position_t at = stat->symbol.getType().getPosition();
    throw CompileError("$Range_expected", at.start, at.end);
  }
  if (stat->symbol.getType().is(VEXA::SCALAR)) {
    ordersScalarsetValues_ = true;
  }
  if (upper < lower) {
    return 0; // no value: not even the loop variable is written
  }
  Symbol *variable = lookupSymbol(stat->symbol);
  if (variable == nullptr) {
    throw Bug("A loop variable without a frame variable");
  }
  const std::int32_t address = variable->getOffset();
  // The loop variable's address stays on the stack while the body runs; the test after the body
  // leaves once the body has run with the upper bound.
  op(noPosition, Program::push, address);
  op(noPosition, Program::push, lower);
  op(noPosition, Program::store);
  const std::int32_t loop = p.getAddress();
  stat->body->accept(this);
  op(noPosition, Program::load);
  op(noPosition, Program::push, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(upper)));
  op(noPosition, Program::plus);
  op(noPosition, Program::jmpz, 0);
  const std::int32_t exit = p.getCodeSize() - 1;
  op(noPosition, Program::push, address);
  op(noPosition, Program::push, 1);
  op(noPosition, Program::increment);
  // At the range counted through: a loop that does not end is reported there.
  op(stat->symbol.getType().getPosition(), Program::jmp, loop);
  p.setOperand(exit, p.getAddress());
  return 0;
}

std::int32_t Compiler::visitWhileStatement(VEXA::WhileStatement *stat) {
  Program &p = *program_;
  const position_t at = stat->cond.getPosition();
  const std::int32_t loop = p.getAddress();
  emitValue(stat->cond);
  op(at, Program::jmpz, 0);
  const std::int32_t exit = p.getCodeSize() - 1;
  stat->body->accept(this);
  op(at, Program::jmp, loop);
  p.setOperand(exit, p.getAddress());
  return 0;
}

std::int32_t Compiler::visitDoWhileStatement(VEXA::DoWhileStatement *stat) {
  const position_t at = stat->cond.getPosition();
  const std::int32_t loop = program_->getAddress();
  stat->body->accept(this);
  emitValue(stat->cond);
  op(at, Program::opNot);
  op(at, Program::jmpz, loop);
  return 0;
}

std::int32_t Compiler::visitBlockStatement(VEXA::BlockStatement *stat) {
  const VEXA::frame_t frame = stat->getFrame();
  for (std::uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
    Symbol *local = lookupSymbol(frame[i]);
    if (local == nullptr || !local->isVariable) {
      continue; // parameters, type names and names without storage
    }
    initialiseLocal(*local, local->value.empty() ? defaultValue(*local) : local->value);
  }
  for (auto &statement : *stat) {
    statement->accept(this);
  }
  return 0;
}

std::int32_t Compiler::visitSwitchStatement(VEXA::SwitchStatement *) {
  throw Bug("Not implemented");
}

std::int32_t Compiler::visitCaseStatement(VEXA::CaseStatement *) { throw Bug("Not implemented"); }

std::int32_t Compiler::visitDefaultStatement(VEXA::DefaultStatement *) {
  throw Bug("Not implemented");
}

std::int32_t Compiler::visitIfStatement(VEXA::IfStatement *stat) {
  Program &p = *program_;
  const position_t at = stat->cond.getPosition();
  emitValue(stat->cond);
  op(at, Program::jmpz, 0);
  const std::int32_t toFalse = p.getCodeSize() - 1;
  stat->trueCase->accept(this);
  if (stat->falseCase) {
    op(at, Program::jmp, 0);
    const std::int32_t toEnd = p.getCodeSize() - 1;
    p.setOperand(toFalse, p.getAddress());
    stat->falseCase->accept(this);
    p.setOperand(toEnd, p.getAddress());
  } else {
    p.setOperand(toFalse, p.getAddress());
  }
  return 0;
}

std::int32_t Compiler::visitBreakStatement(VEXA::BreakStatement *) { throw Bug("Not implemented"); }

std::int32_t Compiler::visitContinueStatement(VEXA::ContinueStatement *) {
  throw Bug("Not implemented");
}

std::int32_t Compiler::visitReturnStatement(VEXA::ReturnStatement *stat) {
  const expression_t &e = stat->value;
  if (!e.empty()) {
    const position_t at = e.getPosition();
    Symbol *function = enclosingFunction();
    // The caller put the address of its result variables into the return slot.
    op(at, Program::lid, function->getOffset() + 1);
    const Symbol *result = function->getFirstChild();
    if (result != nullptr && result->type.is(VEXA::DOUBLE)) {
      // A clock, a choice of clocks or an integer returned as a double arrives as its value.
      emitDouble(e, true);
      op(at, Program::doubleStore);
    } else if (isDoubleValued(e)) {
      if (Symbol *r = emitExpression(e)) {
        op(at, Program::doubleAssignN, r->size);
      } else {
        op(at, Program::doubleStore);
      }
    } else if (Symbol *r = emitExpression(e)) {
      op(at, Program::assignN, r->size);
    } else {
      op(at, Program::store);
    }
  }
  op(noPosition, Program::opReturn);
  return 0;
}
