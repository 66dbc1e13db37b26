/*
 * Evaluates guards, invariants and clock queries against a state and builds their negations.
 * Evaluation turns operands into clock numbers and a bound and hands them to the state, which
 * narrows its zones or tests its values and reports whether anything is left. Conjunctions build
 * on that narrowing from left to right, while a disjunction on zones saves and restores them so
 * that both sides start alike. Comparisons with doubles go through PublicState methods that pick
 * up doubleResult right after evaluating a term. Negations are new objects that may share operands
 * with the expression they came from.
 */
#include "model/constraint_expression.h"

#include <array>
#include <climits>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "dbm/federation.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

// Constraints evaluated per call go to a buffer on the stack up to this count.
constexpr std::size_t kStackConstraints = 32;

void unite(std::set<std::int32_t> &into, const std::set<std::int32_t> &from) {
  into.insert(from.begin(), from.end());
}

// Clamps instead of wrapping: negating -2147483648 in 64 bits gives 2147483648, which becomes
// 2147483647 here.
std::int32_t saturate(std::int64_t value) {
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t saturate(double value) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it and
  // for values outside int32. It therefore gets a fixed answer first.
  if (std::isnan(value)) {
    return INT32_MIN;
  }
  if (value >= 2147483647.0) {
    return INT32_MAX;
  }
  if (value <= -2147483648.0) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(value);
}

// The raw form of c with the given strictness. A value beyond the bound range becomes "no
// constraint" above and the tightest bound below, so an out-of-range bound never wraps around
// into a bound of the opposite meaning.
dbm::rawbound_t rawOf(std::int32_t c, bool strict) {
  if (c >= dbm::BOUND_INFINITY) {
    return dbm::RAW_UNBOUNDED;
  }
  if (c <= dbm::BOUND_MINUS_INFINITY) {
    return dbm::RAW_MINUS_INFINITY;
  }
  // makeRaw is told whether the bound is weak, hence the inversion: c = 5 gives 10 when strict and
  // 11 when weak.
  return dbm::makeRaw(c, !strict);
}

bool isExactlyConstant(const ExpressionRef &expression) {
  // Compares the dynamic type itself, so an object of a class derived from Constant does not
  // count.
  return typeid(*expression) == typeid(Constant);
}

// A raw bound (c, strictness) as the answer of sup and inf: c saturated to int32 after doubling.
std::int32_t weakRaw(double value) { return saturate(2.0 * value + 1.0); }

} // namespace

// --- Constraint ---------------------------------------------------------------------------------

Constraint Constraint::negated() const {
  Constraint result;
  result.left = right;
  result.right = left;
  // The sign change is left to evaluation, since the bound may depend on the state. The product is
  // not a Constant, so a ClockExpr holding this constraint never uses its cache, even if the
  // original bound was constant.
  result.bound = ExpressionRef(new Product(ExpressionRef(new Constant(-1)), bound));
  result.strict = !strict;
  result.leftClocks = rightClocks;
  result.rightClocks = leftClocks;
  // The ends trade places: a range of 2 to 5 becomes -5 to -2. The 64-bit step keeps the negation
  // of the smallest int32 from overflowing.
  result.lower = saturate(-std::int64_t{upper});
  result.upper = saturate(-std::int64_t{lower});
  result.reads = reads;
  return result;
}

dbm::diffconstraint_t Constraint::evaluate(PublicState *state) const {
  const auto i = static_cast<std::uint32_t>(left->evaluate(state));
  const auto j = static_cast<std::uint32_t>(right->evaluate(state));
  const std::int32_t c = bound->evaluate(state);
  return dbm::diffconstraint_t{i, j, rawOf(c, strict)};
}

// --- ClockExpr ----------------------------------------------------------------------------------

ClockExpr::ClockExpr(Constraint constraint) : Expression(false, true) {
  // Must come before the move below, which may leave the parameter's set empty.
  reads = constraint.reads;
  constraints_.push_back(std::move(constraint));
}

ClockExpr::ClockExpr(const ClockExpr &other)
    : Expression(other.trivial, other.convex, other.usesClocks), constraints_(other.constraints_) {
  // Cache and mode are not taken over: the copy starts in FirstEvaluation and decides for itself,
  // so constraints can still be appended to it.
  dynamic = other.dynamic;
  reads = other.reads;
  writes = other.writes;
}

void ClockExpr::accept(ExpressionVisitor &visitor) { visitor.visitClockExpr(*this); }

namespace {

// Negations of more constraints than this are joined as a balanced tree: evaluating, negating
// and releasing a disjunction recurse once per level.
constexpr std::size_t kNestedNegation = 32;

// The disjunction of the negations of constraints [from, to), balanced.
ExpressionRef negationsBetween(const std::vector<Constraint> &constraints, std::size_t from,
                               std::size_t to) {
  // The range must hold at least one constraint; an empty one would never reach this case and the
  // recursion would not end.
  if (to - from == 1) {
    return ExpressionRef(new ClockExpr(constraints[from].negated()));
  }
  // Rounds up, so the left half is the larger one: 33 constraints split into 17 and 16, and the
  // deepest leaf lies six levels down.
  const std::size_t middle = from + (to - from + 1) / 2;
  return ExpressionRef(new OrExpr(negationsBetween(constraints, from, middle),
                                  negationsBetween(constraints, middle, to)));
}

} // namespace

ExpressionRef ClockExpr::negate() {
  if (constraints_.size() > kNestedNegation) {
    return negationsBetween(constraints_, 0, constraints_.size());
  }
  // There is a first constraint, because the constructor stores one and append only adds more.
  // Each pass of the loop wraps the previous result, so the depth grows with the count; that is
  // why longer lists take the balanced path above.
  ExpressionRef result(new ClockExpr(constraints_.front().negated()));
  for (std::size_t k = 1; k < constraints_.size(); ++k) {
    result =
        ExpressionRef(new OrExpr(result, ExpressionRef(new ClockExpr(constraints_[k].negated()))));
  }
  return result;
}

std::int32_t ClockExpr::evaluate(PublicState *state) {
  const auto n = static_cast<std::uint32_t>(constraints_.size());
  // Decided once, on the first call. The operands must not be changed afterwards except through
  // append, which brings this mode back.
  if (mode_ == Mode::FirstEvaluation) {
    bool constant = true;
    for (const Constraint &c : constraints_) {
      // One operand that is not a Constant rules out the cache for the whole list, since its value
      // may differ from state to state.
      if (!isExactlyConstant(c.left) || !isExactlyConstant(c.right) ||
          !isExactlyConstant(c.bound)) {
        constant = false;
        break;
      }
    }
    if (constant) {
      cache_ = std::make_unique<dbm::diffconstraint_t[]>(n);
      for (std::uint32_t k = 0; k < n; ++k) {
        // Constants do not depend on a state, so none is passed.
        cache_[k] = constraints_[k].evaluate(nullptr);
      }
      mode_ = Mode::Cached;
    } else {
      mode_ = Mode::PerEvaluation;
    }
  }
  if (mode_ == Mode::Cached) {
    return state->constrain(cache_.get(), n) ? 1 : 0;
  }
  return evaluatePerCall(state);
}

std::int32_t ClockExpr::evaluatePerCall(PublicState *state) {
  const std::size_t n = constraints_.size();
  if (n <= kStackConstraints) {
    std::array<dbm::diffconstraint_t, kStackConstraints> buffer;
    // All operands are evaluated before the state is constrained, so no bound is computed on a
    // zone that another constraint of this list has already narrowed. The same holds for the
    // longer path below.
    for (std::size_t k = 0; k < n; ++k) {
      buffer[k] = constraints_[k].evaluate(state);
    }
    // Only the first n entries of the buffer are filled, so n has to go along with it.
    return state->constrain(buffer.data(), static_cast<std::uint32_t>(n)) ? 1 : 0;
  }
  std::vector<dbm::diffconstraint_t> buffer(n);
  for (std::size_t k = 0; k < n; ++k) {
    buffer[k] = constraints_[k].evaluate(state);
  }
  return state->constrain(buffer.data(), static_cast<std::uint32_t>(n)) ? 1 : 0;
}

void ClockExpr::append(const ClockExpr &other) {
  // The cache is as long as the old list; kept in Cached mode it would be read past its end with
  // the new count.
  cache_.reset();
  mode_ = Mode::FirstEvaluation;
  // Copy first: the other may be this expression itself.
  const std::vector<Constraint> more = other.constraints_;
  const std::set<std::int32_t> moreReads = other.reads;
  constraints_.insert(constraints_.end(), more.begin(), more.end());
  unite(reads, moreReads);
}

// --- AndExpr, OrExpr ----------------------------------------------------------------------------

AndExpr::AndExpr(ExpressionRef left, ExpressionRef right)
    : Expression(left->trivial && right->trivial, left->convex && right->convex),
      left_(std::move(left)), right_(std::move(right)) {
  // Read through the members, because the parameters were moved from. The base initialiser may
  // still use the parameters, as it runs before the members are initialised.
  reads = left_->reads;
  unite(reads, right_->reads);
}

void AndExpr::accept(ExpressionVisitor &visitor) {
  // Operands are visited before the node itself, so a visitor has seen both sides when it gets to
  // the conjunction.
  left_->accept(visitor);
  right_->accept(visitor);
  visitor.visitAndExpr(*this);
}

ExpressionRef AndExpr::negate() {
  // The negation of a and b is the disjunction of their negations; this object and its operands
  // stay as they are.
  return ExpressionRef(new OrExpr(left_->negate(), right_->negate()));
}

std::int32_t AndExpr::evaluate(PublicState *state) {
  // On a symbolic state the left side has narrowed the zone by now and the right side narrows what
  // remains. Nothing is undone when either side answers 0, so a caller that still needs the
  // earlier zone must save it, as OrExpr does.
  if (left_->evaluate(state) == 0) {
    return 0;
  }
  return right_->evaluate(state) != 0 ? 1 : 0;
}

std::int32_t AndExpr::evaluateAll(PublicState *state) {
  // Both results are stored before they are combined, so the right side is evaluated even when the
  // left one fails.
  const bool left = left_->evaluateAll(state) != 0;
  const bool right = right_->evaluateAll(state) != 0;
  return left && right ? 1 : 0;
}

OrExpr::OrExpr(ExpressionRef left, ExpressionRef right)
    : Expression(left->trivial && right->trivial, left->trivial && right->convex),
      left_(std::move(left)), right_(std::move(right)) {
  reads = left_->reads;
  unite(reads, right_->reads);
}

void OrExpr::accept(ExpressionVisitor &visitor) {
  left_->accept(visitor);
  right_->accept(visitor);
  visitor.visitOrExpr(*this);
}

// Going through makeConjunction lets two negated sides that are both single ClockExprs merge into
// one, which then reaches the state in a single constrain call.
ExpressionRef OrExpr::negate() { return makeConjunction(left_->negate(), right_->negate()); }

std::int32_t OrExpr::evaluate(PublicState *state) {
  SymbolicState *symbolic = nullptr;
  // The trivial side goes first although it stands on the right: if it holds, the answer is 1 and
  // the clock side never gets to narrow the zone.
  if (!left_->trivial && right_->trivial) {
    if (right_->evaluate(state) != 0) {
      return 1;
    }
    return left_->evaluate(state) != 0 ? 1 : 0;
  }
  // The assignment inside the condition runs only when the left side is not trivial. Past this
  // block both sides are non-trivial and the symbolic pointer is not null.
  if (left_->trivial || (symbolic = state->asSymbolic()) == nullptr) {
    if (left_->evaluate(state) != 0) {
      return 1;
    }
    return right_->evaluate(state) != 0 ? 1 : 0;
  }
  dbm::fed_t &zone = symbolic->getZone();
  // A full copy, since evaluating a side narrows the state's zone in place.
  const dbm::fed_t original = zone;
  if (left_->evaluate(state) == 0) {
    // A failed left side may have cut the zone, so the right side has to start again from the
    // saved one.
    zone = original;
    return right_->evaluate(state) != 0 ? 1 : 0;
  }
  // Sets the left result aside before the zone is restored for the right side.
  dbm::fed_t narrowed = zone;
  zone = original;
  if (right_->evaluate(state) != 0) {
    // From x between 0 and 10, the formula x <= 3 or x >= 7 leaves two pieces, 0 to 3 and 7 to 10.
    zone.unionWith(narrowed);
  } else {
    // The right side failed and may have left a cut zone behind, so the left result is put back.
    zone = std::move(narrowed);
  }
  return 1;
}

std::int32_t OrExpr::evaluateAll(PublicState *state) {
  const bool left = left_->evaluateAll(state) != 0;
  const bool right = right_->evaluateAll(state) != 0;
  return left || right ? 1 : 0;
}

// --- SumExpr ------------------------------------------------------------------------------------

SumExpr::SumExpr() : Expression(true, true) {}

void SumExpr::accept(ExpressionVisitor &visitor) {
  for (const ExpressionRef &term : terms_) {
    term->accept(visitor);
  }
  visitor.visitSumExpr(*this);
}

ExpressionRef SumExpr::negate() { throw Bug("SumExpr cannot be negated."); }

// Adds in 64 bits and clamps once: the terms 2147483647, 5 and -10 give 2147483642, where clamping
// after each step would give 2147483637.
std::int32_t SumExpr::evaluate(PublicState *state) {
  std::int64_t sum = 0;
  for (const ExpressionRef &term : terms_) {
    // Each term is at most 2^31 in magnitude, so the running sum only leaves 64 bits after
    // 2^32 terms; saturating at the end equals saturating at each step while it stays in range.
    sum += term->evaluate(state);
  }
  return saturate(sum);
}

// The same sum, but each term is asked through evaluateAll, so nested conjunctions and
// disjunctions evaluate both their sides.
std::int32_t SumExpr::evaluateAll(PublicState *state) {
  std::int64_t sum = 0;
  for (const ExpressionRef &term : terms_) {
    sum += term->evaluateAll(state);
  }
  return saturate(sum);
}

void SumExpr::addTerm(ExpressionRef term) {
  // An empty sum is trivial, so the first term sets both flags. Once a non-trivial term is in,
  // every later term, even a trivial one, makes the sum non-convex, and neither flag comes back.
  if (trivial) {
    convex = term->convex;
    trivial = term->trivial;
  } else {
    convex = false;
    trivial = false;
  }
  // The sets are merged before the term is moved into the list.
  unite(reads, term->reads);
  unite(writes, term->writes);
  terms_.insert(terms_.begin(), std::move(term));
}

// --- ClockSupExpr, ClockInfExpr -----------------------------------------------------------------

ClockSupExpr::ClockSupExpr(ExpressionRef clock, std::set<std::int32_t> clocks)
    : Expression(false, true), clock_(std::move(clock)), clocks_(std::move(clocks)) {
  reads = clock_->reads;
}

void ClockSupExpr::accept(ExpressionVisitor &visitor) { visitor.visitClockSupExpr(*this); }

ExpressionRef ClockSupExpr::negate() { throw Bug("ClockSupExpr cannot be negated."); }

// The operand yields the clock number, not its value; the value comes from the state. A state with
// neither a symbolic nor a concrete view throws Bug.
std::int32_t ClockSupExpr::evaluate(PublicState *state) {
  const auto i = static_cast<std::uint32_t>(clock_->evaluate(state));
  if (SymbolicState *symbolic = state->asSymbolic()) {
    return symbolic->getZone().supremumRaw(i);
  }
  if (state->asConcrete() != nullptr) {
    double value = 0.0;
    state->getClockValue(i, value);
    // Rounding up keeps the answer an upper bound: 2.3 becomes 3, raw 7, while exactly 2 gives raw
    // 5.
    return weakRaw(std::ceil(value));
  }
  throw Bug("ClockIndexExp cannot be evaluated");
}

ClockInfExpr::ClockInfExpr(ExpressionRef clock, std::set<std::int32_t> clocks)
    : ClockSupExpr(std::move(clock), std::move(clocks)) {}

std::int32_t ClockInfExpr::evaluate(PublicState *state) {
  const auto i = static_cast<std::uint32_t>(clock_->evaluate(state));
  if (SymbolicState *symbolic = state->asSymbolic()) {
    // For x >= 3 the zone bounds -x by -3, raw -5. Clearing bit 0 gives -6, negating gives 6, and
    // adding the weak bit back gives 7, which is a weak 3.
    const std::int32_t r = symbolic->getZone().infimumRaw(i);
    // The smallest value is passed on as it is; negated, it would saturate to the largest and
    // reverse its meaning.
    if (r == INT32_MIN) {
      return INT32_MIN;
    }
    // (0, i) bounds -x_i; the infimum is the opposite value with the same strictness.
    return saturate(-std::int64_t{r & ~1} + (r & 1));
  }
  if (state->asConcrete() != nullptr) {
    double value = 0.0;
    state->getClockValue(i, value);
    // Rounding down keeps the answer a lower bound: 2.7 becomes 2, raw 5.
    return weakRaw(std::floor(value));
  }
  throw Bug("ClockIndexExp cannot be evaluated");
}

// --- DoubleClockExpr ----------------------------------------------------------------------------

DoubleClockExpr::DoubleClockExpr(ExpressionRef left, ExpressionRef right, ExpressionRef value,
                                 bool strict, bool negated)
    : Expression(false, true), left_(std::move(left)), right_(std::move(right)),
      value_(std::move(value)), strict_(strict), negated_(negated) {
  // Live-variable analysis reads these sets: the operands' reads must show.
  reads = left_->reads;
  unite(reads, right_->reads);
  unite(reads, value_->reads);
}

void DoubleClockExpr::accept(ExpressionVisitor &visitor) { visitor.visitDoubleClockExpr(*this); }

ExpressionRef DoubleClockExpr::negate() {
  // The negation of x - y <= 2.5 is y - x < -2.5. The value expression is shared and only the flag
  // records the sign, so negating twice gives back the original comparison.
  return ExpressionRef(new DoubleClockExpr(right_, left_, value_, !strict_, !negated_));
}

std::int32_t DoubleClockExpr::evaluate(PublicState *state) {
  const auto i = static_cast<std::uint32_t>(left_->evaluate(state));
  const auto j = static_cast<std::uint32_t>(right_->evaluate(state));
  // The bound is passed as an expression, not a number, so that the state evaluates it itself.
  return state->tightenDoubleBy(i, j, *value_, negated_, strict_) ? 1 : 0;
}

bool PublicState::tightenDoubleBy(std::uint32_t i, std::uint32_t j, Expression &bound, bool negated,
                                  bool strict) {
  // The returned integer is ignored: the double arrives in doubleResult and must be read before
  // another evaluation can overwrite it.
  bound.evaluate(this);
  return tightenDouble(i, j, negated ? -doubleResult : doubleResult, strict);
}

// --- LinearClockExpr ----------------------------------------------------------------------------

LinearClockExpr::LinearClockExpr(ExpressionRef difference, bool strict, bool negated)
    : Expression(false, true), difference_(std::move(difference)), strict_(strict),
      negated_(negated) {
  reads = difference_->reads;
}

// Visitors are sent straight to the term and are never shown this node.
void LinearClockExpr::accept(ExpressionVisitor &visitor) { difference_->accept(visitor); }

ExpressionRef LinearClockExpr::negate() {
  // not (d < 0) is -d <= 0, and not (d <= 0) is -d < 0.
  return ExpressionRef(new LinearClockExpr(difference_, !strict_, !negated_));
}

std::int32_t LinearClockExpr::evaluate(PublicState *state) {
  return state->compareLinear(*difference_, negated_, strict_) ? 1 : 0;
}

bool PublicState::compareLinear(Expression &difference, bool negated, bool strict) {
  difference.evaluate(this);
  // Only the sign of the term matters: for 2x - 5 < 0 at x = 2 the term is -1 and the test holds,
  // at x = 3 it is 1 and fails.
  return withinBound(negated ? -doubleResult : doubleResult, 0.0, strict);
}

// --- LinearValueExpr ----------------------------------------------------------------------------

LinearValueExpr::LinearValueExpr(ExpressionRef test, ExpressionRef difference, bool strict,
                                 bool negated)
    : Expression(false, true), test_(std::move(test)), difference_(std::move(difference)),
      strict_(strict), negated_(negated) {
  reads = test_->reads;
  unite(reads, difference_->reads);
}

void LinearValueExpr::accept(ExpressionVisitor &visitor) { test_->accept(visitor); }

ExpressionRef LinearValueExpr::negate() {
  // not (d < 0) is -d <= 0, and not (d <= 0) is -d < 0.
  return ExpressionRef(new LinearValueExpr(test_->negate(), difference_, !strict_, !negated_));
}

std::int32_t LinearValueExpr::evaluate(PublicState *state) {
  return state->compareValues(*test_, *difference_, negated_, strict_) ? 1 : 0;
}

// This version ignores the term and both flags and lets the test decide alone. For the two forms
// to agree, the negation has to change the test together with the flags.
bool PublicState::compareValues(Expression &test, Expression &, bool, bool) {
  return test.evaluate(this) != 0;
}

// --- DoubleFormula ----------------------------------------------------------------------------

DoubleFormula::DoubleFormula(ExpressionRef zonePart, ExpressionRef whole)
    : Expression(zonePart->trivial && whole->trivial, zonePart->convex && whole->convex),
      zonePart_(std::move(zonePart)), whole_(std::move(whole)) {
  reads = zonePart_->reads;
  unite(reads, whole_->reads);
}

// The whole formula is not shown to visitors; what it reads is visible only through the merged
// reads.
void DoubleFormula::accept(ExpressionVisitor &visitor) { zonePart_->accept(visitor); }

ExpressionRef DoubleFormula::negate() {
  // The zone part becomes the constant 1 rather than a negation, so negating twice restores the
  // whole formula's meaning but not the original zone part.
  return ExpressionRef(new DoubleFormula(ExpressionRef(new Constant(1)), whole_->negate()));
}

// A null state also selects the whole formula, and is tested first so that asConcrete is not
// called on it.
std::int32_t DoubleFormula::evaluate(PublicState *state) {
  // Code evaluates doubles only where there is a concrete view; elsewhere it skips them.
  return (state == nullptr || state->asConcrete() != nullptr ? whole_ : zonePart_)->evaluate(state);
}

// --- ClockValueTest -----------------------------------------------------------------------------

ClockValueTest::ClockValueTest(ExpressionRef test)
    : Expression(test->trivial, test->convex), test_(std::move(test)) {
  reads = test_->reads;
}

void ClockValueTest::accept(ExpressionVisitor &visitor) { test_->accept(visitor); }

ExpressionRef ClockValueTest::negate() {
  return ExpressionRef(new ClockValueTest(test_->negate()));
}

std::int32_t ClockValueTest::evaluate(PublicState *state) {
  ConcreteState *concrete = state != nullptr ? state->asConcrete() : nullptr;
  // Covers three cases with one call: no state, no concrete view, and a state that is its own
  // concrete view. Only a view over another concrete state goes on.
  if (concrete == nullptr || concrete == state) {
    return test_->evaluate(state);
  }
  double reference = 0.0;
  // The value read is not used. The call is made on the view, not on the concrete state, so that
  // the view notices that the answer depends on the current clock values.
  state->getClockValue(0, reference);
  return test_->evaluate(concrete);
}

// --- SimpleConstraintExpr -----------------------------------------------------------------------

SimpleConstraintExpr::SimpleConstraintExpr(dbm::diffconstraint_t constraint)
    : Expression(false, true), constraint_(constraint) {}

void SimpleConstraintExpr::accept(ExpressionVisitor &visitor) {
  visitor.visitSimpleConstraintExpr(*this);
}

ExpressionRef SimpleConstraintExpr::negate() {
  // One minus the raw value flips the weak bit and the sign together: x - y <= 5 is raw 11 and
  // becomes -10, y - x < -5; raw 10 becomes -9, y - x <= -5.
  return ExpressionRef(
      new SimpleConstraintExpr(constraint_.j, constraint_.i,
                               static_cast<dbm::rawbound_t>(1 - std::int64_t{constraint_.value})));
}

std::int32_t SimpleConstraintExpr::evaluate(PublicState *state) {
  return state->constrain(&constraint_, 1) ? 1 : 0;
}

// --- makeConjunction ----------------------------------------------------------------------------

ExpressionRef makeConjunction(const ExpressionRef &a, const ExpressionRef &b) {
  if (!a) {
    return b;
  }
  if (!b) {
    return a;
  }
  auto *left = dynamic_cast<ClockExpr *>(a.get());
  auto *right = dynamic_cast<ClockExpr *>(b.get());
  if (left != nullptr && right != nullptr) {
    // Appends to a copy, because the operand may be shared with other expressions that must not
    // gain constraints.
    auto *result = new ClockExpr(*left);
    // The counted reference takes ownership before append, so the copy is released if append
    // throws.
    ExpressionRef held(result);
    result->append(*right);
    return held;
  }
  return ExpressionRef(new AndExpr(a, b));
}
