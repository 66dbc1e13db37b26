#pragma once
// The delay stages of the liveness search: a state is let pass time only as far as the searched
// predicate p keeps holding, so that every moment of a witness run satisfies p. Both refuse an
// item whose state violates p or the invariants of its locations, and give that state back to
// its pool (whoever put the item does not).

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/expression.h"

/// Delay for a predicate whose satisfying valuations are one convex set per discrete state: the
/// state is constrained to p, delayed, and constrained to p again, which keeps exactly the
/// valuations that reached p's set without leaving it.
class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:EXPRESSION" (`Expression*`, retained; null drops it). Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Refuses when p or the invariants fail; else the next stage's answer. Time does not pass in
  /// urgent or committed states. `Bug` without a predicate.
  bool put(Successor *item) override;

private:
  ExpressionRef predicate_;
};

/// Delay for any predicate: within each delayed zone it keeps the valuations that satisfy p and
/// cannot be reached by delay from a valuation of that zone that violates p.
class RestrictedDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:EXPRESSION" (`Expression*`): keeps p and its negation (null drops both). Other
  /// keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// As the convex stage, but zone by zone; refuses when no valuation is left. `Bug` without a
  /// predicate.
  bool put(Successor *item) override;

private:
  ExpressionRef predicate_;
  ExpressionRef negation_;
};
