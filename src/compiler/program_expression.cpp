/*
 * Turns a stretch of bytecode into an expression object and runs it on request. `makeExpression`
 * looks at the instructions at an address and answers with a shared constant or the model's own
 * variable where the code amounts to no more than that, and otherwise with a `ProgramExpression`
 * that keeps the program and the address. The shared constants live in two tables that fill on
 * demand. Evaluation hands address and double flag to the program and adds a trace index to a
 * failure on its way out.
 */
#include "compiler/program_expression.h"

#include <bit>
#include <map>
#include <utility>

#include "model/exceptions.h"
#include "model/system.h"
#include "model/variable.h"

ProgramExpression::ProgramExpression(ProgramRef program, std::int32_t address,
                                     const std::set<std::int32_t> &reads,
                                     const std::set<std::int32_t> &writes)
    : program_(std::move(program)), address_(address) {
  this->reads = reads;
  this->writes = writes;
}

std::int32_t ProgramExpression::evaluate(PublicState *state) {
  try {
    return program_->getIntResult(program_->execute(state, address_, doubleValued_));
  } catch (const CannotEvaluateExpression &failure) {
    // The caught object is const, so the index goes on a copy. It stays -1 for a null state, a
    // state that is not symbolic, or a program without a compiler.
    CannotEvaluateExpression copy(failure);
    std::int32_t traceIndex = -1;
    SymbolicState *symbolic = state != nullptr ? state->asSymbolic() : nullptr;
    if (symbolic != nullptr && program_->getCompiler() != nullptr) {
      traceIndex = program_->getCompiler()->getTraceIndex(*symbolic);
    }
    copy.setExtra(traceIndex);
    throw copy;
  }
}

namespace interned {
namespace {

// Ordered maps, alive from first use to the end of the process; never emptied, so a value
// always yields the same object, across expressions, properties and reloaded models.
std::map<std::int32_t, base::ObjectRef<Constant>> &constantTable() {
  static std::map<std::int32_t, base::ObjectRef<Constant>> table;
  return table;
}

// Keyed by the IEEE 754 image: ordering doubles by < would make every NaN equivalent to every
// key and merge -0.0 with 0.0.
std::map<std::uint64_t, base::ObjectRef<DoubleConstant>> &doubleTable() {
  static std::map<std::uint64_t, base::ObjectRef<DoubleConstant>> table;
  return table;
}

} // namespace

Constant *constant(std::int32_t value) {
  auto &table = constantTable();
  // The first key not below `value` serves both as the test for a hit and as the insertion hint,
  // so a miss needs no second search.
  auto entry = table.lower_bound(value);
  if (entry == table.end() || entry->first != value) {
    entry = table.emplace_hint(entry, value, base::ObjectRef<Constant>());
  }
  // Also fills a slot left empty by an earlier request whose allocation threw.
  if (entry->second.get() == nullptr) {
    entry->second = new Constant(value);
  }
  return entry->second.get();
}

DoubleConstant *doubleConstant(double value) {
  auto &table = doubleTable();
  const auto key = std::bit_cast<std::uint64_t>(value);
  auto entry = table.lower_bound(key);
  if (entry == table.end() || entry->first != key) {
    entry = table.emplace_hint(entry, key, base::ObjectRef<DoubleConstant>());
  }
  if (entry->second.get() == nullptr) {
    entry->second = new DoubleConstant(value);
  }
  return entry->second.get();
}

} // namespace interned

Expression *Program::makeExpression(std::int32_t address, const std::set<std::int32_t> &reads,
                                    const std::set<std::int32_t> &writes) {
  const std::int32_t size = getCodeSize();
  // Only whole instructions are compared; an expression shorter than a pattern never matches.
  auto opcodeAt = [&](std::int32_t at) {
    return at >= 0 && at < size ? code_[static_cast<std::size_t>(at)] : -1;
  };
  const std::int32_t first = opcodeAt(address);
  // With push at address 10 the operand is word 11 and halt must be word 12. Finding halt there
  // also proves that the operand lies inside the code.
  if (first == push && opcodeAt(address + 2) == halt) {
    return interned::constant(code_[static_cast<std::size_t>(address) + 1]);
  }
  // Two operand words carry the double, so the terminator is three words on.
  if (first == doublePush && opcodeAt(address + 3) == doubleRet) {
    return interned::doubleConstant(
        bytecode::joinDouble(code_[static_cast<std::size_t>(address) + 1],
                             code_[static_cast<std::size_t>(address) + 2]));
  }
  if (first == lid && opcodeAt(address + 2) == halt && system_ != nullptr) {
    Variable *variable = system_->getVariable(code_[static_cast<std::size_t>(address) + 1]);
    // An unknown number falls through to bytecode.
    if (variable != nullptr) {
      return variable;
    }
  }
  return new ProgramExpression(ProgramRef(this), address, reads, writes);
}
