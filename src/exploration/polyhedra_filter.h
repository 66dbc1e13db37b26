#pragma once
#include <memory>

#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "exploration/trace_source.h"
#include "model/expression.h"

class FilterConfiguration;
class System;

/// Re-checks each goal of a zone-based reachability search with convex polyhedra, which stay
/// exact where stopped clocks make zones over-approximate: the goal's trace is replayed from the
/// initial state, and the goal goes on to the next stage only when some state along the replay
/// satisfies the query. Every goal that arrives sets the run's flag "verifier:DBM_OK_POL_NOK",
/// whatever the replay decides.
class PolyhedraFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:TRACESTORE": the trace store (retained; null keeps none); "verifier:EXPRESSION":
  /// the query (retained); "verifier:SYSTEM": the System (not retained); "verifier:DBM_OK_POL_NOK":
  /// the caller's flag. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// Replays the goal's trace on a polyhedral state: after the initial state and after every
  /// step (guards, moves, updates, time step unless urgent, invariants) the query is tested on a
  /// copy, so the test never narrows the replayed state. The first state where it holds confirms
  /// the goal: the answer is the next stage's. A guard or invariant the polyhedron cannot meet,
  /// or the end of the trace, refutes it: the state goes back to the pool and the answer is
  /// false. A goal that arrives while the trace store, the query, the system or the flag is
  /// missing raises Bug; an exception of the replay (an undefined initial state, an evaluation
  /// error) propagates. Either way the state goes back to the pool first. A null item is passed
  /// on as it is.
  bool put(Successor *item) override;

private:
  bool replay(const SymbolicState &goal);

  TraceSourceRef traces_;
  ExpressionRef query_;
  System *system_ = nullptr;
  bool *result_ = nullptr;
};

/// The registry's factory of "polyhedra-filter": a new stage with no settings, owned by the caller.
std::unique_ptr<pipeline::Connectable> createPolyhedraFilter(FilterConfiguration &configuration,
                                                             const char *name);
