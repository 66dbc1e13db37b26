// Calls of the model's own functions and the quantifiers over bounded types. A call evaluates
// every argument before it writes any parameter, because an argument may itself call the same
// function and overwrite its frame; quantifiers are unrolled into one copy of the body per value.
#include <cstdint>
#include <vector>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

// A parameter whose words are doubles: a double, or an array of doubles passed by value.
bool holdsDoubles(const Symbol &parameter) {
  return parameter.isReference ? parameter.type.is(VEXA::DOUBLE)
                               : parameter.type.stripArray().is(VEXA::DOUBLE);
}

} // namespace

Symbol *Compiler::emitCall(const expression_t &e) {
  const position_t at = e.getPosition();
  const expression_t &callee = e[0];
  Symbol *function = emitReference(callee);
  Symbol *result = function->getFirstChild();
  if (result == nullptr) {
    throw Bug("A function without a return value");
  }
  const bool hasResult = !result->type.is(VEXA::VOID_TYPE);
  const std::int32_t base = getVariableCount();
  // The function's address lies on the stack; the return slot is the variable after it.
  auto writeReturnSlot = [&] {
    op(at, Program::push, 1);
    op(at, Program::plus);
    op(at, Program::push, base);
    op(at, Program::store);
    op(at, Program::pop);
  };
  if (hasResult) {
    addFrameVariables("return ", *result, compilingDynamic_);
    op(at, Program::copy);
    writeReturnSlot();
  }

  struct Argument {
    Symbol *parameter;
    Symbol *storage; // null: the value lies on a stack
  };
  std::vector<Argument> arguments;
  arguments.reserve(e.getSize());
  Symbol *parameter = result->getNext();
  for (std::uint32_t i = 1; i < e.getSize(); ++i, parameter = parameter->getNext()) {
    if (parameter == nullptr) {
      throw Bug("More arguments than parameters");
    }
    const expression_t &argument = e[i];
    emitReference(callee);
    op(at, Program::push, parameter->offset);
    op(at, Program::plus);
    Symbol *storage = nullptr;
    if (holdsDoubles(*parameter) && !parameter->type.is(VEXA::ARRAY) &&
        !argument.getType().is(VEXA::DOUBLE)) {
      // An integer, clock or difference given for a double arrives as a double value.
      emitDouble(argument, true);
    } else {
      storage = emitExpression(argument);
    }
    if (hasResult) {
      emitReference(callee);
      writeReturnSlot();
    }
    // An integer value given for a bool is its truth; integer storage is copied like any other,
    // so that a value out of the bool's range fails as every assignment does.
    if (storage == nullptr && parameter->type.is(VEXA::BOOL) &&
        !argument.getType().is(VEXA::BOOL)) {
      op(at, Program::opNot);
      op(at, Program::opNot);
    }
    arguments.push_back({parameter, storage});
  }

  // Each parameter's address lies under its argument: write them from the last one on.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    const Symbol &target = *it->parameter;
    const bool doubles = holdsDoubles(target);
    if (target.isReference && it->storage == nullptr) {
      // A value for a reference: it lives in a temporary made for this call site.
      Variable *temporary =
          doubles ? system_->addSystemMetaFP("", 0.0, compilingDynamic_)
                  : system_->addSystemMeta("", INT32_MIN, INT32_MAX, 0, compilingDynamic_);
      op(at, Program::push, temporary->getNumber());
      if (doubles) {
        op(at, Program::doubleStore);
      } else {
        op(at, Program::swap);
        op(at, Program::store);
      }
      op(at, Program::store);
    } else if (target.isReference) {
      op(at, Program::store);
    } else if (it->storage == nullptr) {
      if (target.size > 1) {
        op(at, doubles ? Program::doubleStoreN : Program::storeN, target.size);
      } else {
        op(at, doubles ? Program::doubleStore : Program::store);
      }
    } else {
      op(at, doubles ? Program::doubleAssignN : Program::assignN, target.size);
    }
    op(at, Program::pop);
  }
  op(at, Program::call);
  if (!hasResult) {
    op(at, Program::push, 0);
    return nullptr;
  }
  op(at, Program::push, base);
  return result;
}

void Compiler::emitQuantifier(const expression_t &e) {
  const position_t at = e.getPosition();
  Program &p = *program_;
  const VEXA::symbol_t bound = e[0].getSymbol();
  const expression_t &body = e[1];
  const type_t type = bound.getType();
  bool found = false;
  const auto [lower, upper] = evaluateRange(type, found);
  if (!found) {
    // Unrolling needs a ranged type to count through.
    throw CompileError("$Range_expected", at.start, at.end);
  }
  // One copy of the body per value: a range too large to unroll refuses the expression.
  const QuantifierNest nest(*this);
  countExpansion(upper < lower ? 0 : static_cast<std::int64_t>(upper) - lower + 1,
                 Expansion::QuantifierCopies, rangePosition(bound.getType()));
  const auto kind = e.getKind();
  if (kind == VEXA::SUM) {
    if (body.getType().isIntegral()) {
      op(at, Program::push, 0);
    } else {
      const auto zero = bytecode::splitDouble(0.0);
      p.emit(at, Program::doublePush, zero.low, zero.high);
    }
    for (std::int64_t v = lower; v <= upper; ++v) {
      const expression_t term = substituteConstant(body, bound, static_cast<std::int32_t>(v));
      if (term.getType().isIntegral()) {
        emitValue(term);
        op(at, Program::plus);
      } else {
        emitDouble(term, false);
        op(at, Program::doublePlus);
      }
    }
    return;
  }
  const bool forall = kind == VEXA::FORALL;
  if (upper < lower) {
    op(at, Program::push, forall ? 1 : 0);
    return;
  }
  // Every copy but the last decides the result when it is false (forall) or true (exists).
  std::vector<std::int32_t> decided;
  decided.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(upper) - lower));
  for (std::int64_t v = lower; v < upper; ++v) {
    emitValue(substituteConstant(body, bound, static_cast<std::int32_t>(v)));
    if (!forall) {
      op(at, Program::opNot);
    }
    op(at, Program::jmpz, 0);
    decided.push_back(p.getCodeSize() - 1);
  }
  emitValue(substituteConstant(body, bound, upper));
  op(at, Program::jmp, 0);
  const std::int32_t toEnd = p.getCodeSize() - 1;
  const std::int32_t decision = p.getAddress();
  op(at, Program::push, forall ? 0 : 1);
  const std::int32_t end = p.getAddress();
  for (const std::int32_t word : decided) {
    p.setOperand(word, decision);
  }
  p.setOperand(toEnd, end);
}
