#pragma once
// Small expressions for the tests of decorators, clock rates and stepping back: integer and clock
// assignments, clock constraints and sequences, acting on whatever state they are given.

#include <cstdint>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/public_state.h"
#include "model/variable.h"

namespace model_test {

/// variable := value of the source expression (plus a constant); returns the value.
class AssignInt : public TrivialExpression {
public:
  AssignInt(Variable *target, ExpressionRef source, std::int32_t plus = 0)
      : target_(target), source_(std::move(source)), plus_(plus) {}
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *state) override {
    const std::int32_t value = source_->evaluate(state) + plus_;
    target_->setValue(state, value);
    return value;
  }

private:
  Variable *target_;
  ExpressionRef source_;
  std::int32_t plus_;
};

/// clock := value (other < 0) or clock := other clock.
class AssignClock : public TrivialExpression {
public:
  AssignClock(std::uint32_t clock, std::int32_t value, std::int32_t other = -1)
      : clock_(clock), value_(value), other_(other) {}
  void accept(ExpressionVisitor &) override {}
  std::int32_t evaluate(PublicState *state) override {
    if (other_ >= 0) {
      state->copyClock(clock_, static_cast<std::uint32_t>(other_));
    } else {
      state->resetClock(clock_, value_);
    }
    return 1;
  }

private:
  std::uint32_t clock_;
  std::int32_t value_;
  std::int32_t other_;
};

/// A conjunction of clock constraints x_i - x_j (raw bound), applied in one call.
class ClockGuard : public Expression {
public:
  explicit ClockGuard(std::vector<dbm::diffconstraint_t> constraints)
      : Expression(false, true), constraints_(std::move(constraints)) {}
  void accept(ExpressionVisitor &) override {}
  ExpressionRef negate() override { throw Bug("ClockGuard cannot be negated."); }
  std::int32_t evaluate(PublicState *state) override {
    return state->constrain(constraints_.data(), static_cast<std::uint32_t>(constraints_.size()))
               ? 1
               : 0;
  }

private:
  std::vector<dbm::diffconstraint_t> constraints_;
};

/// Evaluates its parts in order; returns the last result.
class Sequence : public Expression {
public:
  explicit Sequence(std::vector<ExpressionRef> parts)
      : Expression(false, true), parts_(std::move(parts)) {}
  void accept(ExpressionVisitor &) override {}
  ExpressionRef negate() override { throw Bug("Sequence cannot be negated."); }
  std::int32_t evaluate(PublicState *state) override {
    std::int32_t result = 1;
    for (const ExpressionRef &part : parts_) {
      result = part->evaluate(state);
    }
    return result;
  }

private:
  std::vector<ExpressionRef> parts_;
};

} // namespace model_test
