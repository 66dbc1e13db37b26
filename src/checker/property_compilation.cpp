// The compilation of a property: its parts become runtime expressions in the job's ordered list
// (the checkers read the list by position), together with the run bound, the run counts and the
// sup and inf bound array.
#include <cmath>
#include <cstdint>
#include <string>

#include "checker/deadlock_expr.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/property.h"
#include "checker/user_fault.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "compiler/value_clock_expr.h"
#include "dbm/bound.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/mitl.h"
#include "vexa/expression_walk.h"
#include "vexa/kind.h"

using VEXA::expression_t;

namespace {

static_assert(VEXA::BOX == 75, "the box path operator keeps its code");

/// The largest magnitude of a clock bound a zone holds with its negation and strictness.
constexpr double kClockBoundLimit = 1073741822.0;

bool isIntegerConstant(const expression_t &e) {
  return e.getKind() == VEXA::CONSTANT && !e.getType().is(VEXA::DOUBLE);
}

bool isComparison(VEXA::kind_t kind) {
  switch (kind) {
  case VEXA::LT:
  case VEXA::LE:
  case VEXA::EQ:
  case VEXA::NEQ:
  case VEXA::GE:
  case VEXA::GT:
    return true;
  default:
    return false;
  }
}

/// Whether a side of a clock comparison contributes a double to the bound: the compiler moves
/// the integer and double terms of sums and differences into the bound and compares clocks with
/// a double bound on their values, which a zone cannot express.
bool hasDoubleTerm(const expression_t &term) {
  bool found = false;
  VEXA::forEachNode(term, [&](const expression_t &t) {
    if (found || t.getType().isIntegral()) {
      return false;
    }
    found = t.getType().is(VEXA::DOUBLE);
    return !found && (t.getKind() == VEXA::PLUS || t.getKind() == VEXA::MINUS);
  });
  return found;
}

/// `e` with its children replaced; `e` itself when none changed.
expression_t withChildren(const expression_t &e, const expression_t *children, std::uint32_t n) {
  bool changed = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    changed = changed || children[i] != e[i];
  }
  if (!changed) {
    return e;
  }
  expression_t copy = e.clone();
  for (std::uint32_t i = 0; i < n; ++i) {
    copy[i] = children[i];
  }
  return copy;
}

/// A term of a clock comparison with every whole-number double literal written as the integer
/// it equals (sums and differences of such literals included), so that the comparison becomes
/// one a zone holds exactly. Other double terms stay double.
expression_t wholeTerm(const expression_t &term) {
  // Operands before their node, with a stack of its own: a term may be a sum of a hundred
  // thousand parts. Only sums, differences and negated doubles are looked into.
  auto lookedInto = [](const expression_t &t) {
    if (t.empty() || t.getType().isIntegral()) {
      return false;
    }
    const VEXA::kind_t kind = t.getKind();
    return kind == VEXA::PLUS || kind == VEXA::MINUS ||
           (kind == VEXA::UNARY_MINUS && t.getType().is(VEXA::DOUBLE));
  };
  VEXA::WalkStack<expression_t> done;
  VEXA::walkExpression(
      term,
      [&](const expression_t &t) {
        if (lookedInto(t)) {
          return true;
        }
        if (!t.empty() && t.getType().is(VEXA::DOUBLE) && t.getKind() == VEXA::CONSTANT) {
          const double v = t.getDoubleValue();
          if (std::floor(v) == v && std::fabs(v) <= kClockBoundLimit) {
            done.push(expression_t::createConstant(static_cast<std::int32_t>(v), t.getPosition()));
            return false;
          }
        }
        done.push(t);
        return false;
      },
      [&](const expression_t &t) {
        const VEXA::kind_t kind = t.getKind();
        if (kind == VEXA::UNARY_MINUS) {
          const expression_t operand = done.pop();
          done.push(operand.getType().isIntegral()
                        ? expression_t::createUnary(VEXA::UNARY_MINUS, operand, t.getPosition(),
                                                    operand.getType())
                        : t);
          return;
        }
        expression_t children[2];
        children[1] = done.pop();
        children[0] = done.pop();
        if (t.getType().is(VEXA::DOUBLE)) {
          if (!children[0].getType().isIntegral() || !children[1].getType().isIntegral()) {
            done.push(t);
            return;
          }
          done.push(expression_t::createBinary(kind, children[0], children[1], t.getPosition(),
                                               VEXA::type_t::createPrimitive(VEXA::INT)));
          return;
        }
        done.push(withChildren(t, children, 2));
      });
  return done.pop();
}

[[noreturn]] void refuseDoubleClockBound(const expression_t &e) {
  throw UserFault("Symbolic queries can compare clocks with integers only: " + e.toString());
}

/// Refuses a comparison in `e` (a formula without doubles) that reads clocks but is no clock
/// constraint, such as a clock difference against a third clock (x - y > z): it would need the
/// clock values a zone does not have, and its evaluation fails only once the search meets it.
void refuseClockValueComparisons(const expression_t &e) {
  // The walk goes into the operands that use a clock, so the comparisons it meets are the whole
  // formula and every comparison below it that uses a clock; the first of them, parents before
  // operands, is refused. Whether a node uses a clock is worked out once, from its operands up,
  // with a stack of its own: a formula may join a hundred thousand parts.
  struct Node {
    std::uint64_t order; // place in the walk, parents before operands
    bool clock;
  };
  VEXA::WalkStack<Node> open;
  VEXA::WalkStack<bool> clocks;
  std::uint64_t count = 0;
  std::uint64_t firstOrder = 0;
  expression_t first;
  VEXA::walkExpression(
      e,
      [&](const expression_t &x) {
        open.push({count++, !x.empty() && x.getType().is(VEXA::CLOCK)});
        return true;
      },
      [&](const expression_t &x) {
        Node node = open.pop();
        for (std::uint32_t i = x.getSize(); i > 0; --i) {
          node.clock = clocks.pop() || node.clock;
        }
        clocks.push(node.clock);
        const bool met = node.order == 0 || node.clock;
        if (met && !x.empty() && isComparison(x.getKind()) && x.getType().isIntegral() &&
            (first.empty() || node.order < firstOrder)) {
          first = x;
          firstOrder = node.order;
        }
      });
  if (!first.empty()) {
    refuseDoubleClockBound(first);
  }
}

/// Whether a clock-typed expression stands for one clock (a name, an array element, a field, a
/// choice between such), not for arithmetic on a clock's value (x + 1), which a zone has no
/// bound of.
bool denotesClock(const expression_t &e) {
  if (e.getKind() == VEXA::INLINE_IF) {
    return denotesClock(e[1]) && denotesClock(e[2]);
  }
  return e.getSize() == 0 || e.getKind() == VEXA::ARRAY || e.getKind() == VEXA::DOT;
}

/// The state formula `e` of a symbolic property, with whole-number double bounds of its clock
/// comparisons written as integers. A clock compared with any other double cannot be decided on
/// a zone: kept as it is, the comparison would either be ignored by the zone (a wrong verdict)
/// or read a clock value a zone does not have. Such a formula is refused, and so is one with a
/// comparison over clocks that no zone can hold (`refuseClockValueComparisons`).
expression_t integralClockBounds(const expression_t &e);

/// integralClockBounds of a node that is no conjunction, disjunction or negation.
expression_t integralClockBoundsOfNode(const expression_t &e) {
  if (e.empty() || !e.usesClock()) {
    return e;
  }
  if (!e.usesDouble()) {
    refuseClockValueComparisons(e);
    return e;
  }
  const VEXA::kind_t kind = e.getKind();
  if (isComparison(kind)) {
    const expression_t children[2] = {wholeTerm(e[0]), wholeTerm(e[1])};
    if (hasDoubleTerm(children[0]) || hasDoubleTerm(children[1]) || children[0].usesDouble() ||
        children[1].usesDouble()) {
      refuseDoubleClockBound(e);
    }
    expression_t rewritten = withChildren(e, children, 2);
    if (rewritten.getType().isIntegral()) {
      // Compared with a double, a clock made a plain boolean; with an integer it is a clock
      // constraint again.
      rewritten = rewritten == e ? e.clone() : rewritten;
      rewritten.setType(VEXA::type_t::createPrimitive(
          kind == VEXA::EQ || kind == VEXA::NEQ ? VEXA::GUARD : VEXA::INVARIANT));
    }
    return rewritten;
  }
  expression_t rewritten;
  switch (kind) {
  case VEXA::FORALL:
  case VEXA::EXISTS: {
    const expression_t children[2] = {e[0], integralClockBounds(e[1])};
    rewritten = withChildren(e, children, 2);
    break;
  }
  default:
    refuseDoubleClockBound(e);
  }
  if (rewritten != e && rewritten.getType().isIntegral()) {
    // A part became a clock constraint, so the whole is a state formula over clocks.
    rewritten.setType(VEXA::type_t::createPrimitive(VEXA::GUARD));
  }
  return rewritten;
}

expression_t integralClockBounds(const expression_t &e) {
  if (e.empty()) {
    return e;
  }
  // Conjunctions, disjunctions and negations are rewritten along their chains of first operands
  // in a loop: a formula may join a hundred thousand parts. Whether a node of the chain uses a
  // clock or a double follows from its operands, worked out once from the innermost node up.
  auto joins = [](const expression_t &x) {
    const VEXA::kind_t kind = x.getKind();
    return ((kind == VEXA::AND || kind == VEXA::OR) && x.getSize() == 2) ||
           (kind == VEXA::NOT && x.getSize() == 1);
  };
  if (!joins(e)) {
    return integralClockBoundsOfNode(e);
  }
  std::vector<expression_t> chain; // outermost first
  expression_t inner = e;
  while (!inner.empty() && joins(inner)) {
    chain.push_back(inner);
    inner = inner[0];
  }
  const std::size_t n = chain.size();
  std::vector<bool> clock(n + 1), dbl(n + 1);
  clock[n] = !inner.empty() && inner.usesClock();
  dbl[n] = !inner.empty() && inner.usesDouble();
  for (std::size_t i = n; i > 0; --i) {
    const expression_t &node = chain[i - 1];
    clock[i - 1] = clock[i] || (node.getSize() == 2 && node[1].usesClock());
    dbl[i - 1] = dbl[i] || (node.getSize() == 2 && node[1].usesDouble());
  }
  // The rewriting stops at the first node, from the outermost, without a clock or a double.
  std::size_t stop = 0;
  while (stop < n && clock[stop] && dbl[stop]) {
    ++stop;
  }
  expression_t rewritten;
  if (stop == n) {
    rewritten = integralClockBoundsOfNode(inner);
  } else {
    rewritten = chain[stop];
    if (clock[stop]) {
      refuseClockValueComparisons(rewritten);
    }
  }
  for (std::size_t i = stop; i > 0; --i) {
    const expression_t &node = chain[i - 1];
    if (node.getKind() == VEXA::NOT) {
      rewritten = withChildren(node, &rewritten, 1);
    } else {
      const expression_t children[2] = {rewritten, integralClockBounds(node[1])};
      rewritten = withChildren(node, children, 2);
    }
    if (rewritten != node && rewritten.getType().isIntegral()) {
      // A part became a clock constraint, so the whole is a state formula over clocks.
      rewritten.setType(VEXA::type_t::createPrimitive(VEXA::GUARD));
    }
  }
  return rewritten;
}

/// The state formula `e` of a symbolic property as `integralClockBounds` writes it, refused when
/// it computes a truth from doubles: symbolic states hold none, so the comparison would read
/// made-up values.
expression_t symbolicFormula(Compiler &compiler, const expression_t &e) {
  const expression_t rewritten = integralClockBounds(compiler.readClockComparisons(e));
  if (const expression_t place = compiler.findDoubleDecision(rewritten); !place.empty()) {
    throw UserFault("Symbolic queries cannot compare doubles: " + place.toString());
  }
  return rewritten;
}

} // namespace

expression_t symbolicStateFormula(Compiler &compiler, const expression_t &e) {
  return symbolicFormula(compiler, e);
}

void ModelChecker::dropLastPropertyCode() {
  compiler_->dropRequestInstances();
  // Code that came after the property (processes spawned by a run) stays, and so does the
  // property's code then.
  Program &program = *compiler_->getProgram();
  if (propertyCode_.program == &program && propertyCode_.end == program.getCodeSize()) {
    program.restore(propertyCode_.start);
  }
  propertyCode_.end = -1;
}

void ModelChecker::compileProperty(AbstractJob *job) {
  if (!system_) {
    compileModel();
  }
  Compiler &compiler = *compiler_;
  const expression_t &e = job->expression;
  const std::int32_t type = static_cast<std::int32_t>(job->type);
  // Only the job refers to the code of the property compiled last (its lists are replaced here,
  // and every stage gets the new expressions before it runs again): that code goes, so that a
  // session of many checks does not grow the program by one property each.
  job->expressions.clear();
  job->simulation.series.clear();
  job->simulation.filter = ExpressionRef();
  dropLastPropertyCode();
  Program &program = *compiler.getProgram();
  propertyCode_ = PropertyCode{&program, program.extent(), -1};
  struct MarkEnd {
    PropertyCode &code;
    const Program &program;
    ~MarkEnd() { code.end = program.getCodeSize(); }
  } markEnd{propertyCode_, program};

  // The deadlock predicate builds its stages from the registry: made only for a property that
  // has one. The compiled formulas hold their own references.
  ExpressionRef deadlock;
  if (containsDeadlock(e)) {
    deadlock = ExpressionRef(new DeadlockExpr(configuration_, system_));
  }
  auto formula = [&](const expression_t &part) {
    return compiler.createStateFormula(symbolicFormula(compiler, part), deadlock);
  };
  auto negated = [&](const expression_t &part) { return formula(part)->negate(); };
  // A formula a run watches while time passes; one with a part that curves with time is marked,
  // so that the run samples it inside each delay.
  auto runFormula = [&](const expression_t &part, bool negate) {
    ExpressionRef watched = compiler.createRunFormula(part, deadlock);
    if (negate) {
      watched = watched->negate();
    }
    if (compiler.curvedRunFormula) {
      watched->sampledInDelays = true;
    }
    return watched;
  };

  job->simulation.filtered = false;
  // Fixed steps belong to the simulation that asked for them, not to the checks after it.
  system_->setFixedStepQuery(false);

  switch (type) {
  case PROP_AG:
  case PROP_AF:
  case PROP_AG_MULT:
    job->addExpression(e[0], negated(e[0]));
    break;
  case PROP_EF:
  case PROP_EG:
  case PROP_EF_MULT:
    job->addExpression(e[0], formula(e[0]));
    break;
  case PROP_LEADSTO:
    job->addExpression(e[0], formula(e[0]));
    job->addExpression(e[1], negated(e[1]));
    break;
  case PROP_PR_BOX_TEST:
  case PROP_PR_DIAMOND_TEST: {
    const expression_t p = e[2];
    job->addExpression(p, runFormula(p, type == PROP_PR_BOX_TEST));
    job->estimate = e[3].getDoubleValue();
    compileBound(job, 0, 1);
    break;
  }
  case PROP_PR_BOX:
  case PROP_PR_DIAMOND: {
    const expression_t p = e[3];
    job->addExpression(p, runFormula(p, type == PROP_PR_BOX));
    job->addExpression(e[1], runFormula(e[1], true));
    job->estimate = -1.0;
    compileBound(job, 0, 2);
    break;
  }
  case PROP_PR_COMPARE:
    compileComparison(*job);
    break;
  case PROP_EXPECTED: {
    const std::int32_t runs = compiler.evaluateConstant(e[2]);
    if (runs < 1) {
      throw UserFault(std::string("$Invalid_run_value"));
    }
    job->runCount = runs;
    const expression_t observed = e[3];
    // Only a clock itself is read through its index; a term of clock type (x + 2) is a value.
    job->valueIsClock = observed.getType().is(VEXA::CLOCK) && denotesClock(observed);
    job->valueCurves = !job->valueIsClock && compiler.curvesWithTime(observed);
    job->addExpression(observed, compiler.createExpression(observed, !job->valueIsClock));
    job->takeMaximum = compiler.evaluateConstant(e[4]);
    compileBound(job, 0, 1);
    break;
  }
  case PROP_SIMULATE:
  case PROP_SIMULATE_PRED:
    compileSimulation(*job);
    break;
  case PROP_MITL:
    job->addExpression(e[0], ExpressionRef(compiler.createMitlFormula(e[0])));
    break;
  case PROP_SUP:
  case PROP_INF:
    compileSupInf(*job, type == PROP_SUP);
    break;
  case PROP_SCENARIO:
    // Before the composition the property only names the scenario; the composed property
    // compares the observer's two members, or of an existential chart asks for its end.
    if (e.getKind() == VEXA::SCENARIO_BOUNDS) {
      job->addExpression(e[0], formula(e[0]));
      job->addExpression(e[1], negated(e[1]));
    } else if (isExistentialScenario(job->type, e)) {
      job->addExpression(e[0], formula(e[0]));
    }
    break;
  default:
    throw Bug("Invalid property type");
  }
}

void ModelChecker::compileBound(AbstractJob *job, std::uint32_t kindPosition,
                                std::uint32_t valuePosition) {
  const expression_t &e = job->expression;
  const expression_t kind = e[kindPosition];
  const std::int32_t value = compiler_->evaluateConstant(e[valuePosition]);
  if (isIntegerConstant(kind)) {
    const std::int32_t c = kind.getValue();
    if ((c != 0 && value <= 0) || (c == 0 && value < 0)) {
      throw UserFault(std::string("$Invalid_bound_value"));
    }
    job->boundValue = value;
    job->boundKind = c != 0 ? 1 : 0;
  } else {
    // The clock whose value bounds each run; the checkers find it as the last entry.
    job->boundValue = value;
    job->boundKind = 2;
    job->addExpression(kind, compiler_->createExpression(kind, false));
  }
}

void ModelChecker::compileComparison(AbstractJob &job) {
  Compiler &compiler = *compiler_;
  const expression_t &e = job.expression;
  const std::int32_t first = e[2].getValue();
  const std::int32_t second = e[6].getValue();
  job.firstPathOperator = first;
  job.secondPathOperator = second;
  // Each goal is watched as the goal of a single probability is: a clock goal met inside a delay
  // (t > 3 while nothing moves) is seen there, not only where a transition lands.
  auto goal = [&](const expression_t &part, bool box) {
    ExpressionRef watched = compiler.createRunFormula(part);
    if (box) {
      watched = watched->negate();
    }
    if (compiler.curvedRunFormula) {
      watched->sampledInDelays = true;
    }
    return watched;
  };
  job.addExpression(e[3], goal(e[3], first == VEXA::BOX));
  job.addExpression(e[7], goal(e[7], second == VEXA::BOX));
  compileBound(&job, 0, 1);

  // The second bound is evaluated like the first: a named constant is its value, not the word
  // of the name's node.
  const expression_t kind = e[4];
  const std::int32_t value = compiler.evaluateConstant(e[5]);
  if (isIntegerConstant(kind)) {
    const std::int32_t c = kind.getValue();
    if ((c != 0 && value < 1) || (c == 0 && value < 0)) {
      throw UserFault(std::string("$Invalid_bound_value"));
    }
    job.secondBoundValue = value;
    job.secondBoundKind = c != 0 ? 1 : 0;
  } else {
    job.secondBoundValue = value;
    job.secondBoundKind = 2;
    job.addExpression(kind, compiler.createExpression(kind, false));
  }
}

void ModelChecker::compileSimulation(AbstractJob &job) {
  Compiler &compiler = *compiler_;
  const expression_t &e = job.expression;
  // Counts are evaluated as constants; below one run the simulation would never end (0) or size
  // its run slots negatively.
  const std::int32_t runs = compiler.evaluateConstant(e[0]);
  if (runs < 1) {
    throw UserFault(std::string("$Invalid_run_value"));
  }
  job.simulation.requestedRuns = runs;
  compileBound(&job, 1, 2);
  std::uint32_t n = e.getSize();
  if (job.type == PROP_SIMULATE_PRED) {
    job.simulation.filter = compiler.createRunFormula(e[n - 2]);
    if (compiler.curvedRunFormula) {
      job.simulation.filter->sampledInDelays = true;
    }
    job.simulation.filtered = true;
    job.simulation.acceptingRunsWanted = compiler.evaluateConstant(e[n - 1]);
    n -= 2;
  }
  // An observed value that does not follow the clocks in a straight line marks the System: the
  // runs then advance in fixed steps, so that its series is sampled along the way rather than
  // only where the drawn delays end.
  System &system = *system_;
  system.setObservationMark(false);
  for (std::uint32_t i = 3; i < n; ++i) {
    const expression_t observed = e[i];
    const VEXA::type_t type = observed.getType();
    ExpressionRef compiled;
    // Any clock formula counts, a negation or a disjunction of clock comparisons too: only a
    // number can be compiled as a value.
    if (observed.getKind() != VEXA::FOREACH_DYNAMIC && type.isConstraint()) {
      // A formula is observed as a number: 1.0 where it holds, 0.0 elsewhere, and its value may
      // step while time passes. It is compiled as a run watches it, so that a clock bounded by a
      // value that moves with time (2 * x <= y + 3) steps where it really crosses; a part that
      // curves with time marks the System, and is sampled in fixed steps.
      compiled = ExpressionRef(new ValueClockExpr(compiler.createRunFormula(observed)));
      compiled->changesWithTime = true;
    } else {
      compiled = compiler.createExpression(observed, true);
    }
    SimulationSeries series;
    series.name = observed.toString();
    series.isClock = type.is(VEXA::CLOCK);
    series.expression = compiled;
    job.simulation.series.push_back(std::move(series));
  }
  system.setFixedStepQuery(system.hasObservationMark());
}

void ModelChecker::compileSupInf(AbstractJob &job, bool sup) {
  Compiler &compiler = *compiler_;
  const expression_t &e = job.expression;
  job.addExpression(e[0], compiler.createStateFormula(symbolicFormula(compiler, e[0])));
  const expression_t list = e[1];
  boundArray_.assign(list.getSize(), BoundEntry{0, 0, false});
  for (std::uint32_t k = 0; k < list.getSize(); ++k) {
    const expression_t listed = list[k];
    if (listed.getType().is(VEXA::CLOCK)) {
      if (!denotesClock(listed)) {
        throw UserFault("Symbolic sup and inf queries can bound clocks, not clock expressions: " +
                        listed.toString());
      }
      // From "<= 0" up to no bound at all: the search raises the low end (sup) or lowers the
      // high end (inf) over the states it meets; ">= 0" is the smallest infimum.
      boundArray_[k] = BoundEntry{dbm::makeRaw(0, true), dbm::RAW_UNBOUNDED, false, !sup};
      job.addExpression(listed, sup ? ExpressionRef(compiler.createClockSupExpression(listed))
                                    : ExpressionRef(compiler.createClockInfExpression(listed)));
    } else {
      // The bound starts from the expression's value range. A quantified formula is a truth
      // over values the search does not bound, and is refused as having none; storage and a
      // call's result have their declared range, whatever selects them or is passed to them.
      bool quantified = false;
      VEXA::forEachNode(listed, [&](const expression_t &x) {
        const VEXA::kind_t kind = x.getKind();
        quantified = quantified || kind == VEXA::FORALL || kind == VEXA::EXISTS;
        return !quantified && kind != VEXA::ARRAY && kind != VEXA::DOT && kind != VEXA::FUNCALL;
      });
      VEXA::range_t range;
      bool ranged = !quantified;
      try {
        if (ranged) {
          range = compiler.getAnalyser()->getRange(listed);
        }
      } catch (const UndefinedRangeException &) {
        ranged = false;
      }
      if (!ranged) {
        throw UserFault("Symbolic sup and inf queries need the value range of: " +
                        listed.toString());
      }
      symbolicFormula(compiler, listed);
      boundArray_[k] = BoundEntry{range.lower, range.upper, false};
      job.addExpression(listed, compiler.createExpression(listed, false));
    }
  }
}
