#pragma once
// Clock-constraint expressions: guards, invariants and property predicates that mention clocks.
// Evaluating one narrows the clock part of the state to the valuations that satisfy it and
// answers whether any valuation is left (1) or not (0). They talk to the state only through
// PublicState, so the same objects work on symbolic, concrete and polyhedral states. Also here:
// the supremum and infimum of a clock, sums of expressions and `makeConjunction`.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "dbm/bound.h"
#include "model/expression.h"

/// One compiled clock constraint x_i - x_j < c (strict) or x_i - x_j <= c, held by value.
/// `left` and `right` evaluate to clock numbers (0 is the reference clock), `bound` to c.
/// The clock sets and the bound range come from the compiler's value-range analysis and are
/// read by the extrapolation bounds.
struct Constraint {
  ExpressionRef left;
  ExpressionRef right;
  ExpressionRef bound;
  bool strict = false;
  std::set<std::int32_t> leftClocks;
  std::set<std::int32_t> rightClocks;
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  std::set<std::int32_t> reads;

  /// x_j - x_i < -c for x_i - x_j <= c (and <= -c for <): sides and clock sets swap, the bound
  /// is wrapped in a product by -1, strictness flips, the range is mirrored; reads stay.
  Constraint negated() const;
  /// The difference constraint on the state: i, j and c evaluated in that order, c encoded as a
  /// raw bound. A bound too large for the encoding saturates (no constraint above, an empty
  /// zone below) instead of wrapping around.
  dbm::diffconstraint_t evaluate(PublicState *state) const;
};

/// A conjunction of one or more constraints that reaches the state in one call of `constrain`.
/// When every operand of every constraint is a `Constant`, the first evaluation fills a cache
/// and later evaluations neither allocate nor evaluate anything; otherwise the operands are
/// evaluated on every call (into a stack buffer for up to 32 constraints).
class ClockExpr : public Expression {
public:
  explicit ClockExpr(Constraint constraint);
  /// A new expression with the same flags, reads, writes and constraints, not yet evaluated.
  ClockExpr(const ClockExpr &other);
  ClockExpr &operator=(const ClockExpr &) = delete;

  void accept(ExpressionVisitor &visitor) override;
  /// The left-nested disjunction of the negated constraints: ((!c1 || !c2) || !c3) ...,
  /// each operand a one-constraint ClockExpr; for more than 32 constraints a balanced one, so
  /// that its evaluation recurses only as deep as the logarithm of their number.
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;

  /// Appends the other's constraints after its own and adds its reads; drops the cache. Only
  /// while the compiler assembles the expression.
  void append(const ClockExpr &other);
  const std::vector<Constraint> &getConstraints() const { return constraints_; }

  enum class Mode { FirstEvaluation, Cached, PerEvaluation };
  Mode getMode() const { return mode_; }

private:
  std::int32_t evaluatePerCall(PublicState *state);

  std::vector<Constraint> constraints_;
  std::unique_ptr<dbm::diffconstraint_t[]> cache_;
  Mode mode_ = Mode::FirstEvaluation;
};

/// left && right; right is not evaluated when left answers 0. Negation: an OrExpr of the
/// negations.
class AndExpr : public Expression {
public:
  AndExpr(ExpressionRef left, ExpressionRef right);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  std::int32_t evaluateAll(PublicState *state) override;
  const ExpressionRef &getLeft() const { return left_; }
  const ExpressionRef &getRight() const { return right_; }

private:
  ExpressionRef left_;
  ExpressionRef right_;
};

/// left || right. A trivial operand is tried first and decides alone when true. On a symbolic
/// state with two clock operands the federation becomes the union of the two narrowed ones.
/// Negation: `makeConjunction` of the negations.
class OrExpr : public Expression {
public:
  OrExpr(ExpressionRef left, ExpressionRef right);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  std::int32_t evaluateAll(PublicState *state) override;
  const ExpressionRef &getLeft() const { return left_; }
  const ExpressionRef &getRight() const { return right_; }

private:
  ExpressionRef left_;
  ExpressionRef right_;
};

/// The sum of its terms' values, terms evaluated newest first. The sum saturates at the int32
/// limits instead of wrapping around. Cannot be negated (Bug).
class SumExpr : public Expression {
public:
  SumExpr();
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  std::int32_t evaluateAll(PublicState *state) override;
  /// Puts the term in front; the sum stays trivial (and takes the term's convexity) only while
  /// every term is trivial. Only while the compiler assembles the expression.
  void addTerm(ExpressionRef term);
  /// The terms in evaluation order (newest first).
  const std::vector<ExpressionRef> &getTerms() const { return terms_; }

private:
  std::vector<ExpressionRef> terms_;
};

/// The supremum of a clock as a raw bound: on a symbolic state the loosest bound of (i, 0) over
/// the zones (-2147483648 without zones), on a concrete state ceil(value) as a weak bound.
/// `clocks` is every clock number the operand can denote. Cannot be negated (Bug).
class ClockSupExpr : public Expression {
public:
  ClockSupExpr(ExpressionRef clock, std::set<std::int32_t> clocks);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getClock() const { return clock_; }
  const std::set<std::int32_t> &getClocks() const { return clocks_; }

protected:
  /// The clock number the operand denotes; the concrete value when the state has one.
  ExpressionRef clock_;
  std::set<std::int32_t> clocks_;
};

/// The infimum of a clock as a raw bound: on a symbolic state the loosest lower bound over the
/// zones, on a concrete state floor(value) as a weak bound. Visited as a ClockSupExpr.
class ClockInfExpr : public ClockSupExpr {
public:
  ClockInfExpr(ExpressionRef clock, std::set<std::int32_t> clocks);
  std::int32_t evaluate(PublicState *state) override;
};

/// x_i - x_j < v (or <= v) with a double bound v (negated when `negated`), through
/// `PublicState::tightenDouble`. Reads what its three operands read.
class DoubleClockExpr : public Expression {
public:
  DoubleClockExpr(ExpressionRef left, ExpressionRef right, ExpressionRef value, bool strict,
                  bool negated);
  void accept(ExpressionVisitor &visitor) override;
  /// Sides swapped, the same value, strict and negated flipped.
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getLeft() const { return left_; }
  const ExpressionRef &getRight() const { return right_; }
  const ExpressionRef &getValue() const { return value_; }
  bool isStrict() const { return strict_; }
  bool isNegated() const { return negated_; }

private:
  ExpressionRef left_;
  ExpressionRef right_;
  ExpressionRef value_;
  bool strict_;
  bool negated_;
};

/// d < 0 (or d <= 0) for a double term d that follows the clocks in a straight line (a sum of
/// clocks times values that time does not change), negated to -d when `negated`: a clock
/// compared with a fraction, or a sum or multiple of clocks compared with a number. Decided
/// through `PublicState::compareLinear`, so that a view that lets time pass sees when it changes.
/// Reads what its term reads.
class LinearClockExpr : public Expression {
public:
  LinearClockExpr(ExpressionRef difference, bool strict, bool negated);
  void accept(ExpressionVisitor &visitor) override;
  /// The same term, strict and negated flipped.
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getDifference() const { return difference_; }
  bool isStrict() const { return strict_; }
  bool isNegated() const { return negated_; }

private:
  ExpressionRef difference_;
  bool strict_;
  bool negated_;
};

/// A comparison of values that reads doubles and no clock (`test`, code), with the same
/// comparison as a term d < 0 (or d <= 0, negated to -d when `negated`) that follows the doubles
/// it reads in a straight line. Decided through `PublicState::compareValues`: exactly by `test`
/// wherever the doubles stand still, and along the line of d by a view in which they move with
/// the delay (the invariants after a move that writes doubles from clock values). Visitors see
/// `test`; reads are those of both.
class LinearValueExpr : public Expression {
public:
  LinearValueExpr(ExpressionRef test, ExpressionRef difference, bool strict, bool negated);
  void accept(ExpressionVisitor &visitor) override;
  /// The negated test, the same term, strict and negated flipped.
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getTest() const { return test_; }
  const ExpressionRef &getDifference() const { return difference_; }

private:
  ExpressionRef test_;
  ExpressionRef difference_;
  bool strict_;
  bool negated_;
};

/// A guard or an invariant that uses double values, which zones cannot hold, in two forms. On a
/// state without a concrete view (`asConcrete`: symbolic states and the recorders over them,
/// where code skips its double parts) it is `zonePart`, the part without doubles (its integer
/// data and clock bounds): a zone is narrowed by what it can hold and the rest is left to
/// whoever knows the doubles and the clock values. On a concrete state and the views over one
/// it is `whole`, the formula with every part. Its negation is `true` where the zone part
/// counts, so that a zone never loses valuations where the formula may fail, and the negation
/// of `whole` elsewhere. Visitors see the zone part; the reads are those of both.
class DoubleFormula : public Expression {
public:
  DoubleFormula(ExpressionRef zonePart, ExpressionRef whole);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getZonePart() const { return zonePart_; }
  const ExpressionRef &getWhole() const { return whole_; }

private:
  ExpressionRef zonePart_;
  ExpressionRef whole_;
};

/// A part of a guard that tests clock values in a way no window of delays follows (clocks
/// compared with doubles inside a disjunction or an inequality): where there is a concrete view
/// it is decided on the concrete state itself, at its clock values, and the reference clock is
/// read through the view, so that a view that lets time pass knows the answer holds at those
/// values alone; elsewhere it is its operand. Negated by wrapping the operand's negation.
class ClockValueTest : public Expression {
public:
  explicit ClockValueTest(ExpressionRef test);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;

private:
  ExpressionRef test_;
};

/// One fixed difference constraint (i, j, raw). Negation: (j, i, 1 - raw).
class SimpleConstraintExpr : public Expression {
public:
  explicit SimpleConstraintExpr(dbm::diffconstraint_t constraint);
  SimpleConstraintExpr(std::uint32_t i, std::uint32_t j, dbm::rawbound_t raw)
      : SimpleConstraintExpr(dbm::diffconstraint_t{i, j, raw}) {}
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const dbm::diffconstraint_t &getConstraint() const { return constraint_; }

private:
  dbm::diffconstraint_t constraint_;
};

/// The one way to conjoin two counted expressions. A null operand gives the other operand
/// itself (null when both are); two ClockExprs give a new ClockExpr with a's constraints then
/// b's, both operands unchanged; anything else gives a new AndExpr.
ExpressionRef makeConjunction(const ExpressionRef &a, const ExpressionRef &b);
