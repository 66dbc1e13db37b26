#pragma once
// The passed/waiting list of the reachability search: it remembers every symbolic state reached
// and hands out, one at a time, the states still to be explored. Every successor arrives through
// `put`; the part of it that no stored state covers is stored as waiting and passed on to the
// connected stage. The search takes the next waiting state with `get`, unpacks it through the
// reference it receives, and gives the reference back with `release`, which turns the state into
// a passed one or drops it. States are kept only as compact entries in the state store, never as
// state objects.

#include <cstdint>
#include <memory>
#include <vector>

#include "exploration/connectable_collection.h"
#include "exploration/cost_bound.h"
#include "exploration/css.h"
#include "exploration/pipeline.h"
#include "exploration/property_keys.h"
#include "exploration/state_order.h"
#include "exploration/statistics.h"
#include "exploration/successor.h"
#include "exploration/symbolic_state_reference.h"

class FilterConfiguration;
class SymbolicState;
class System;

/// What every passed/waiting list offers the search: a sink of successors whose new part goes on
/// to the connected stage, and a source of references to the waiting states. `size` is the
/// number of waiting states.
class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference *> {
public:
  /// The stage that receives the new part of every accepted successor; replaces any earlier one.
  void connect(pipeline::Sink<Successor> *sink) override;
  /// A new source of references to every stored state (passed and waiting), owned by the
  /// caller, so that a kept list can be checked again; null for a list that cannot enumerate.
  virtual std::unique_ptr<pipeline::Source<SymbolicStateReference *>> enumerate() = 0;
  /// Forgets every stored state.
  virtual void clear() = 0;
  /// Passed and waiting states together.
  virtual std::int32_t totalSize() const = 0;
  /// Hooks of the lists that over-approximate: store `state` exactly again, mark the stored
  /// entries of its discrete part exact (so that later successors of that part are stored
  /// exactly, the hull kept as it is), or forget them; and, while `storeExactly` is on, store
  /// every successor exactly, as the exact list does. The others do nothing.
  virtual void refine(SymbolicState *state) { (void)state; }
  virtual void markExact(SymbolicState *state) { (void)state; }
  virtual void forget(SymbolicState *state) { (void)state; }
  virtual void storeExactly(bool on) { (void)on; }
  /// Lists over exact zones: while `on`, coverage is that of zones alone, as without a measure:
  /// the measures of states are recorded (`CSS::ZonesOnly`) and decide nothing. Answers whether
  /// the list does this; the others go on comparing measures and answer false.
  virtual bool compareZonesOnly(bool on) {
    (void)on;
    return false;
  }
  /// Whether every waiting state that the list handed out since it was emptied came in the order
  /// in which it was stored, and none was passed over because a state of a worse measure
  /// replaced it while zones alone counted: then states come out by measure wherever each step
  /// raises the measure by one (a depth), as they would with measures compared.
  virtual bool keptArrivalOrder() const { return false; }

protected:
  /// Not owned; null until connected.
  pipeline::Sink<Successor> *next = nullptr;
};

/// A list that owns member stages (its search orders), so that every setting, `prepare` and
/// `finish` that reaches the list reaches them too.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
  void prepare() override { members.prepare(); }
  void finish() override { members.finish(); }
  void setProperty(const char *key, const void *value) override { members.setProperty(key, value); }

protected:
  pipeline::ConnectableCollection members;
};

/// The list of the DBM and compact representations, over the state store. Each stored zone is one
/// store entry coloured passed or waiting; the search order queues the waiting entries. A new
/// zone is stored unless a stored zone of the same discrete part includes it, and a stored zone
/// that the new one includes is removed (a removed waiting entry is skipped when the order hands
/// it out).
///
/// Settings (forwarded to the orders after they are handled):
/// - "verifier:COLOR_STATE_SET": the store (retained); two fresh colours of it;
/// - "verifier:STATE_ORDER": 0 breadth-first, 1 depth-first, 2 by priority; any other value
///   leaves no order. Either key empties the list first when it holds a store and an order;
/// - "verifier:MINCOST" and "verifier:PRUNING": the cost bound and the cost function; a state
///   whose cost reaches the bound is refused, a waiting state whose cost plus the function's
///   least step reaches it is not handed out, and 1000 `get` calls after a new bound the whole
///   store is pruned once;
/// - "verifier:SYSTEM" (not retained): where the pruning pass takes its scratch state;
/// - "verifier:STATISTICS": registers "Size" (id 1, all states) and "Load" (id 2, waiting).
///
/// One reference is handed out at a time: it must be released before the next `get`.
class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractStatisticsProvider,
                             public SymbolicStateReference {
public:
  /// The list's part of a stored zone, right behind its `CSS::Node` in one record from the
  /// store's allocator; orders hold pointers to it.
  struct key_t {
    std::int32_t traceIndex;
    std::int32_t retainFlag;
  };

  /// The cost bound that bounds nothing.
  static constexpr std::int32_t kNoCostBound = listrecords::kNoCostBound;
  /// `get` calls between a new cost bound and the pruning pass it causes.
  static constexpr std::int32_t kCountdownReload = 1000;

  /// Walks every record of the list's colours in table order. Each reference unpacks like the
  /// list's own; releasing it does nothing. The list and its store must outlive it, and the
  /// list's own records must stay while it walks. Other lists may store into the same store
  /// meanwhile (the expansion stage's inner list does): the walk takes a bucket's records at once
  /// and goes on by hash range, so a table that doubles under it loses and repeats nothing.
  class Enum : public pipeline::Source<SymbolicStateReference *>, public SymbolicStateReference {
  public:
    Enum(CSS *store, const CSS::ColorSet &colours);
    bool get(SymbolicStateReference *&reference) override;
    void getState(SymbolicState *target) override;
    void release(bool flag) override { (void)flag; }
    using SymbolicStateReference::release;

  private:
    CSS *store_;
    CSS::ColorSet colours_;
    /// The matching records of the bucket being walked, in chain order, and the next one.
    std::vector<CSS::Node *> bucket_;
    std::size_t position_ = 0;
    /// The first hash value of the buckets not yet taken; 2^32 once the table is done.
    std::uint64_t nextHash_ = 0;
    CSS::Node *current_ = nullptr;
  };

  CSSPassedWaitingList() = default;
  /// Forgets every stored state before the store reference and the orders go.
  ~CSSPassedWaitingList() override;

  void setProperty(const char *key, const void *value) override;

  /// Takes over the successor's state. Refuses it (state recycled, false) when its cost reaches
  /// the bound or stored zones cover all of it; otherwise stores and queues each new zone, passes
  /// the successor with only those zones on and answers true. `Bug` (state recycled) without a
  /// store or an order. A null item is ignored (true).
  bool put(Successor *item) override;
  /// The next waiting state, skipping (and freeing) queued records removed meanwhile; false
  /// when none is left. The reference is the list itself. Under a cost bound a state whose
  /// successors the bound would all refuse is released instead, as the search releases a state
  /// it expanded (discarded when its retain flag is 0), and the next one is taken.
  bool get(SymbolicStateReference *&reference) override;
  unsigned size() const override;

  /// Unpacks the current record: locations, variables, zone, retain flag and trace index.
  void getState(SymbolicState *target) override;
  /// `discard` true removes the current record from the store; false makes it passed and drops
  /// its meta variables.
  void release(bool discard) override;
  using SymbolicStateReference::release;

  std::unique_ptr<pipeline::Source<SymbolicStateReference *>> enumerate() override;
  /// Empties the order and removes every entry of the list's colours; the cost bound goes.
  void clear() override;
  std::int32_t totalSize() const override;
  bool compareZonesOnly(bool on) override;
  /// A breadth-first order, and no waiting entry displaced (`CSS::displacedBetter`).
  bool keptArrivalOrder() const override;

  /// 1: `totalSize`; 2: `size`; other ids: `Bug` "Unknown statistics ID".
  std::int32_t getStatistic(std::int32_t id) override;

  /// The store's view of the list (tests and diagnostics).
  CSS *store() const { return store_.get(); }
  std::uint32_t passedColor() const { return passedColor_; }
  std::uint32_t waitingColor() const { return waitingColor_; }

protected:
  /// Removes from `fed` every zone that stored entries of the list cover, and the stored entries
  /// that the new zones cover. True when nothing of `fed` is left. A list that compares zones
  /// otherwise overrides it.
  virtual bool eliminateCovered(const CSS::StateKey &key, dbm::fed_t *fed);
  const CSS::ColorSet &colours() const { return colours_; }
  /// The current search order (a member), null without one.
  StateOrder<key_t *> *order() const { return order_; }
  /// Whether the state's cost reaches the cost bound (never without a bound or a cost function).
  bool prunedByCost(const SymbolicState *state) const { return cost_.prunes(state); }

private:
  static CSS::Node *nodeOf(key_t *record) { return CSS::nodeOf(record); }
  static key_t *recordOf(CSS::Node *node) { return static_cast<key_t *>(CSS::keyOf(node)); }

  void takeStore(CSS *store);
  void takeOrder(std::int32_t kind);
  void prune();

  base::ObjectRef<CSS> store_;
  StateOrder<key_t *> *order_ = nullptr; ///< owned by `members`
  key_t *current_ = nullptr;             ///< handed out by `get`, not yet released
  CSS::ColorSet colours_;
  std::uint32_t passedColor_ = 0;
  std::uint32_t waitingColor_ = 0;
  System *system_ = nullptr;
  listrecords::CostBound cost_;
  std::int32_t pruneCountdown_ = -1;
  std::int32_t orderKind_ = -1; ///< the kind of `order_` ("verifier:STATE_ORDER")
  bool zonesOnly_ = false;      ///< see `compareZonesOnly`
  /// The store's `displacedBetter` when the list was last emptied.
  std::uint64_t displacedBefore_ = 0;
};

/// The registry factory of the list above; its caller sends "verifier:STATE_ORDER" next.
std::unique_ptr<pipeline::Connectable> createCSSPassedWaitingList(FilterConfiguration &,
                                                                  const char *name);
