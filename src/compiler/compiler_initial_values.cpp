// Initial values computed at compile time: the initialiser of a declaration (or the argument
// bound to a parameter) runs once without a state, and the values it leaves are queued for the
// declaration compile, which takes one per scalar cell.
#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

// A value the interpreter computes as a double (a double, a clock difference, clock arithmetic).
bool evaluatesToDouble(const expression_t &e) {
  const type_t type = e.getType();
  if (type.is(VEXA::DOUBLE) || type.is(VEXA::DIFF)) {
    return true;
  }
  return type.is(VEXA::CLOCK) && e.getSize() >= 2 && e.getKind() != VEXA::ARRAY &&
         e.getKind() != VEXA::DOT;
}

// A declared cell that takes a pending double.
bool doubleCell(const type_t &type) { return type.is(VEXA::DOUBLE) || type.is(VEXA::CLOCK); }

} // namespace

std::int32_t Compiler::variableCount(bool dynamic) const {
  // The number the next variable gets: dynamic numbers start at their own base.
  if (dynamic) {
    return System::kDynamicVariableBase +
           static_cast<std::int32_t>(system_->getDynamicVariables().size());
  }
  return static_cast<std::int32_t>(system_->getVariables().size());
}

void Compiler::emitInitialiser(const type_t &declared, const expression_t &e) {
  const bool array = declared.is(VEXA::ARRAY);
  if (e.getKind() == VEXA::LIST && (array || declared.is(VEXA::RECORD))) {
    if (array) {
      bool found = false;
      const auto [lower, upper] = evaluateRange(declared.getArraySize(), found);
      if (static_cast<std::int64_t>(upper) - lower + 1 != e.getSize()) {
        const position_t at = e.getPosition();
        throw CompileError("$Wrong_number_of_elements_in_array_initialiser", at.start, at.end);
      }
    }
    const std::uint32_t fields = array ? e.getSize() : declared.getRecordSize();
    for (std::uint32_t i = 0; i < e.getSize(); ++i) {
      if (i < fields) {
        emitInitialiser(declared.getSub(array ? 0 : i), e[i]);
      } else {
        emitValue(e[i]); // more values than fields: the declaration reports the mismatch
      }
    }
    return;
  }
  if (array || declared.is(VEXA::RECORD)) {
    // A whole array or record given by another one: all its words at once.
    if (Symbol *s = emitExpression(e)) {
      op(e.getPosition(), doubleCell(declared.stripArray()) ? Program::doubleLoadN : Program::loadN,
         s->size);
    }
    return;
  }
  if (doubleCell(declared) || evaluatesToDouble(e)) {
    emitDouble(e, true);
  } else {
    emitValue(e);
  }
}

bool Compiler::evaluateInitialiser(const expression_t &e, std::vector<std::int32_t> &ints,
                                   std::vector<double> &doubles, bool reference,
                                   const type_t &declared) {
  Program &p = *program_;
  const std::int32_t start = p.mark();
  const std::int32_t variables = getVariableCount();
  bool denotesVariable = false;
  // The code goes again in every case; the variables it made go unless it denoted one of them.
  struct Restore {
    Compiler &compiler;
    std::int32_t start;
    std::int32_t variables;
    const bool &keep;
    ~Restore() {
      compiler.program_->rewind(start);
      if (!keep && compiler.getVariableCount() > variables) {
        compiler.system_->truncateVariables(variables);
      }
    }
  } restore{*this, start, variables, denotesVariable};
  if (reference) {
    denotesVariable = emitExpression(e) != nullptr;
  } else if (!declared.unknown()) {
    emitInitialiser(declared, e);
  } else if (evaluatesToDouble(e)) {
    emitDouble(e, true);
  } else {
    emitValue(e);
  }
  const std::int32_t depth = runAtCompileTime(start, e);
  for (const std::int32_t word : p.getResultWords(depth)) {
    ints.push_back(word);
  }
  for (const double value : p.getResultDoubles()) {
    doubles.push_back(value);
  }
  return denotesVariable;
}

void Compiler::prepareInitialValues(Symbol &s, bool dynamic) {
  pendingInts_.clear();
  pendingDoubles_.clear();
  const expression_t value = s.value.empty() ? defaultValue(s) : s.value;
  const position_t at = value.getPosition();
  std::vector<std::int32_t> ints;
  std::vector<double> doubles;
  const bool denotesVariable =
      evaluateInitialiser(value, ints, doubles, s.isReference, s.isReference ? type_t() : s.type);
  if (s.isReference && !denotesVariable) {
    // A reference bound to a value refers to constants made for it.
    const std::int32_t first = variableCount(dynamic);
    for (const std::int32_t v : ints) {
      system_->addConstant(v, dynamic);
    }
    for (const double v : doubles) {
      system_->addConstantFP(v, dynamic);
    }
    ints.assign(1, first);
    doubles.clear();
  }
  for (const std::int32_t v : ints) {
    pendingInts_.push_back({v, at});
  }
  for (const double v : doubles) {
    pendingDoubles_.push_back({v, at});
  }
  intCursor_ = pendingInts_.begin();
  doubleCursor_ = pendingDoubles_.begin();
}

Compiler::PendingInt Compiler::takeInt() {
  if (intCursor_ == pendingInts_.end()) {
    throw Bug("No initial integer value is left for the declaration");
  }
  return *intCursor_++;
}

Compiler::PendingDouble Compiler::takeDouble() {
  if (doubleCursor_ == pendingDoubles_.end()) {
    throw Bug("No initial double value is left for the declaration");
  }
  return *doubleCursor_++;
}
