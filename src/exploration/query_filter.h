#pragma once
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/expression.h"

/// Passes on the states that satisfy the query expression of the run and gives the others back
/// to the pool. Without a query every state passes (the drivers always set one).
class QueryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:EXPRESSION": the query (an `Expression`, or null to drop it), retained; other keys
  /// are ignored.
  void setProperty(const char *key, const void *value) override;
  /// True query: the next stage's answer. False query: the state goes back to the pool and the
  /// answer is false. An evaluation error gives the state back before it propagates. A null item
  /// is passed on as it is.
  bool put(Successor *item) override;

private:
  ExpressionRef query_;
};
