#pragma once
#include "exploration/connectable_collection.h"
#include "exploration/pipeline.h"

namespace pipeline {

/// A stage made of member stages that it owns and presents as one. A concrete compound creates
/// its members in its constructor and adds them to `members`; it overrides `prepare` to chain
/// them, connect the last one to its own `next` and then prepare them (so `connect` of a
/// compound must come before its `prepare`); its `put` hands the item to the head of the chain.
/// Settings reach every member, whether or not the compound acts on them itself.
template <typename A, typename B> class CompoundFilter : public AbstractFilter<A, B> {
public:
  void prepare() override { members.prepare(); }
  void finish() override { members.finish(); }
  void setProperty(const char *key, const void *value) override { members.setProperty(key, value); }

protected:
  /// Owns every member stage.
  ConnectableCollection members;
};

} // namespace pipeline
