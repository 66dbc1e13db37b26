/*
 * Implements the basic expression nodes: constants, negation, comma, product, and the forms that
 * range over dynamic instances. Composite nodes check their operands when built and merge the
 * operands' read and write sets, so callers can query dependencies without walking the tree.
 * Evaluation passes integers back as return values and doubles through the state's `doubleResult`,
 * which later evaluations may overwrite.
 */
#include "model/expression.h"

#include "model/conversion.h"
#include "model/exceptions.h"
#include "model/variable.h"

namespace {

constexpr const char *kNotForeach = "Should not be called on normal expressions";

// Checks for null before reading the flag, so a missing operand also ends in a Bug; the
// constructors rely on this before they dereference their operands.
void requireTrivial(const ExpressionRef &operand, const char *message) {
  if (!operand || !operand->trivial) {
    throw Bug(message);
  }
}

void unite(std::set<std::int32_t> &into, const std::set<std::int32_t> &from) {
  into.insert(from.begin(), from.end());
}

} // namespace

void Expression::setVal(std::int32_t) { throw Bug(kNotForeach); }

Variable *Expression::getVariable() const { throw Bug(kNotForeach); }

std::int32_t Expression::getTemplate() const { throw Bug(kNotForeach); }

std::string Expression::getText() const { throw Bug(kNotForeach); }

// The wrapper holds a counted handle to this object, so the operand lives at least as long as its
// negation.
ExpressionRef TrivialExpression::negate() { return ExpressionRef(new NotExpression(this)); }

void Constant::accept(ExpressionVisitor &visitor) { visitor.visitConstant(*this); }

std::int32_t Constant::evaluate(PublicState *) { return value_; }

void DoubleConstant::accept(ExpressionVisitor &) {}

std::int32_t DoubleConstant::evaluate(PublicState *state) {
  // A null state is accepted because constants may be evaluated at compile time; the value is then
  // simply not delivered.
  if (state != nullptr) {
    state->doubleResult = value_;
  }
  return 0;
}

NotExpression::NotExpression(ExpressionRef operand) : operand_(std::move(operand)) {
  requireTrivial(operand_, "NotExpression used with non-trivial expression.");
  reads = operand_->reads;
  writes = operand_->writes;
}

// Operands are visited before the node itself, here and in the other composites, so a visitor has
// met the parts when it reaches the whole.
void NotExpression::accept(ExpressionVisitor &visitor) {
  operand_->accept(visitor);
  visitor.visitNotExpression(*this);
}

// Returning the operand avoids stacking wrappers but does not normalise the number: for an operand
// worth 5, this node gives 0 and its negation gives 5, not 1.
ExpressionRef NotExpression::negate() { return operand_; }

std::int32_t NotExpression::evaluate(PublicState *state) {
  return operand_->evaluate(state) == 0 ? 1 : 0;
}

CommaExpression::CommaExpression(ExpressionRef first, ExpressionRef second)
    : first_(std::move(first)), second_(std::move(second)) {
  requireTrivial(first_, "CommaExpression used with non-trivial expressions.");
  requireTrivial(second_, "CommaExpression used with non-trivial expressions.");
  reads = first_->reads;
  unite(reads, second_->reads);
  writes = first_->writes;
  unite(writes, second_->writes);
}

void CommaExpression::accept(ExpressionVisitor &visitor) {
  first_->accept(visitor);
  second_->accept(visitor);
  visitor.visitCommaExpression(*this);
}

std::int32_t CommaExpression::evaluate(PublicState *state) {
  // The first result is dropped, but whatever it changed in the state is visible to the second
  // operand.
  first_->evaluate(state);
  return second_->evaluate(state);
}

Product::Product(ExpressionRef factor, ExpressionRef term)
    : factor_(std::move(factor)), term_(std::move(term)) {
  requireTrivial(factor_, "Product used with non-trivial expressions.");
  requireTrivial(term_, "Product used with non-trivial expressions.");
  reads = factor_->reads;
  unite(reads, term_->reads);
  writes = factor_->writes;
  unite(writes, term_->writes);
}

void Product::accept(ExpressionVisitor &visitor) {
  factor_->accept(visitor);
  term_->accept(visitor);
  visitor.visitProduct(*this);
}

std::int32_t Product::evaluate(PublicState *state) {
  // Separate statements fix the order, which the operands of `*` would leave unspecified; it
  // matters when a factor has effects. With both values 65536 the product wraps to 0.
  const std::int32_t factor = factor_->evaluate(state);
  const std::int32_t term = term_->evaluate(state);
  // Wrap around like the 32-bit machine words the values model, without signed overflow.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(factor) *
                                   static_cast<std::uint32_t>(term));
}

ForeachExpr::ForeachExpr(std::string text, Variable *variable, std::int32_t templateNumber,
                         ExpressionRef body)
    : Expression(false, false, false), text_(std::move(text)), variable_(variable),
      template_(templateNumber), body_(std::move(body)) {}

void ForeachExpr::accept(ExpressionVisitor &) {}

// The same object comes back unchanged, so a caller must not take the result for a logical
// opposite.
ExpressionRef ForeachExpr::negate() { return ExpressionRef(this); }

std::int32_t ForeachExpr::evaluate(PublicState *state) {
  // A negative instance means none is pending, so ids passed to `setVal` must be 0 or more.
  if (instance_ < 0) {
    throw Bug("Evaluate called before setVal");
  }
  variable_->setValue(state, instance_);
  body_->evaluate(state);
  // Clearing the instance makes each `setVal` good for one completed evaluation. The returned 1
  // says nothing about the body, whose value stays in the state.
  instance_ = -1;
  return 1;
}

const std::set<std::int32_t> &ForeachExpr::getReads() const {
  throw Bug("getReads should not be called on ForeachExpressions");
}

DynamicSumExpression::DynamicSumExpression(const VEXA::template_t *dynamicTemplate,
                                           ExpressionRef body, Variable *variable)
    : Expression(false, false, false), template_(dynamicTemplate), body_(std::move(body)),
      variable_(variable) {
  dynamic = true;
}

void DynamicSumExpression::accept(ExpressionVisitor &) {}

ExpressionRef DynamicSumExpression::negate() {
  throw Bug("Cannot negate a dynamic sum expression");
}

// The state must not be null, even for an empty list, because the sum is written to it at the end.
std::int32_t DynamicSumExpression::sumOver(PublicState *state,
                                           const std::vector<std::int32_t> &instances) {
  double sum = 0.0;
  for (const std::int32_t id : instances) {
    variable_->setValue(state, id);
    // Clearing first keeps the previous instance's value from being added again when a body leaves
    // `doubleResult` alone.
    state->doubleResult = 0.0;
    state->beginSubEvaluation();
    body_->evaluate(state);
    state->endSubEvaluation();
    sum += state->doubleResult;
  }
  // Stored only after the loop, since each body uses the same field. Bodies giving 1.5 and 2.25
  // leave 3.75 here, and the converted integer is returned; callers needing the fraction must read
  // `doubleResult`.
  state->doubleResult = sum;
  return doubleToInt32(sum);
}
