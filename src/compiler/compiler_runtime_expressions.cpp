// Runtime expressions of model expressions: plain values become bytecode wrapped as a constant,
// a variable or a program expression carrying its read and write sets; state formulas become
// trees of clock-constraint expressions; sup and inf queries get their clock expressions.
#include <boost/format.hpp>
#include <ostream>
#include <sstream>

#include "compiler/compiler.h"
#include "compiler/program_expression.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

void writeJoined(std::ostream &out, const VariableSet &numbers) {
  const char *separator = "";
  for (std::int32_t n : numbers) {
    out << separator << n;
    separator = ",";
  }
}

/// A formula part that must exist: only a deadlock node without a deadlock predicate is null,
/// and it cannot stand under a negation, a disjunction or a sum.
const ExpressionRef &required(const ExpressionRef &formula, const expression_t &e) {
  if (!formula) {
    throw Bug(boost::format("deadlock is not supported in %1%") % e.toString(false));
  }
  return formula;
}

} // namespace

std::ostringstream &Compiler::expressionsText() {
  static std::ostringstream text;
  return text;
}

ExpressionAnalyser &Compiler::analyser() {
  if (!analyser_) {
    // The compile driver makes the analyser; a compiler set up only with `prepare` (tools that
    // compile single expressions) gets one resolving in its current scope.
    analyser_ = ExpressionAnalyserRef(new ExpressionAnalyser(this));
    analyser_->setScope(current_);
  }
  return *analyser_;
}

ExpressionRef Compiler::createExpression(const expression_t &e, bool asDouble) {
  const VEXA::kind_t kind = e.getKind();
  if (kind == VEXA::FOREACH_DYNAMIC || kind == VEXA::SUM_DYNAMIC) {
    return createDynamicExpression(e);
  }
  const position_t at = e.getPosition();
  const std::int32_t start = program_->getAddress();
  if (asDouble) {
    emitDouble(e, true);
    op(at, Program::doubleRet);
  } else {
    emitValue(e);
  }
  op(at, Program::halt);

  const VariableSet reads = evaluationReads(e);
  VariableSet writes;
  analyser().collectWrites(e, writes);
  if (compileOnly()) {
    std::ostringstream &out = expressionsText();
    out << start << ':';
    writeJoined(out, reads);
    out << ':';
    writeJoined(out, writes);
    out << ':' << e.toString(false) << '\n';
  }

  if (!followsClocksLinearly(e)) {
    system_->setObservationMark(true);
  }

  ExpressionRef x(program_->makeExpression(start, reads, writes));
  // Constants and variables are shared objects: only code of its own takes the flags.
  if (auto *code = dynamic_cast<ProgramExpression *>(x.get())) {
    code->setDoubleValued(asDouble);
    if (e.getType().is(VEXA::DYNAMIC_INVARIANT_SUM)) {
      code->dynamic = true;
    }
  }
  return x;
}

VariableSet Compiler::evaluationReads(const expression_t &e) {
  ExpressionAnalyser &a = analyser();
  VariableSet reads;
  a.collectReads(e, reads);
  // The storage e denotes itself: the value of a plain variable is read too.
  PossibleIndexSet indices;
  a.collectPossibleIndex(e, indices);
  for (const PossibleIndex &index : indices) {
    reads.insert(static_cast<std::int32_t>(index.number));
  }
  return reads;
}

namespace {

bool hasClockTerm(const expression_t &e) {
  if (e.empty()) {
    return false;
  }
  if (e.getType().is(VEXA::CLOCK)) {
    return true;
  }
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    if (hasClockTerm(e[i])) {
      return true;
    }
  }
  return false;
}

// A clock of a dynamic process has no variable number before a run spawns the process, so the
// reads of a quantifier over dynamic instances never show it: it is found by its type instead.
bool readsMemberClock(const expression_t &e) {
  if (e.empty()) {
    return false;
  }
  switch (e.getKind()) {
  case VEXA::FORALL_DYNAMIC:
  case VEXA::EXISTS_DYNAMIC:
  case VEXA::SUM_DYNAMIC:
  case VEXA::FOREACH_DYNAMIC:
    return hasClockTerm(e);
  default:
    break;
  }
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    if (readsMemberClock(e[i])) {
      return true;
    }
  }
  return false;
}

} // namespace

bool Compiler::readsClock(const expression_t &e) {
  return !system_->collectClocks(evaluationReads(e)).empty() || readsMemberClock(e);
}

bool Compiler::followsClocksLinearly(const expression_t &e) {
  if (!readsClock(e)) {
    return true; // no delay changes it
  }
  switch (e.getKind()) {
  case VEXA::IDENTIFIER:
  case VEXA::ARRAY:
  case VEXA::DOT:
    return e.getType().is(VEXA::CLOCK);
  case VEXA::PLUS:
  case VEXA::MINUS:
    return followsClocksLinearly(e[0]) && followsClocksLinearly(e[1]);
  case VEXA::UNARY_MINUS:
    return followsClocksLinearly(e[0]);
  case VEXA::MULT:
    return followsClocksLinearly(e[0]) && followsClocksLinearly(e[1]) &&
           (!readsClock(e[0]) || !readsClock(e[1]));
  case VEXA::DIV:
    return followsClocksLinearly(e[0]) && !readsClock(e[1]);
  case VEXA::INLINE_IF:
    return !readsClock(e[0]) && followsClocksLinearly(e[1]) && followsClocksLinearly(e[2]);
  default:
    return false; // a call, a mathematical function, a comparison of values that move
  }
}

bool Compiler::boundReadsClock(const expression_t &side) {
  if (side.empty()) {
    return false;
  }
  // The terms the normal form of a clock comparison moves into its bound.
  const type_t type = side.getType();
  if (type.isIntegral() || type.is(VEXA::DOUBLE)) {
    return readsClock(side);
  }
  if (side.getKind() == VEXA::PLUS || side.getKind() == VEXA::MINUS) {
    return boundReadsClock(side[0]) || boundReadsClock(side[1]);
  }
  return false;
}

ExpressionRef Compiler::createRunFormula(const expression_t &e, const ExpressionRef &deadlock) {
  struct Mode {
    bool &flag;
    bool saved;
    explicit Mode(bool &f) : flag(f), saved(f) { flag = true; }
    ~Mode() { flag = saved; }
  } mode(runFormula_);
  curvedRunFormula = false;
  return createStateFormula(e, deadlock);
}

ExpressionRef Compiler::createLinearComparison(const expression_t &e) {
  const VEXA::kind_t kind = e.getKind();
  const position_t at = e.getPosition();
  if (kind == VEXA::EQ || kind == VEXA::NEQ) {
    // Equal is at most and at least; different is below or above.
    const bool eq = kind == VEXA::EQ;
    ExpressionRef a = createLinearComparison(
        expression_t::createBinary(eq ? VEXA::LE : VEXA::LT, e[0], e[1], at, e.getType()));
    ExpressionRef b = createLinearComparison(
        expression_t::createBinary(eq ? VEXA::GE : VEXA::GT, e[0], e[1], at, e.getType()));
    return eq ? makeConjunction(a, b) : ExpressionRef(new OrExpr(a, b));
  }
  if (!followsClocksLinearly(e[0]) || !followsClocksLinearly(e[1])) {
    curvedRunFormula = true;
    return createExpression(e, false);
  }
  // a < b is a - b < 0; a > b is b - a < 0.
  const bool below = kind == VEXA::LT || kind == VEXA::LE;
  const expression_t difference =
      expression_t::createBinary(VEXA::MINUS, below ? e[0] : e[1], below ? e[1] : e[0], at,
                                 type_t::createPrimitive(VEXA::DOUBLE));
  const bool strict = kind == VEXA::LT || kind == VEXA::GT;
  return ExpressionRef(new LinearClockExpr(createExpression(difference, true), strict, false));
}

ExpressionRef Compiler::createStateFormula(const expression_t &e, const ExpressionRef &deadlock) {
  // A value formula is bytecode, except in a run formula where it reads clocks: its comparisons
  // are then taken apart so that a run sees when they change.
  const bool value = e.getType().isIntegral();
  if (value && !(runFormula_ && readsClock(e))) {
    return createExpression(e, false);
  }
  const VEXA::kind_t kind = e.getKind();
  if (value && kind != VEXA::AND && kind != VEXA::OR && kind != VEXA::NOT && kind != VEXA::FORALL &&
      kind != VEXA::EXISTS) {
    if (kind == VEXA::LT || kind == VEXA::LE || kind == VEXA::EQ || kind == VEXA::NEQ ||
        kind == VEXA::GE || kind == VEXA::GT) {
      return createLinearComparison(e);
    }
    curvedRunFormula = true;
    return createExpression(e, false);
  }
  switch (kind) {
  case VEXA::AND: {
    ExpressionRef right = createStateFormula(e[1], deadlock);
    ExpressionRef left = createStateFormula(e[0], deadlock);
    return makeConjunction(left, right);
  }
  case VEXA::OR: {
    ExpressionRef left = createStateFormula(e[0], deadlock);
    ExpressionRef right = createStateFormula(e[1], deadlock);
    return ExpressionRef(new OrExpr(required(left, e), required(right, e)));
  }
  case VEXA::LT:
  case VEXA::LE:
  case VEXA::EQ:
  case VEXA::NEQ:
  case VEXA::GE:
  case VEXA::GT:
    if (runFormula_ && (boundReadsClock(e[0]) || boundReadsClock(e[1]))) {
      // A bound that moves with time (2 * x <= y + 3) hides when the comparison changes: a run
      // watches the comparison as one term instead, which says when it crosses.
      return createLinearComparison(e);
    }
    return createClockConstraint(e);
  case VEXA::NOT:
    return required(createStateFormula(e[0], deadlock), e)->negate();
  case VEXA::FORALL:
  case VEXA::EXISTS:
  case VEXA::SUM:
    return createQuantifiedFormula(e, deadlock);
  case VEXA::DEADLOCK:
    return deadlock;
  default:
    throw Bug(boost::format("Operation %1% not supported.") % static_cast<int>(kind));
  }
}

ExpressionRef Compiler::createQuantifiedFormula(const expression_t &e,
                                                const ExpressionRef &deadlock) {
  const position_t at = e.getPosition();
  const VEXA::symbol_t bound = e[0].getSymbol();
  const expression_t &body = e[1];
  bool found = false;
  const auto [lower, upper] = evaluateRange(bound.getType(), found);
  if (!found) {
    // Unrolling needs a ranged type to count through.
    throw CompileError("$Range_expected", at.start, at.end);
  }
  // One copy of the body per value: a range too large to unroll refuses the expression.
  const QuantifierNest nest(*this);
  countExpansion(upper < lower ? 0 : static_cast<std::int64_t>(upper) - lower + 1,
                 Expansion::QuantifierCopies, rangePosition(bound.getType()));
  const VEXA::kind_t kind = e.getKind();
  if (upper < lower) {
    return ExpressionRef(makeConstantExpression(kind == VEXA::FORALL ? 1 : 0));
  }
  auto instance = [&](std::int64_t v) {
    return createStateFormula(substituteConstant(body, bound, static_cast<std::int32_t>(v)),
                              deadlock);
  };
  if (kind == VEXA::SUM) {
    auto *sum = new SumExpr();
    ExpressionRef result(sum);
    for (std::int64_t v = lower; v <= upper; ++v) {
      sum->addTerm(required(instance(v), e));
    }
    return result;
  }
  ExpressionRef acc = instance(lower);
  for (std::int64_t v = static_cast<std::int64_t>(lower) + 1; v <= upper; ++v) {
    ExpressionRef next = instance(v);
    if (kind == VEXA::FORALL) {
      acc = makeConjunction(acc, next);
    } else {
      acc = ExpressionRef(new OrExpr(required(acc, e), required(next, e)));
    }
  }
  return acc;
}

base::ObjectRef<ClockSupExpr> Compiler::createClockSupExpression(const expression_t &e) {
  return createClockExtremum(e, false);
}

base::ObjectRef<ClockSupExpr> Compiler::createClockInfExpression(const expression_t &e) {
  return createClockExtremum(e, true);
}

base::ObjectRef<ClockSupExpr> Compiler::createClockExtremum(const expression_t &e, bool infimum) {
  PossibleIndexSet indices;
  analyser().collectPossibleIndex(e, indices);
  std::set<std::int32_t> numbers;
  for (const PossibleIndex &index : indices) {
    numbers.insert(static_cast<std::int32_t>(index.number));
  }
  ExpressionRef clock = createExpression(e, false);
  std::set<std::int32_t> clocks = system_->collectClocks(numbers);
  if (infimum) {
    return base::ObjectRef<ClockSupExpr>(new ClockInfExpr(clock, std::move(clocks)));
  }
  return base::ObjectRef<ClockSupExpr>(new ClockSupExpr(clock, std::move(clocks)));
}
