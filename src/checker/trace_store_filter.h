#pragma once
// The stage that records, for every successor that the stages behind it keep, how it was
// reached. The reachability and liveness chains place it in front of the stages that store
// states.

#include <memory>

#include "checker/trace_store.h"
#include "exploration/filter_configuration.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"

/// Adds an entry {transition, state's trace index} to the run's trace store for each successor
/// and gives the state the new index; takes the entry back when the next stage refuses the
/// successor. Without a store it passes successors on untouched.
class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
  /// "verifier:TRACESTORE" (a `TraceSource` that is a `TraceStore`, or null): replaces the store,
  /// retaining the new one; Bug for a source that is no `TraceStore`. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// The next stage's answer. Relies on no other entry being added while the next stage runs,
  /// which holds because the stages behind it only read the store. A null item is passed on.
  bool put(Successor *item) override;

  TraceStore *getStore() const { return store_.get(); }

private:
  TraceStoreRef store_;
};

/// The registry's default factory of "tracestore-filter": a stage with no store.
std::unique_ptr<pipeline::Connectable> makeTraceStoreFilter(FilterConfiguration &configuration,
                                                            const char *name);
