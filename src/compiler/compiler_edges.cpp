// Edges of a process: probability weight, guard (as a predicate and as a clock constraint),
// update and synchronisation compiled into runtime expressions, with their model texts; edges
// through a branch point; updates; the clock part of a guard and the channel numbers a
// synchronisation can denote.
#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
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

/// The location of `process` with the template's number `number`; a record without one is an
/// internal fault (the type checker has resolved every end).
Location *endOf(const Process &process, const VEXA::location_t *location) {
  if (location == nullptr || location->locNr < 0 || location->locNr >= process.getLocationCount() ||
      process.getLocation(location->locNr) == nullptr) {
    throw Bug("An edge whose end is no location of its process");
  }
  return process.getLocation(location->locNr);
}

/// `e`, or the constant 1 when the record has no such label: a weight, guard or update that a
/// record lacks (the scenario translation leaves some out) means what an edge written without
/// that label means.
expression_t orOne(const expression_t &e) {
  return e.empty() ? expression_t::createConstant(1, position_t()) : e;
}

} // namespace

EdgeRef Compiler::compileEdge(Process &process, const VEXA::edge_t &record) {
  EdgeRef edge(new Edge());
  edge->setSource(endOf(process, record.src));
  edge->setTarget(endOf(process, record.dst));
  edge->setControllable(record.control);

  const expression_t weight = orOne(record.prob);
  edge->setProbability(createExpression(weight, false), weight.toString(true));

  // Compiled in its plain writing; the text and the messages show it as written.
  const expression_t written = orOne(record.guard);
  const expression_t guard = readClockComparisons(written);
  std::int32_t guardAddress = 0;
  if (guard.usesDouble()) {
    // Doubles in a guard cannot be expressed as zones: the guard is tested on concrete states.
    markDoubleConstraint("a guard of " + process.getName(), written);
    guardAddress = program_->getAddress();
    ExpressionRef predicate = createExpression(guard, false);
    edge->getSource()->setDoubleGuard(true);
    predicate->usesClocks = guard.usesClock();
    if (setDoubleGuard(*edge, guard, predicate, written.toString(true))) {
      // The clock rates tell when a bound or a straight-line term becomes true, but not when a
      // curve or a clock tested inside a disjunction or an inequality does.
      edge->setGeneralGuard(true);
      edge->getSource()->setGeneralGuard(true);
    }
  } else {
    expression_t clocks = extractClockGuard(guard);
    if (clocks.empty()) {
      clocks = expression_t::createConstant(1, position_t());
    }
    guardAddress = program_->getAddress();
    ExpressionRef predicate = createExpression(guard, false);
    ExpressionRef constraint = createStateFormula(clocks, ExpressionRef());
    edge->setGuard(predicate, constraint, written.toString(true));
  }
  markDoubleDecision("a guard of " + process.getName(), guard);

  const std::int32_t updateAddress = program_->getAddress();
  const expression_t update = orOne(record.assign);
  edge->setUpdate(compileUpdate(update), update.toString(true));
  edge->setClockValueFlow(clockValueFlow(update));
  markDoubleDecision("an update of " + process.getName(), update);
  // Clock bounds flow backwards through copies made anywhere in the update, inside functions
  // and through reference arguments too, which the certain write set leaves out.
  VariableSet mayWrites;
  analyser().collectMayWrites(update, mayWrites);
  edge->setMayWrites(std::move(mayWrites));

  std::int32_t syncAddress = 0;
  if (record.sync.empty()) {
    syncAddress = program_->getAddress();
    edge->setSync(createExpression(expression_t::createConstant(0, position_t()), false), {},
                  "tau");
  } else {
    PossibleIndexSet indices;
    analyser().collectPossibleIndex(record.sync[0], indices);
    std::set<std::int32_t> numbers;
    collectChannelNumbers(indices, numbers);
    std::set<std::int32_t> channels;
    const bool receive = record.sync.getSync() == VEXA::SYNC_QUE;
    for (std::int32_t c : numbers) {
      channels.insert(receive ? -c : c);
    }
    syncAddress = program_->getAddress();
    edge->setSync(createExpression(record.sync, false), channels, record.sync.toString(true));
    markDoubleDecision("a synchronisation of " + process.getName(), record.sync);
  }

  if (compileOnly()) {
    const Symbol *source = current_->lookup(record.src->uid);
    const Symbol *target = current_->lookup(record.dst->uid);
    edgesText() << system_->getProcessCount() - 1 << ':'
                << (source != nullptr ? source->getOffset() : -1) << ':'
                << (target != nullptr ? target->getOffset() : -1) << ':' << guardAddress << ':'
                << syncAddress << ':' << updateAddress << '\n';
  }
  return edge;
}

EdgeRef Compiler::compileBranchEdge(Process &process, const VEXA::edge_t &in,
                                    const VEXA::edge_t &out) {
  VEXA::edge_t merged;
  merged.nr = in.nr;
  merged.control = in.control;
  merged.actname = in.actname;
  merged.src = in.src;
  merged.srcb = nullptr;
  merged.dst = out.dst;
  merged.dstb = nullptr;
  merged.select = in.select;
  merged.guard = in.guard;
  merged.sync = in.sync;
  merged.selectValues = in.selectValues;
  merged.prob = out.prob;
  if (out.assign.empty()) {
    merged.assign = in.assign;
  } else if (in.assign.empty()) {
    merged.assign = out.assign;
  } else {
    // The incoming update runs first: the choice of the branch follows the edge into it.
    merged.assign = expression_t::createBinary(VEXA::COMMA, in.assign, out.assign, position_t());
  }
  return compileEdge(process, merged);
}

ExpressionRef Compiler::compileUpdate(const expression_t &e) {
  const std::int32_t start = program_->getAddress();
  emitExpression(e);
  op(e.getPosition(), Program::halt);

  ExpressionAnalyser &a = analyser();
  VariableSet reads;
  VariableSet writes;
  a.collectReads(e, reads);
  a.collectWrites(e, writes);
  if (compileOnly()) {
    std::ostringstream &out = expressionsText();
    out << start << ':';
    writeJoined(out, reads);
    out << ':';
    writeJoined(out, writes);
    out << ':' << e.toString(false) << '\n';
  }
  return ExpressionRef(program_->makeExpression(start, reads, writes));
}

expression_t Compiler::extractClockGuard(const expression_t &guard) {
  if (guard.empty()) {
    return guard;
  }
  // Down the chain of conjunctions through their first operands in a loop (a guard may join a
  // hundred thousand parts), then joined again from the innermost up; second operands recurse.
  VEXA::WalkStack<const expression_t *> chain;
  const expression_t *inner = &guard;
  while (inner->getKind() == VEXA::AND) {
    chain.push(inner);
    inner = &inner->operand(0);
  }
  const type_t innerType = inner->getType();
  expression_t left = innerType.isGuard() && !innerType.isIntegral() ? *inner : expression_t();
  while (!chain.empty()) {
    const expression_t right = extractClockGuard(chain.pop()->operand(1));
    if (left.empty() || right.empty()) {
      left = left.empty() ? right : left;
      continue;
    }
    const type_t l = left.getType();
    const type_t r = right.getType();
    const VEXA::kind_t kind = l.is(VEXA::CONSTRAINT) || r.is(VEXA::CONSTRAINT) ? VEXA::CONSTRAINT
                              : l.is(VEXA::GUARD) || r.is(VEXA::GUARD)         ? VEXA::GUARD
                                                                               : VEXA::INVARIANT;
    left = expression_t::createBinary(VEXA::AND, left, right, position_t(),
                                      type_t::createPrimitive(kind));
  }
  return left;
}

std::vector<expression_t> Compiler::conjuncts(const expression_t &formula) {
  std::vector<expression_t> parts;
  VEXA::WalkStack<const expression_t *> pending;
  pending.push(&formula);
  while (!pending.empty()) {
    const expression_t &part = *pending.pop();
    if (part.getKind() == VEXA::AND && part.getSize() == 2) {
      pending.push(&part.operand(1));
      pending.push(&part.operand(0));
    } else {
      parts.push_back(part);
    }
  }
  return parts;
}

Compiler::DoubleSplit Compiler::splitDoubles(const expression_t &formula) {
  DoubleSplit split;
  for (const expression_t &part : conjuncts(formula)) {
    if (part.usesDouble()) {
      split.doubleParts.push_back(part);
    } else if (!VEXA::anyNode(part,
                              [](const expression_t &e) { return e.getKind() == VEXA::RATE; })) {
      split.zonePart = split.zonePart.empty()
                           ? part
                           : expression_t::createBinary(VEXA::AND, split.zonePart, part,
                                                        position_t(), formula.getType());
    }
  }
  if (split.zonePart.empty()) {
    split.zonePart = expression_t::createConstant(1, position_t());
  }
  return split;
}

bool Compiler::setDoubleGuard(Edge &edge, const expression_t &guard, ExpressionRef whole,
                              std::string text) {
  const DoubleSplit split = splitDoubles(guard);
  ExpressionRef zonePredicate = createExpression(split.zonePart, false);
  const expression_t clocks = extractClockGuard(split.zonePart);
  ExpressionRef zoneConstraint =
      createStateFormula(clocks.empty() ? expression_t::createConstant(1, position_t()) : clocks);

  bool atValues = false;
  ExpressionRef doubleParts = createMeasuredParts(split.doubleParts, atValues);
  // Whether the edge is enabled at the clock values: the same measured comparisons, so that the
  // choice among enabled edges tests clocks as the windows, the invariants and the goals do (as
  // plain code x >= 2.5 would compare the values exactly, and a delay drawn to the end of a
  // window could find its guard a rounding error short).
  // A guard of doubles alone tests just those: the edges are asked at every step of a run.
  const bool noZonePart =
      split.zonePart.getKind() == VEXA::CONSTANT && split.zonePart.getValue() != 0;
  ExpressionRef enabled = !doubleParts ? zonePredicate
                          : noZonePart ? doubleParts
                                       : ExpressionRef(new AndExpr(zonePredicate, doubleParts));
  ExpressionRef allParts(
      new AndExpr(zonePredicate, makeConjunction(zoneConstraint, std::move(doubleParts))));
  ExpressionRef predicate(new DoubleFormula(zonePredicate, enabled));
  predicate->usesClocks = whole->usesClocks;
  edge.setGuard(predicate, ExpressionRef(new DoubleFormula(zoneConstraint, allParts)),
                std::move(text));
  return atValues;
}

ExpressionRef Compiler::createMeasuredParts(const std::vector<expression_t> &parts,
                                            bool &atValues) {
  // A comparison with doubles becomes what a view that lets time pass can measure: a bound with a
  // double value, a term of clocks that time moves in a straight line, or code that reads no
  // clock. Anything else (a disjunction, an inequality, a curve) is read at the clock values of
  // the state.
  ExpressionRef measured;
  atValues = false;
  for (const expression_t &part : parts) {
    // A negated comparison is its complement: !(x > d) is measured as x <= d.
    VEXA::kind_t kind = VEXA::NOT;
    const bool comparison =
        !VEXA::comparisonUnderNegations(part, kind).empty() && kind != VEXA::NEQ;
    ExpressionRef form;
    if (comparison) {
      form = createMeasuredComparison(part);
      atValues = atValues || curvedRunFormula;
    } else if (part.usesClock()) {
      // Decided at the clock values, each comparison of a clock as every other clock bound is
      // tested (`withinBound`): a complement written as a disjunction or an inequality must not
      // hold together with the bound it complements.
      form = ExpressionRef(new ClockValueTest(createMeasuredComparison(part)));
      atValues = true;
    } else {
      form = createExpression(part, false);
    }
    measured = makeConjunction(measured, std::move(form));
  }
  curvedRunFormula = false;
  return measured;
}

void Compiler::collectChannelNumbers(const PossibleIndexSet &indices,
                                     std::set<std::int32_t> &channels) {
  for (const PossibleIndex &index : indices) {
    Variable *v = getVariable(static_cast<std::int32_t>(index.number));
    if (v == nullptr) {
      throw Bug("A channel without its variable");
    }
    channels.insert(v->evaluate(nullptr));
  }
}
