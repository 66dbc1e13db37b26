#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/object.h"
#include "model/expression_visitor.h"
#include "model/public_state.h"

class Expression;
class Variable;

namespace VEXA {
struct template_t;
}

/// Counted handle to a runtime expression.
using ExpressionRef = base::ObjectRef<Expression>;

/// A runtime expression: a guard, invariant, update, synchronisation, property predicate or
/// observer, evaluated against a state through PublicState. Shared through counted references and
/// immutable once built (two documented exceptions: the pending instance of ForeachExpr and the
/// classes the compiler assembles step by step).
///
/// `evaluate` results: an integer or boolean expression returns its value (booleans as 0 or 1); a
/// double-valued one leaves its value in the state's `doubleResult` and returns an int that callers
/// ignore; a clock constraint narrows the state and answers whether it is still non-empty. The
/// state may be null only for expressions that never read it (compile-time evaluation).
class Expression : public base::Object {
public:
  virtual void accept(ExpressionVisitor &visitor) = 0;
  /// The negation, new or shared; never null. The caller owns the returned reference.
  virtual ExpressionRef negate() = 0;
  virtual std::int32_t evaluate(PublicState *state) = 0;
  /// The value `evaluate` gives on a concrete state, with every operand evaluated, those that
  /// cannot change it too (the right operand of a false conjunction, the instances after a true
  /// one of an exists): a view that notes when clock comparisons change then meets every
  /// comparison of the formula, whatever the order of its operands. For formulas without
  /// effects. Default: `evaluate`.
  virtual std::int32_t evaluateAll(PublicState *state) { return evaluate(state); }
  virtual bool isConstant() const { return false; }
  virtual bool isForeach() const { return false; }

  // Answered only by ForeachExpr; every other class throws Bug.
  virtual void setVal(std::int32_t instance);
  virtual Variable *getVariable() const;
  virtual std::int32_t getTemplate() const;
  virtual std::string getText() const;

  /// Evaluation only computes a value and never narrows the clock part of the state. Only
  /// trivial operands may be negated by wrapping or combined by comma and product.
  bool trivial;
  /// The satisfying clock valuations form one convex set per discrete state.
  bool convex;
  /// The source reads a clock (set by the compiler on double guards that read clocks).
  bool usesClocks;
  /// The value depends on dynamically created processes (set by the compiler).
  bool dynamic = false;
  /// The value may change while time passes without any transition: a sum over dynamic
  /// processes, or a clock formula observed as a number. Set by the compilers (never by a
  /// constructor); the trajectory recorders look inside a delay only for such expressions.
  bool changesWithTime = false;
  /// A formula a run watches (goal, stop condition, filter, MITL atom) with a part that reads
  /// clocks along a curve: no crossing time can be worked out for it, so the delay step looks at
  /// it in fixed time steps. Set by the compilers.
  bool sampledInDelays = false;
  /// Numbers of the variables the expression reads and assigns; callers only read them.
  std::set<std::int32_t> reads;
  std::set<std::int32_t> writes;

protected:
  Expression(bool trivial, bool convex, bool usesClocks = false)
      : trivial(trivial), convex(convex), usesClocks(usesClocks) {}
};

/// Base of the value expressions: trivial and convex; negated by wrapping in a NotExpression.
class TrivialExpression : public Expression {
public:
  ExpressionRef negate() override;

protected:
  TrivialExpression() : Expression(true, true, false) {}
};

/// An integer constant; the bytecode program hands out one object per distinct value.
class Constant : public TrivialExpression {
public:
  explicit Constant(std::int32_t value) : value_(value) {}
  void accept(ExpressionVisitor &visitor) override;
  std::int32_t evaluate(PublicState *state) override;
  bool isConstant() const override { return true; }
  std::int32_t getValue() const { return value_; }

private:
  std::int32_t value_;
};

/// A double constant: evaluation leaves the value in the state's `doubleResult` and returns 0.
class DoubleConstant : public TrivialExpression {
public:
  explicit DoubleConstant(double value) : value_(value) {}
  void accept(ExpressionVisitor &visitor) override;
  std::int32_t evaluate(PublicState *state) override;
  bool isConstant() const override { return true; }
  double getValue() const { return value_; }

private:
  double value_;
};

/// Logical negation of a trivial operand: 1 when it evaluates to 0, else 0. Negating it again
/// gives back the operand itself. Throws Bug when the operand is not trivial.
class NotExpression : public TrivialExpression {
public:
  explicit NotExpression(ExpressionRef operand);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getOperand() const { return operand_; }

private:
  ExpressionRef operand_;
};

/// Evaluates `first` for its effect, then answers the value of `second`. Both must be trivial.
class CommaExpression : public TrivialExpression {
public:
  CommaExpression(ExpressionRef first, ExpressionRef second);
  void accept(ExpressionVisitor &visitor) override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getFirst() const { return first_; }
  const ExpressionRef &getSecond() const { return second_; }

private:
  ExpressionRef first_;
  ExpressionRef second_;
};

/// factor * term, factor evaluated first (int32 wrap-around). Both must be trivial.
class Product : public TrivialExpression {
public:
  Product(ExpressionRef factor, ExpressionRef term);
  void accept(ExpressionVisitor &visitor) override;
  std::int32_t evaluate(PublicState *state) override;
  const ExpressionRef &getFactor() const { return factor_; }
  const ExpressionRef &getTerm() const { return term_; }

private:
  ExpressionRef factor_;
  ExpressionRef term_;
};

/// A query expression quantified over the instances of one dynamic template. The caller picks an
/// instance with `setVal`, then evaluates once: the iterator variable takes the instance, the body
/// runs and leaves its value in the state, and the expression returns to no pending instance.
/// Keeps per-evaluation state: not for two evaluations at once.
class ForeachExpr : public Expression {
public:
  /// `variable` belongs to the system and must outlive the expression.
  ForeachExpr(std::string text, Variable *variable, std::int32_t templateNumber,
              ExpressionRef body);
  void accept(ExpressionVisitor &visitor) override;
  ExpressionRef negate() override;
  /// Throws Bug when no instance is pending.
  std::int32_t evaluate(PublicState *state) override;
  bool isForeach() const override { return true; }
  void setVal(std::int32_t instance) override { instance_ = instance; }
  Variable *getVariable() const override { return variable_; }
  std::int32_t getTemplate() const override { return template_; }
  std::string getText() const override { return text_; }
  /// Always throws Bug: the reads of a foreach depend on the instance.
  const std::set<std::int32_t> &getReads() const;
  const ExpressionRef &getBody() const { return body_; }

private:
  std::string text_;
  std::int32_t instance_ = -1;
  Variable *variable_;
  std::int32_t template_;
  ExpressionRef body_;
};

/// The sum of a summand over the live instances of a dynamic template (statistical checking
/// only: dynamic processes live in concrete states). The result is a double in the state's
/// `doubleResult`; `evaluate` also returns it truncated to int.
class DynamicSumExpression : public Expression {
public:
  /// `dynamicTemplate` (the model's record, read at every evaluation) and `variable` must outlive
  /// the expression.
  DynamicSumExpression(const VEXA::template_t *dynamicTemplate, ExpressionRef body,
                       Variable *variable);
  void accept(ExpressionVisitor &visitor) override;
  /// Always throws Bug: a dynamic sum has no negation.
  ExpressionRef negate() override;
  /// Sums over the live instances of the template in the concrete view of the state. A state
  /// without a concrete view throws CannotEvaluateExpression.
  std::int32_t evaluate(PublicState *state) override;
  /// The summation itself over the given instance ids, in order: for each, the iterator takes the
  /// id, `doubleResult` is cleared, the body runs between the state's sub-evaluation hooks and
  /// its `doubleResult` is added. Leaves the sum in `doubleResult` (0.0 for no instance) and
  /// returns it as doubleToInt32 converts it.
  std::int32_t sumOver(PublicState *state, const std::vector<std::int32_t> &instances);

  const VEXA::template_t *getDynamicTemplate() const { return template_; }
  const ExpressionRef &getBody() const { return body_; }
  Variable *getIterator() const { return variable_; }

private:
  const VEXA::template_t *template_;
  ExpressionRef body_;
  Variable *variable_;
};
