// Locations of a process: the runtime location in the system's table with its invariant (rate
// equations reach it while it is the location being compiled), exponential rate and cost rate,
// its location variable, and its place in its process.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/variable.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"
#include "vexa/system.h"

using VEXA::expression_t;
using VEXA::position_t;

namespace {

/// Whether a conjunct of an invariant is a comparison with double values that a view letting
/// time pass can measure as a bound on the delay. A rate equation is no such comparison.
bool measurableDoubleComparison(const expression_t &part) {
  // A negated comparison is its complement.
  VEXA::kind_t kind = VEXA::NOT;
  const bool comparison = !VEXA::comparisonUnderNegations(part, kind).empty() && kind != VEXA::NEQ;
  return comparison && part.usesDouble() &&
         !VEXA::anyNode(part, [](const expression_t &e) { return e.getKind() == VEXA::RATE; });
}

} // namespace

ExpressionRef Compiler::compileInvariant(const expression_t &invariant) {
  if (!invariant.usesDouble()) {
    return createStateFormula(invariant, ExpressionRef());
  }
  // On concrete states and the views over them every conjunct counts, and a comparison with
  // doubles takes the form that a view letting time pass measures (a bound with a double value,
  // or a term of clocks that time moves in a straight line), on whichever side the clock is
  // written and whichever way it bounds: as plain code (x >= 0.5 is typed as a comparison of
  // values) it would be read at the clock values alone, and a window would end at the delay 0.
  const std::vector<expression_t> parts = conjuncts(invariant);
  // Last conjunct first, as the nested form is compiled: rate equations reach the location in
  // the same order.
  std::vector<ExpressionRef> forms(parts.size());
  for (std::size_t k = parts.size(); k > 0; --k) {
    const expression_t &part = parts[k - 1];
    forms[k - 1] = measurableDoubleComparison(part) ? createMeasuredComparison(part)
                                                    : createStateFormula(part, ExpressionRef());
  }
  curvedRunFormula = false;
  ExpressionRef whole;
  for (ExpressionRef &form : forms) {
    whole = makeConjunction(whole, std::move(form));
  }
  // Symbolic states skip the double parts of code: they get the part without doubles.
  return ExpressionRef(
      new DoubleFormula(createStateFormula(splitDoubles(invariant).zonePart), std::move(whole)));
}

void Compiler::compileLocation(Symbol &s, bool dynamic, Process *process) {
  const auto *record = static_cast<const VEXA::location_t *>(s.record);
  if (record == nullptr) {
    throw Bug("A location symbol without its location");
  }
  std::int32_t index = 0;
  if (dynamic) {
    if (process == nullptr) {
      throw Bug("A location of a dynamic instance without its process");
    }
    index = process->getIndex();
  } else {
    if (system_->getProcesses().empty()) {
      throw Bug("A location declared outside a process");
    }
    process = system_->getProcesses().back().get();
    index = system_->getProcessCount() - 1;
  }
  if (record->locNr < 0 || record->locNr >= process->getLocationCount()) {
    throw Bug("A location numbered beyond its template");
  }
  const bool urgent = s.type.is(VEXA::URGENT);
  const bool committed = s.type.is(VEXA::COMMITTED);
  Location *location = system_->getLocationTable().addLocation(
      index, record->locNr, record->uid.getName(), committed, urgent, dynamic);
  location_ = location;

  // Compiled in its plain writing; the text and the messages show it as written.
  const expression_t written =
      record->invariant.empty() ? expression_t::createConstant(1, position_t()) : record->invariant;
  const expression_t invariant = readClockComparisons(written);
  location->setInvariant(compileInvariant(invariant), record->invariant.empty()
                                                          ? std::string()
                                                          : record->invariant.toString(true));
  if (invariant.usesDouble()) {
    system_->setDoublesInInvariantsOrRates(true);
  }
  if (invariant.usesDoubleOutsideRates()) {
    // A zone holds integer bounds only: a double bound, or a double tested beside the clocks,
    // would be left out of every symbolic state of the location.
    markDoubleConstraint("the invariant of " + process->getName() + "." + record->uid.getName(),
                         written);
  }
  const std::string where = "the invariant of " + process->getName() + "." + record->uid.getName();
  markDoubleDecision(where, invariant);
  noteDoubleRates(where, invariant);
  if (!record->exponentialRate.empty()) {
    location->setExponentialRate(createExpression(record->exponentialRate, true),
                                 record->exponentialRate.toString(false));
  }
  location->setCostRate(record->costRate.empty() ? ExpressionRef(makeConstantExpression(0))
                                                 : createExpression(record->costRate, false));

  system_->addLocationVariable(index, location, dynamic);
  process->setLocation(record->locNr, location);

  if (compileOnly()) {
    const std::int32_t address = program_->getAddress();
    createStateFormula(invariant, ExpressionRef()); // the dump shows the invariant's own code
    locationsText() << static_cast<std::int32_t>(system_->getVariables().size()) - 1 << ':' << index
                    << ':' << address << '\n';
  }
  location_ = nullptr;
}

void Compiler::markDoubleConstraint(const std::string &what, const expression_t &e) {
  // Conjunctions nest along their first operands: the second operand is looked at first, so that
  // a chain of many conjuncts is walked once.
  expression_t part = e;
  while (part.getKind() == VEXA::AND && part.getSize() == 2)
    part = part[1].usesDoubleOutsideRates() ? part[1] : part[0];
  system_->markNotSymbolic("a double value in " + what + ": " + part.toString(false));
}

void Compiler::markDoubleDecision(const std::string &what, const expression_t &e) {
  // A model already refused needs no second reason, nor the walk through its functions.
  if (system_->isNotSymbolic() || findDoubleDecision(e).empty()) {
    return;
  }
  // Lists of updates and conjunctions nest along their first operands: the second operand is
  // looked at first, so that a long chain is walked once.
  expression_t part = e;
  while ((part.getKind() == VEXA::AND || part.getKind() == VEXA::COMMA) && part.getSize() == 2)
    part = findDoubleDecision(part[1]).empty() ? part[0] : part[1];
  system_->markNotSymbolic("a double value in " + what + ": " + part.toString(false));
}

namespace {

/// The errors the integer code of a node may raise, told from the value ranges of its
/// operands. Double arithmetic does not run on symbolic states, so its errors do not count.
class RangeFaults : public VEXA::FaultCheck {
public:
  explicit RangeFaults(ExpressionAnalyser &analyser) : analyser_(analyser) {}

  bool mayFail(const expression_t &node) override {
    try {
      switch (node.getKind()) {
      case VEXA::ARRAY: {
        const VEXA::range_t cells = analyser_.getRange(node[0].getType().getArraySize());
        const VEXA::range_t index = analyser_.getRange(node[1]);
        return index.lower < cells.lower || index.upper > cells.upper;
      }
      case VEXA::DIV:
      case VEXA::MOD:
      case VEXA::ASSDIV:
      case VEXA::ASSMOD:
        return integral(node) && analyser_.getRange(node[1]).contains(0);
      case VEXA::BIT_LSHIFT:
      case VEXA::BIT_RSHIFT:
      case VEXA::ASSLSHIFT:
      case VEXA::ASSRSHIFT:
        return analyser_.getRange(node[1]).lower < 0;
      default:
        return false;
      }
    } catch (const UndefinedRangeException &) {
      return true; // without a range nothing is known: it may fail
    } catch (const std::runtime_error &) {
      return true; // a bound that cannot be evaluated here
    }
  }

private:
  static bool integral(const expression_t &node) {
    return node[0].getType().isIntegral() && node[1].getType().isIntegral();
  }

  ExpressionAnalyser &analyser_;
};

/// The rate of a rate equation (x' == r or r == x'); empty for any other formula.
expression_t rateOf(const expression_t &part) {
  if (part.getKind() != VEXA::EQ || part.getSize() != 2) {
    return expression_t();
  }
  if (part[0].getKind() == VEXA::RATE) {
    return part[1];
  }
  return part[1].getKind() == VEXA::RATE ? part[0] : expression_t();
}

/// Whether `variable` holds a double: one each state has, or one shared by the whole search.
bool holdsDouble(const Variable *variable) {
  return dynamic_cast<const FPVariable *>(variable) != nullptr ||
         dynamic_cast<const SystemMetaFPVariable *>(variable) != nullptr;
}

} // namespace

expression_t Compiler::findDoubleDecision(const expression_t &e) {
  RangeFaults faults(analyser());
  return e.findDoubleDecision(faults);
}

void Compiler::noteDoubleRates(const std::string &what, const expression_t &invariant) {
  for (const expression_t &part : conjuncts(invariant)) {
    const expression_t rate = rateOf(part);
    if (rate.empty() || !rate.usesDouble()) {
      continue;
    }
    VariableSet reads = evaluationReads(rate);
    if (!reads.empty()) {
      doubleRates_.push_back({what + ": " + part.toString(false), std::move(reads)});
    }
  }
}

void Compiler::markRatesFromWrittenDoubles() {
  if (doubleRates_.empty() || system_->isNotSymbolic()) {
    return;
  }
  VariableSet written;
  for (const ProcessRef &process : system_->getProcesses()) {
    for (const EdgeRef &edge : process->getEdges()) {
      const VariableSet writes = edge->getMayWrites();
      written.insert(writes.begin(), writes.end());
    }
  }
  if (model_ != nullptr) {
    for (const expression_t &update : {model_->getBeforeUpdate(), model_->getAfterUpdate()}) {
      if (!update.empty()) {
        analyser().collectMayWrites(update, written);
      }
    }
  }
  for (const DoubleRate &rate : doubleRates_) {
    for (const std::int32_t number : rate.reads) {
      if (written.count(number) > 0 && holdsDouble(getVariable(number))) {
        system_->markNotSymbolic("a double value in " + rate.place);
        return;
      }
    }
  }
}
