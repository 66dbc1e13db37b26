// Declarations into runtime variables: constants, state, meta and double variables, clocks,
// channel numbers, bit arrays and, cell by cell, records and arrays. Each scalar cell takes the
// next value that the initial-value evaluation queued for the declaration.
#include <cstdio>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/variable.h"
#include "vexa/kind.h"

using VEXA::position_t;
using VEXA::type_t;

namespace {

const char *const emptyRange = "$Upper_bound_must_be_larger_than_lower_bound";

[[noreturn]] void failAt(const char *message, position_t at) {
  throw CompileError(message, at.start, at.end);
}

// Variables of an instance of a dynamic template are filed with its process.
void file(Process *process, bool dynamic, Variable *v, const Symbol &s) {
  if (dynamic && process != nullptr) {
    addDynamicVariable(*process, v, s.isParameter);
  }
}

} // namespace

bool Compiler::compileDeclaration(Process *process, const std::string &prefix, Symbol &s,
                                  bool dynamic) {
  const std::string name = prefix + s.name;
  const type_t &type = s.type;
  s.setOffset(variableCount(dynamic));
  bool result = false;
  if (s.isReference) {
    // The slot holds the number of the referenced variable.
    file(process, dynamic, system_->addConstant(takeInt().value, dynamic), s);
  } else if (type.is(VEXA::CLOCK)) {
    const double value = takeDouble().value;
    Variable *clock = system_->addClock(name, value, dynamic);
    if (type.is(VEXA::HYBRID)) {
      clock->setHybrid(true);
    }
    if (!(value == 0.0)) { // also a value that is not a number
      system_->markNotSymbolic("the clock " + name + " starts at a value other than 0");
    }
    if (process != nullptr) {
      process->getClocks().push_back(clock);
    }
    scalarsets_.addClock(system_->getClockCount() - 1);
    result = name != "t(0)";
  } else if (type.is(VEXA::CHANNEL)) {
    const std::int32_t number =
        registerChannel(type.is(VEXA::URGENT), type.is(VEXA::BROADCAST), name);
    channelVariables_.insert(system_->addConstant(number, dynamic)->getNumber());
  } else if (type.is(VEXA::DOUBLE)) {
    const double value = takeDouble().value;
    Variable *v = nullptr;
    if (type.is(VEXA::CONSTANT)) {
      v = system_->addConstantFP(value, dynamic);
    } else if (type.is(VEXA::META)) {
      v = system_->addSystemMetaFP(name, value, dynamic);
      system_->setDeclaresMetaVariables(true);
    } else {
      v = system_->addFPVariable(name, value, dynamic);
      result = true;
    }
    if (dynamic && process != nullptr) {
      process->getDoubles().push_back(v);
    }
  } else if (type.is(VEXA::INT) || type.is(VEXA::SCALAR)) {
    result = declareInteger(process, name, s, dynamic);
  } else if (type.is(VEXA::BOOL)) {
    result = declareBoolean(process, name, s, dynamic);
  } else if (type.is(VEXA::RECORD)) {
    for (Symbol *field = s.getFirstChild(); field != nullptr; field = field->getNext()) {
      result = compileDeclaration(process, name + ".", *field, dynamic) || result;
    }
  } else if (type.is(VEXA::ARRAY)) {
    result = declareArray(process, name, s, dynamic);
  } else if (type.is(VEXA::LOCATION)) {
    compileLocation(s, dynamic, process);
  } else if (type.is(VEXA::FUNCTION)) {
    compileFunction(s, dynamic);
  } else if (type.is(VEXA::COST)) {
    result = system_->ignoreDeclaration();
  }
  s.size = variableCount(dynamic) - s.getOffset();
  return process == nullptr && result;
}

bool Compiler::declareInteger(Process *process, const std::string &name, Symbol &s, bool dynamic) {
  const type_t &type = s.type;
  const PendingInt initial = takeInt();
  bool ranged = false;
  const auto [lower, upper] = evaluateRange(type, ranged);
  if (ranged) {
    if (upper < lower) {
      failAt(emptyRange, type.getPosition());
    }
    if (initial.value < lower || initial.value > upper) {
      failAt("$Initial_value_out_of_range", initial.position);
    }
  }
  Variable *v = nullptr;
  bool result = false;
  if (type.is(VEXA::CONSTANT)) {
    v = system_->addConstant(initial.value, dynamic);
  } else if (type.is(VEXA::META)) {
    v = system_->addSystemMeta(name, lower, upper, initial.value, dynamic);
    v->setValue(nullptr, initial.value);
    system_->setDeclaresMetaVariables(true);
  } else {
    v = system_->addStateVariable(name, lower, upper, initial.value, dynamic);
    scalarsets_.addVariable(type, v);
    result = true;
  }
  file(process, dynamic, v, s);
  return result;
}

bool Compiler::declareBoolean(Process *process, const std::string &name, Symbol &s, bool dynamic) {
  const type_t &type = s.type;
  const std::int32_t value = takeInt().value != 0 ? 1 : 0;
  Variable *v = nullptr;
  bool result = false;
  if (type.is(VEXA::CONSTANT)) {
    v = system_->addConstant(value, dynamic);
  } else if (type.is(VEXA::META)) {
    v = system_->addSystemMeta(name, 0, 1, value, dynamic);
    v->setValue(nullptr, value);
    system_->setDeclaresMetaVariables(true);
  } else {
    v = system_->addStateVariable(name, 0, 1, value, dynamic);
    scalarsets_.addVariable(type, v);
    result = true;
  }
  file(process, dynamic, v, s);
  return result;
}

bool Compiler::declareArray(Process *process, const std::string &name, Symbol &s, bool dynamic) {
  const type_t &type = s.type;
  const type_t element = type.stripLabelsAndRefs();
  const std::int32_t lower = s.lower;
  const std::int32_t upper = s.upper;
  if (upper < lower) {
    failAt(emptyRange, type.getPosition());
  }
  // The cells are those of the innermost arrays: an array of arrays leaves the count to them.
  const Symbol *inner = s.getFirstChild();
  if (inner == nullptr || inner->isReference || !inner->type.is(VEXA::ARRAY)) {
    countExpansion(static_cast<std::int64_t>(upper) - lower + 1, Expansion::Cells,
                   type.getArraySize().getPosition());
  }
  // Booleans are packed 32 to an int slot. Packed cells are static variables, so an instance
  // of a dynamic template, whose variables are all dynamic, lays its bool arrays out cell by
  // cell like any other array.
  if (element.is(VEXA::BOOL) && !type.isConstant() && !dynamic) {
    const std::int64_t count = static_cast<std::int64_t>(upper) - lower + 1;
    std::vector<bool> bits(static_cast<std::size_t>(count));
    for (std::size_t j = 0; j < bits.size(); ++j) {
      bits[j] = takeInt().value != 0;
    }
    const bool meta = element.is(VEXA::META);
    const std::vector<Variable *> cells = meta ? system_->addSystemMetaBitArray(name, lower, bits)
                                               : system_->addBitArray(name, lower, bits, false);
    if (meta) {
      system_->setDeclaresMetaVariables(true);
      // As for a single meta boolean: the value lives in the variable, so it starts there.
      for (std::size_t j = 0; j < cells.size(); ++j) {
        cells[j]->setValue(nullptr, bits[j] ? 1 : 0);
      }
    }
    if (!meta) {
      scalarsets_.beginDeclaration(type.getArraySize());
      for (std::int64_t j = lower; j <= upper; ++j) {
        scalarsets_.pushElement(static_cast<std::int32_t>(j));
        scalarsets_.addVariable(element, cells[static_cast<std::size_t>(j - lower)]);
        scalarsets_.popElement();
      }
      scalarsets_.endDeclaration();
    }
    return true;
  }
  Symbol *cell = s.getFirstChild();
  if (cell == nullptr) {
    throw Bug("An array without an element symbol");
  }
  bool result = false;
  scalarsets_.beginDeclaration(type.getArraySize());
  for (std::int64_t i = lower; i <= upper; ++i) {
    char cellName[256];
    std::snprintf(cellName, sizeof cellName, "%.200s[%d]", name.c_str(), static_cast<int>(i));
    scalarsets_.pushElement(static_cast<std::int32_t>(i));
    // The element's name is complete; its own symbol name (empty) adds nothing.
    result = compileDeclaration(process, cellName, *cell, dynamic) || result;
    scalarsets_.popElement();
  }
  scalarsets_.endDeclaration();
  return result;
}
