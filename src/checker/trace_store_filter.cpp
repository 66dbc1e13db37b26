#include "checker/trace_store_filter.h"

#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

void TraceStoreFilter::setProperty(const char *key, const void *value) {
  if (key != verifier::TRACESTORE) {
    return;
  }
  auto *source = static_cast<TraceSource *>(const_cast<void *>(value));
  auto *store = dynamic_cast<TraceStore *>(source);
  if (source != nullptr && store == nullptr) {
    throw Bug("TraceStoreFilter: the trace source is no trace store");
  }
  store_ = TraceStoreRef(store);
}

bool TraceStoreFilter::put(Successor *item) {
  if (item == nullptr || !store_) {
    return next->put(item);
  }
  SymbolicState *state = item->state;
  const std::int32_t index = store_->add(item->transition, state->getTraceIndex());
  state->setTraceIndex(index);
  // An exception from behind leaves the entry: a stage may have stored the state already, and an
  // unused entry is harmless where a reused index would give a wrong trace.
  const bool kept = next->put(item);
  if (!kept) {
    store_->removeLast();
  }
  return kept;
}

std::unique_ptr<pipeline::Connectable> makeTraceStoreFilter(FilterConfiguration &, const char *) {
  return std::make_unique<TraceStoreFilter>();
}
