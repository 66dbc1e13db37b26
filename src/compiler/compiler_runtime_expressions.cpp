// Runtime expressions of model expressions: plain values become bytecode wrapped as a constant,
// a variable or a program expression carrying its read and write sets; state formulas become
// trees of clock-constraint expressions; sup and inf queries get their clock expressions.
#include <boost/format.hpp>
#include <iterator>
#include <ostream>
#include <sstream>

#include "compiler/compiler.h"
#include "compiler/program_expression.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/variable.h"
#include "vexa/expression_walk.h"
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
  return VEXA::anyNode(e, [](const expression_t &x) { return x.getType().is(VEXA::CLOCK); });
}

bool isDynamicQuantifier(VEXA::kind_t kind) {
  return kind == VEXA::FORALL_DYNAMIC || kind == VEXA::EXISTS_DYNAMIC ||
         kind == VEXA::SUM_DYNAMIC || kind == VEXA::FOREACH_DYNAMIC;
}

// A node as a term of a value that may follow the clocks in a straight line: a sum, a negation,
// a product, a quotient or a choice; a leaf for any other node, an absent one too.
ClockValueFlow::Term lineTerm(const expression_t &x) {
  using Term = ClockValueFlow::Term;
  if (x.empty()) {
    return Term::Leaf;
  }
  switch (x.getKind()) {
  case VEXA::PLUS:
  case VEXA::MINUS:
    return Term::Sum;
  case VEXA::MULT:
    return Term::Product;
  case VEXA::DIV:
    return Term::Quotient;
  case VEXA::UNARY_MINUS:
    return Term::Negation;
  case VEXA::INLINE_IF:
    return Term::Choice;
  default:
    return Term::Leaf;
  }
}

// Whether x denotes storage (a variable, an element, a field, a member of a spawned process)
// that holds a clock or, with `doubles`, a double: its value moves as that storage does.
bool denotesStorage(const expression_t &x, bool doubles) {
  const VEXA::kind_t kind = x.getKind();
  return (kind == VEXA::IDENTIFIER || kind == VEXA::ARRAY || kind == VEXA::DOT ||
          kind == VEXA::LOCATION_DOT) &&
         (x.getType().is(VEXA::CLOCK) || (doubles && x.getType().is(VEXA::DOUBLE)));
}

// A clock of a dynamic process has no variable number before a run spawns the process, so the
// reads of a quantifier over dynamic instances never show it, nor those of a member read through
// the quantifier's process variable in its body: it is found by its type instead.
bool readsMemberClock(const expression_t &e) {
  bool found = false;
  VEXA::forEachNode(e, [&](const expression_t &x) {
    if (found) {
      return false;
    }
    if (isDynamicQuantifier(x.getKind()) || x.getKind() == VEXA::LOCATION_DOT) {
      found = hasClockTerm(x);
      return false;
    }
    return true;
  });
  return found;
}

// Combination of two joined formulas: the nested form while a chain is short, so that ordinary
// formulas keep the shape they are written in; a long chain is joined as a balanced tree, so that
// evaluating, negating and releasing it recurse only as deep as the logarithm of its length.
constexpr std::size_t kNestedChain = 32;

template <typename Join>
ExpressionRef joinBalanced(const std::vector<ExpressionRef> &parts, std::size_t from,
                           std::size_t to, const Join &join) {
  if (to - from == 1) {
    return parts[from];
  }
  const std::size_t middle = from + (to - from + 1) / 2;
  return join(joinBalanced(parts, from, middle, join), joinBalanced(parts, middle, to, join));
}

template <typename Join>
ExpressionRef joinChain(const std::vector<ExpressionRef> &parts, const Join &join) {
  if (parts.size() <= kNestedChain) {
    ExpressionRef joined = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
      joined = join(joined, parts[i]);
    }
    return joined;
  }
  return joinBalanced(parts, 0, parts.size(), join);
}

// The conjunction of the parts in order: clock constraints next to each other become one
// constraint set when the chain is long (makeConjunction would copy the set at every step).
ExpressionRef joinConjunction(const std::vector<ExpressionRef> &parts) {
  if (parts.size() <= kNestedChain) {
    return joinChain(parts, makeConjunction);
  }
  std::vector<ExpressionRef> merged;
  ClockExpr *open = nullptr; // a constraint set made here, still taking more
  for (const ExpressionRef &part : parts) {
    auto *clocks = part ? dynamic_cast<ClockExpr *>(part.get()) : nullptr;
    if (clocks == nullptr) {
      merged.push_back(part);
      open = nullptr;
    } else if (open != nullptr) {
      open->append(*clocks);
    } else {
      open = new ClockExpr(*clocks);
      merged.emplace_back(open);
    }
  }
  return joinChain(merged, makeConjunction);
}

} // namespace

bool Compiler::readsClock(const expression_t &e) {
  return !system_->collectClocks(evaluationReads(e)).empty() || readsMemberClock(e);
}

bool Compiler::readsDouble(const expression_t &e) {
  for (const std::int32_t number : evaluationReads(e)) {
    if (dynamic_cast<const FPVariable *>(getVariable(number)) != nullptr) {
      return true;
    }
  }
  return false;
}

bool Compiler::followsClocksLinearly(const expression_t &e) { return followsLinearly(e, false); }

const expression_t *Compiler::returnedValue(const expression_t &call) const {
  if (call.getKind() != VEXA::FUNCALL || call.getSize() != 1 ||
      call[0].getKind() != VEXA::IDENTIFIER) {
    return nullptr;
  }
  const Symbol *function = lookupSymbol(call[0].getSymbol());
  if (function == nullptr || function->record == nullptr) {
    return nullptr;
  }
  const auto *definition = static_cast<const VEXA::function_t *>(function->record);
  if (!definition->body || !definition->variables.empty()) {
    return nullptr;
  }
  const auto first = definition->body->begin();
  if (first == definition->body->end() || std::next(first) != definition->body->end()) {
    return nullptr;
  }
  const auto *statement = dynamic_cast<const VEXA::ReturnStatement *>(first->get());
  return statement != nullptr && !statement->value.empty() ? &statement->value : nullptr;
}

bool Compiler::followsLinearly(const expression_t &e, bool doubles) {
  // What a delay may move: the clocks, and with `doubles` the double variables too.
  auto moves = [&](const expression_t &x) { return readsClock(x) || (doubles && readsDouble(x)); };
  if (!moves(e)) {
    return true; // no delay changes it
  }
  // Worked out bottom-up over the sums, differences, products, quotients, negations and
  // conditionals the rule looks through, with a stack of its own: a term may be a chain of a
  // hundred thousand operators. Each such node reads what its operands read, so whether it reads
  // a clock follows from its operands, and every other node is asked once.
  auto composite = [](const expression_t &x) {
    return lineTerm(x) != ClockValueFlow::Term::Leaf;
  };
  // A clock itself follows the clocks, and so does a sum over the live instances of a dynamic
  // template whose summand does (no instance starts or ends while time passes); any other reader
  // of clocks does not (a call, a mathematical function, a comparison of values that move).
  auto isClock = [&](const expression_t &x) {
    if (const expression_t *value = returnedValue(x)) {
      // A function that returns a term, and does nothing else, moves as that term does; a
      // bounded depth keeps a function that calls itself from taking this walk round for ever.
      if (returnedDepth_ >= kReturnedDepth) {
        return false;
      }
      ++returnedDepth_;
      const bool linear = followsLinearly(*value, doubles);
      --returnedDepth_;
      return linear;
    }
    if (x.getKind() == VEXA::SUM_DYNAMIC) {
      // What a sum over spawned processes reads of their doubles is not known here.
      return !doubles && followsClocksLinearly(x[2]);
    }
    return denotesStorage(x, doubles);
  };
  if (!composite(e)) {
    return isClock(e);
  }
  struct Facts {
    bool readsClock;
    bool linear;
  };
  VEXA::WalkStack<Facts> facts;
  auto enter = [&](const expression_t &x) {
    if (composite(x)) {
      return true;
    }
    Facts leaf{!x.empty() && moves(x), true};
    if (leaf.readsClock) {
      leaf.linear = isClock(x);
    }
    facts.push(leaf);
    return false;
  };
  VEXA::walkExpression(e, enter, [&](const expression_t &x) {
    const VEXA::kind_t kind = x.getKind();
    Facts operand[3];
    const std::uint32_t n = x.getSize();
    for (std::uint32_t i = n; i > 0; --i) {
      operand[i - 1] = facts.pop();
    }
    Facts result{false, true};
    for (std::uint32_t i = 0; i < n; ++i) {
      result.readsClock = result.readsClock || operand[i].readsClock;
    }
    if (result.readsClock) {
      switch (kind) {
      case VEXA::PLUS:
      case VEXA::MINUS:
        result.linear = operand[0].linear && operand[1].linear;
        break;
      case VEXA::UNARY_MINUS:
        result.linear = operand[0].linear;
        break;
      case VEXA::MULT:
        result.linear = operand[0].linear && operand[1].linear &&
                        (!operand[0].readsClock || !operand[1].readsClock);
        break;
      case VEXA::DIV:
        result.linear = operand[0].linear && !operand[1].readsClock;
        break;
      default: // INLINE_IF
        result.linear = !operand[0].readsClock && operand[1].linear && operand[2].linear;
        break;
      }
    }
    facts.push(result);
  });
  return facts.pop().linear;
}

ClockValueFlow Compiler::clockValueFlow(const expression_t &update) {
  using Term = ClockValueFlow::Term;
  ClockValueFlow flow;
  // What a term may read (`variables`), whether a clock among it, and whether it is opaque: a
  // quantifier over spawned processes or a member of one, whose reads its read set leaves out
  // (functions hold no such construct). `evaluation` counts the storage the term denotes; else
  // only what it reads to find it (the indices of an element, the condition of a choice).
  struct Reads {
    VariableSet variables;
    bool clock;
    bool opaque;
  };
  auto readsOf = [this](const expression_t &x, bool evaluation) {
    Reads reads{{}, false, false};
    if (evaluation) {
      reads.variables = evaluationReads(x);
    } else {
      analyser().collectReads(x, reads.variables);
    }
    reads.clock = !system_->collectClocks(reads.variables).empty() || readsMemberClock(x);
    reads.opaque = VEXA::anyNode(x, [](const expression_t &y) {
      return isDynamicQuantifier(y.getKind()) || y.getKind() == VEXA::LOCATION_DOT;
    });
    return reads;
  };
  // The value of a clock or of a double moves as that variable does (an element as its array,
  // while its indices do not move); so does a sum over the live instances of a dynamic template
  // whose summand follows the clocks (no instance starts or ends while time passes).
  auto storage = [this](const expression_t &x) {
    return x.getKind() == VEXA::SUM_DYNAMIC ? followsClocksLinearly(x[2])
                                            : denotesStorage(x, true);
  };
  auto selects = [](const expression_t &x) {
    return x.getKind() == VEXA::ARRAY || x.getKind() == VEXA::DOT;
  };
  // The statements of a comma list in a loop: an update may join a hundred thousand.
  VEXA::WalkStack<const expression_t *> statements;
  statements.push(&update);
  while (!statements.empty()) {
    const expression_t &e = *statements.pop();
    if (e.empty()) {
      continue;
    }
    if (e.getKind() == VEXA::COMMA) {
      statements.push(&e.operand(1));
      statements.push(&e.operand(0));
      continue;
    }
    if (e.getKind() != VEXA::ASSIGN) {
      // A call, a compound assignment, an increment: judged whole.
      const Reads reads = readsOf(e, true);
      flow.addStatement(reads.variables, reads.clock, reads.opaque);
      continue;
    }
    // Which storage the assignment writes must not move: an index that a clock's value picks
    // (`a[d > 5.0 ? 1 : 0] = 1.0`) writes a step of it.
    if (e.operand(0).getKind() != VEXA::IDENTIFIER) {
      const Reads reads = readsOf(e.operand(0), false);
      flow.addStatement(reads.variables, reads.clock, reads.opaque);
    }
    // Only a double or a clock holds a value that moves along a line: an integer or a boolean
    // assigned one holds a step.
    VariableSet writes;
    analyser().collectMayWrites(e, writes);
    const type_t target = e.operand(0).getType();
    flow.beginAssignment(writes, target.is(VEXA::DOUBLE) || target.is(VEXA::CLOCK));
    auto enter = [&](const expression_t &x) {
      if (lineTerm(x) != Term::Leaf) {
        return true;
      }
      if (x.empty()) {
        flow.addTerm(Term::Leaf);
        return false;
      }
      const Reads reads = readsOf(x, true);
      if (!storage(x)) {
        flow.addTerm(Term::Leaf, reads.variables, reads.clock, reads.opaque);
        return false;
      }
      flow.addTerm(Term::Storage, reads.variables, reads.clock, reads.opaque);
      if (selects(x)) {
        const Reads indices = readsOf(x, false);
        flow.addTerm(Term::Leaf, indices.variables, indices.clock, indices.opaque);
        flow.addTerm(Term::Element);
      }
      return false;
    };
    VEXA::walkExpression(e.operand(1), enter,
                         [&](const expression_t &x) { flow.addTerm(lineTerm(x)); });
    flow.endAssignment();
  }
  return flow;
}

bool Compiler::boundReadsClock(const expression_t &side) {
  // The terms the normal form of a clock comparison moves into its bound.
  bool found = false;
  VEXA::forEachNode(side, [&](const expression_t &x) {
    if (found) {
      return false;
    }
    const type_t type = x.getType();
    if (type.isIntegral() || type.is(VEXA::DOUBLE)) {
      found = readsClock(x);
      return false;
    }
    return x.getKind() == VEXA::PLUS || x.getKind() == VEXA::MINUS;
  });
  return found;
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

ExpressionRef Compiler::createMeasuredComparison(const expression_t &e) {
  struct Mode {
    bool &flag;
    bool saved;
    explicit Mode(bool &f) : flag(f), saved(f) { flag = true; }
    ~Mode() { flag = saved; }
  } mode(valueLines_);
  return createRunFormula(e);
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
  if (!readsClock(e)) {
    // Values alone (`valueLines_`): a line in the doubles it reads, which stand still in a run's
    // delay and move with it only after a move that writes them from clock values.
    if (!followsLinearly(e[0], true) || !followsLinearly(e[1], true)) {
      return createExpression(e, false);
    }
    const bool below = kind == VEXA::LT || kind == VEXA::LE;
    const expression_t difference =
        expression_t::createBinary(VEXA::MINUS, below ? e[0] : e[1], below ? e[1] : e[0], at,
                                   type_t::createPrimitive(VEXA::DOUBLE));
    return ExpressionRef(new LinearValueExpr(createExpression(e, false),
                                             createExpression(difference, true),
                                             kind == VEXA::LT || kind == VEXA::GT, false));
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

ExpressionRef Compiler::createChainFormula(const expression_t &e, const ExpressionRef &deadlock) {
  // The chain of nested conjunctions (or disjunctions) down the first operands, each taken
  // apart, in a loop: a guard or a property may join a hundred thousand parts.
  const VEXA::kind_t kind = e.getKind();
  if (e.operand(0).empty() || e.operand(0).getKind() != kind) {
    // One operator: its operands in the order of the nested form.
    if (kind == VEXA::AND) {
      ExpressionRef right = createStateFormula(e.operand(1), deadlock);
      ExpressionRef left = createStateFormula(e.operand(0), deadlock);
      return makeConjunction(left, right);
    }
    ExpressionRef left = createStateFormula(e.operand(0), deadlock);
    ExpressionRef right = createStateFormula(e.operand(1), deadlock);
    return ExpressionRef(new OrExpr(required(left, e), required(right, e)));
  }
  std::vector<expression_t> chain; // outermost first
  expression_t inner = e;
  while (inner.getKind() == kind && inner.getSize() == 2) {
    chain.push_back(inner);
    inner = inner[0];
  }
  // The chain ends above the first node that is compiled as one value. In a run formula that
  // depends on whether the node reads a clock: a conjunction or disjunction reads what its
  // operands read, so that is worked out once, from the innermost node up.
  std::vector<bool> clocks(chain.size(), false);
  if (runFormula_) {
    bool reads = readsClock(inner);
    for (std::size_t i = chain.size(); i > 0; --i) {
      reads = reads || readsClock(chain[i - 1][1]);
      clocks[i - 1] = reads;
    }
  }
  for (std::size_t i = 1; i < chain.size(); ++i) { // the caller took the outermost apart
    if (chain[i].getType().isIntegral() && !clocks[i]) {
      inner = chain[i];
      chain.resize(i);
      break;
    }
  }
  // parts[0] is the innermost first operand, parts[i] the second operand of chain[n - i].
  const std::size_t n = chain.size();
  std::vector<ExpressionRef> parts(n + 1);
  if (kind == VEXA::AND) {
    // Second operands before first ones, outermost first: the order of the nested form.
    for (std::size_t i = 0; i < n; ++i) {
      parts[n - i] = createStateFormula(chain[i][1], deadlock);
    }
    parts[0] = createStateFormula(inner, deadlock);
    return joinConjunction(parts);
  }
  parts[0] = createStateFormula(inner, deadlock);
  for (std::size_t i = n; i > 0; --i) {
    parts[n - i + 1] = createStateFormula(chain[i - 1][1], deadlock);
  }
  for (std::size_t i = 0; i <= n; ++i) {
    required(parts[i], chain[i == 0 ? n - 1 : n - i]);
  }
  return joinChain(parts, [](const ExpressionRef &left, const ExpressionRef &right) {
    return ExpressionRef(new OrExpr(left, right));
  });
}

ExpressionRef Compiler::createStateFormula(const expression_t &written,
                                          const ExpressionRef &deadlock) {
  // The formula objects nest as deep as these calls: evaluating and negating them recurses so
  // deep. A chain of one operator is no nesting (it is joined as a balanced tree), but
  // negations between disjunctions (a imply b imply c ...) are.
  struct Nesting {
    std::int32_t &depth;
    explicit Nesting(std::int32_t &d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(formulaNesting_);
  if (formulaNesting_ > kMaxFormulaNesting) {
    const position_t at = written.getPosition();
    throw CompileError("Formula nested too deeply: more than " +
                           std::to_string(kMaxFormulaNesting) +
                           " levels of conjunctions, disjunctions and negations within each other",
                       at.start, at.end);
  }
  // The formula as a whole is read in its plain writing once; its parts are read already.
  const expression_t e = formulaNesting_ == 1 ? readClockComparisons(written) : written;
  // A value formula is bytecode, except in a run formula where it reads clocks: its comparisons
  // are then taken apart so that a run sees when they change.
  const bool value = e.getType().isIntegral();
  if (value && !(runFormula_ && (readsClock(e) || (valueLines_ && readsDouble(e))))) {
    return createExpression(e, false);
  }
  const VEXA::kind_t kind = e.getKind();
  if ((kind == VEXA::AND || kind == VEXA::OR) && e.getSize() == 2) {
    return createChainFormula(e, deadlock);
  }
  if (runFormula_ && (kind == VEXA::EXISTS_DYNAMIC || kind == VEXA::FORALL_DYNAMIC)) {
    return createDynamicQuantifiedFormula(e, deadlock);
  }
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
  std::vector<ExpressionRef> parts;
  for (std::int64_t v = lower; v <= upper; ++v) {
    parts.push_back(instance(v));
    if (kind != VEXA::FORALL) {
      required(parts.back(), e);
    }
  }
  if (kind == VEXA::FORALL) {
    return joinConjunction(parts);
  }
  return joinChain(parts, [](const ExpressionRef &left, const ExpressionRef &right) {
    return ExpressionRef(new OrExpr(left, right));
  });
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
