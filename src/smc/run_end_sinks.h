#pragma once
// The small stages that end a simulated step in the simulate and MITL checkers, and the text of
// a run in which time stops advancing.

#include <string>

#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/expression.h"

namespace smcrun {

/// Ends a step by testing the run's predicate ("verifier:EXPRESSION"): when it holds, the
/// checker's decided and satisfied flags are set and the answer is true.
class PredicateSink : public pipeline::Sink<ConcreteState> {
public:
  void setProperty(const char *key, const void *value) override {
    if (key == verifier::EXPRESSION) {
      predicate_ = verifier::objectValue<Expression>(value);
    }
  }
  bool put(ConcreteState *state) override {
    if (!predicate_ || predicate_->evaluate(state) == 0) {
      return false;
    }
    *decided = true;
    *satisfied = true;
    return true;
  }

  bool *decided = nullptr;
  bool *satisfied = nullptr;

private:
  ExpressionRef predicate_;
};

/// Ends a step without looking at it.
class IgnoringSink : public pipeline::Sink<ConcreteState> {
public:
  bool put(ConcreteState *) override { return true; }
};

/// Steps after which a run whose time does not advance counts as Zeno.
inline constexpr int kZenoSteps = 100000;

/// Replaces the feedback text (when there is one) with the message of a Zeno run.
inline void reportZeno(std::string *feedback) {
  if (feedback != nullptr) {
    *feedback = "Run exceeds " + std::to_string(kZenoSteps) + " steps: probably Zeno behavior.\n";
  }
}

} // namespace smcrun
