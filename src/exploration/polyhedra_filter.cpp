/*
 * Confirms or rejects a goal by walking its recorded trace over a polyhedral state. `setProperty`
 * has to deliver all four settings before a goal arrives; `put` then asks `replay` for the verdict
 * and either passes the item on or recycles its state. `replay` carries one state forward and
 * lends `satisfies` a second one as scratch.
 */
#include "exploration/polyhedra_filter.h"

#include "exploration/filter_configuration.h"
#include "exploration/property_keys.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/polyhedra_state.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

/// Time passes unless a process stands in an urgent or committed location or an urgent
/// synchronisation can fire.
void timeStep(PolyhedraState &state) {
  if (!state.isUrgentOrCommitted(-1) && !state.hasUrgentSynchronisation(-1, nullptr)) {
    state.delay();
  }
}

/// Whether the query holds in `state`. A clock constraint narrows the state it is evaluated on,
/// so the test runs on `probe`, a copy; the replay goes on from the whole of `state`.
bool satisfies(Expression &query, const PolyhedraState &state, PolyhedraState &probe) {
  // One probe serves the whole replay, so locations, variables, doubles and polyhedron are all
  // overwritten here; otherwise what an earlier query narrowed would leak into this test.
  probe.copyLocationsAndVariables(state);
  probe.getDoubleArray().assign(state.getDoubleArray());
  probe.getPolyhedron().copyFrom(state.getPolyhedron());
  return query.evaluate(&probe) != 0;
}

} // namespace

void PolyhedraFilter::setProperty(const char *key, const void *value) {
  if (key == verifier::TRACESTORE) {
    traces_ = verifier::objectValue<TraceSource>(value);
  } else if (key == verifier::EXPRESSION) {
    query_ = verifier::objectValue<Expression>(value);
  } else if (key == verifier::SYSTEM) {
    system_ = verifier::objectValue<System>(value);
  } else if (key == verifier::DBM_OK_POL_NOK) {
    result_ = verifier::writableFlag(value);
  }
}

bool PolyhedraFilter::put(Successor *item) {
  if (item == nullptr) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  if (!traces_ || !query_ || system_ == nullptr || result_ == nullptr) {
    state->recycle();
    throw Bug("The polyhedra stage received a goal without its trace store, query, system or "
              "result flag");
  }
  *result_ = true;
  bool confirmed = false;
  try {
    confirmed = replay(*state);
  } catch (...) {
    state->recycle();
    throw;
  }
  if (!confirmed) {
    state->recycle();
    return false;
  }
  // Kept outside the try block: once the item is handed on, this stage no longer recycles its
  // state, even if the call throws.
  return next->put(item);
}

bool PolyhedraFilter::replay(const SymbolicState &goal) {
  TraceRef trace = traces_->getTrace(goal.getTraceIndex());
  if (!trace) {
    throw Bug("The trace store gave no trace");
  }
  std::unique_ptr<PolyhedraState> state = system_->getInitialPolyhedraState();
  PolyhedraState probe(*system_);
  timeStep(*state);
  // The delay comes first, so that the invariants bound the time that has just passed.
  if (!system_->checkInvariants(state.get(), nullptr)) {
    return false;
  }
  bool holds = satisfies(*query_, *state, probe);
  trace->rewind();
  for (;;) {
    if (holds) {
      return true;
    }
    if (trace->atEnd()) {
      return false;
    }
    Edge *const *edges = trace->current().edges();
    if (edges == nullptr) {
      throw Bug("The trace holds a null transition");
    }
    // All guards are applied before any process moves or any update runs, so each edge is judged
    // in the source locations.
    for (Edge *const *e = edges; *e != nullptr; ++e) {
      if (!(*e)->applyGuard(state.get())) {
        return false;
      }
    }
    for (Edge *const *e = edges; *e != nullptr; ++e) {
      state->setLocation(static_cast<std::uint32_t>((*e)->getProcess()->getIndex()),
                         (*e)->getTarget());
    }
    system_->applyUpdates(state.get(), edges);
    timeStep(*state);
    if (!system_->checkInvariants(state.get(), nullptr)) {
      return false;
    }
    // The result is read at the top of the next round, ahead of the end test. A trace of 2
    // transitions thus gets 3 tests, and a query that first holds after the last one still
    // confirms the goal.
    holds = satisfies(*query_, *state, probe);
    trace->next();
  }
}

std::unique_ptr<pipeline::Connectable> createPolyhedraFilter(FilterConfiguration &, const char *) {
  return std::make_unique<PolyhedraFilter>();
}
