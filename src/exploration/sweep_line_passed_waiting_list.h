#pragma once
// Sweep-line passed/waiting lists, for models that declare progress measures. States are stored
// like the other lists store them, in the shared state store, but grouped into layers by their
// progress value; the search explores the layers in the order of progress and deletes the stored
// states of a layer once it has moved past it. Only states that arrive in a layer behind the
// sweep line (reached by a step that goes back in progress) stay stored for good, so the store
// holds those persistent states and the states of the layers from the sweep line onwards.

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "exploration/list_records.h"
#include "exploration/passed_waiting_list.h"
#include "model/expression.h"

class FilterConfiguration;

/// One guarded progress measure: the measure's value where the guard holds, and the minus
/// infinity of the clock bounds (-1073741823) where it does not.
class ProgressExpression : public TrivialExpression {
public:
  ProgressExpression(ExpressionRef guard, ExpressionRef measure);

  /// The guard first, then the measure.
  void accept(ExpressionVisitor &visitor) override;
  std::int32_t evaluate(PublicState *state) override;

  const ExpressionRef &getGuard() const { return guard_; }
  const ExpressionRef &getMeasure() const { return measure_; }

private:
  ExpressionRef guard_; // declared first: the measure is dropped before it
  ExpressionRef measure_;
};

/// The sweep-line list over exact zones (the DBM and compact representations).
///
/// A progress value holds one entry per progress measure of the system; u >= v when every entry
/// of u is at least that of v (a partial order). The layers stay ordered by progress, the first
/// one holding the minimal value; the sweep line (the current layer) only moves forward, and
/// once it has passed the last layer `get` starts once more from the front, to explore what
/// steps back in progress left behind the line.
///
/// Settings (every key reaches the prototype order and each layer's order first):
/// - "verifier:SYSTEM": the progress measures, rebuilt from the system's (a guarded one becomes a
///   `ProgressExpression`); `prepare` (or `clear`) must follow before the next `put`;
/// - "verifier:COLOR_STATE_SET": the store (retained). A list that held another store first lets
///   go of everything it stored there and starts a new first layer in the new one;
/// - "verifier:STATE_ORDER": 0 breadth-first, 1 depth-first, 2 by priority (any other value: no
///   order); the prototype from which every new layer's order is cloned. A cloned priority
///   order gets the priority function and the random placement that reached the list since;
/// - "verifier:MINCOST" and "verifier:PRUNING": the cost bound and the cost function; a state
///   whose cost reaches the bound is refused, and a waiting state whose cost plus the function's
///   least step reaches it is not handed out;
/// - "verifier:STATISTICS": registers "Size" (id 1, stored) and "Load" (id 2, waiting).
///
/// Layer deletion recolours through the whole store, so each costs a walk over the table.
/// One reference is handed out at a time: it must be released before the next `get`.
class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractStatisticsProvider,
                                      public SymbolicStateReference {
public:
  /// The per-zone record: a store node followed by the trace index and the retain flag.
  using key_t = CSSPassedWaitingList::key_t;
  using Progress = std::vector<std::int32_t>;

  /// The minus infinity of a progress entry: a guard that does not hold.
  static constexpr std::int32_t kMinusInfinity = -1073741823;

  /// One progress layer: its entries are of its two colours, its waiting ones in its order.
  struct Layer {
    Progress progress;
    std::unique_ptr<StateOrder<key_t *>> order; ///< null when the list has no prototype order
    std::uint32_t persistentColor = 0;
    std::uint32_t transientColor = 0;
    CSS::ColorSet colours;   ///< both of them
    CSS::ColorSet transient; ///< the transient colour alone
  };

  /// No layers, no order, no store, no measures: `prepare` makes the first layer.
  CSSSweepLinePassedWaitingList() = default;
  /// Lets go of every stored entry before the store reference goes.
  ~CSSSweepLinePassedWaitingList() override;

  void setProperty(const char *key, const void *value) override;
  /// `clear`, then `prepare` of every layer's order.
  void prepare() override;
  /// `clear`, then `finish` of every layer's order.
  void finish() override;

  /// Takes over the successor's state. Refuses it (state recycled, false) when its cost reaches
  /// the bound or entries of its layer cover all of it (entries it dominates go, and dominating
  /// a persistent entry makes it persistent); otherwise stores and queues each remaining zone in
  /// the layer of its progress value, persistent when that layer lies behind the sweep line, and
  /// passes the successor on (true). An empty state is refused; `Bug` (state recycled) without a
  /// store, an order or `prepare` after the last system. A null item is ignored (true).
  bool put(Successor *item) override;
  /// Runs the sweep: the next waiting entry from the sweep line on, deleting the layers it passes
  /// that hold nothing persistent (never the first); from the front once more when it reaches
  /// the end. False when nothing waits anywhere. Under a cost bound a state whose successors the
  /// bound would all refuse is released instead, as the search releases a state it expanded.
  bool get(SymbolicStateReference *&reference) override;
  /// Waiting entries, summed over every layer's order (entries removed while queued included).
  unsigned size() const override;

  /// Unpacks the current entry: locations, variables, metas, zone, retain flag and trace index.
  void getState(SymbolicState *target) override;
  /// `drop` true removes the current entry when it is a transient one of the current layer;
  /// persistent entries stay until the list is cleared.
  void release(bool drop) override;
  using SymbolicStateReference::release;

  /// Null: stored states are not enumerated (a kept list is not checked again from them).
  std::unique_ptr<pipeline::Source<SymbolicStateReference *>> enumerate() override;
  /// Lets go of every layer and its entries, starts a new first layer at the minimal progress
  /// value (not prepared here) with the sweep line on it; the cost bound goes.
  void clear() override;
  /// 0: the figure of the other lists has no meaning here.
  std::int32_t totalSize() const override { return 0; }
  bool compareZonesOnly(bool on) override {
    zonesOnly_ = on;
    return true;
  }

  /// 1: stored entries of every layer; 2: `size`; other ids: `Bug` "Unknown statistics ID".
  std::int32_t getStatistic(std::int32_t id) override;

  // Figures for tests, benchmarks and diagnostics.
  const std::list<Layer> &layers() const { return layers_; }
  /// The sweep line: the index of the current layer, or the layer count past the last.
  std::size_t currentLayerIndex() const;
  CSS *store() const { return store_.get(); }
  const std::vector<ExpressionRef> &progressMeasures() const { return measures_; }
  /// Layers deleted by the sweep since construction.
  std::uint64_t deletedLayers() const { return deletedLayers_; }

protected:
  /// `put` of both lists: with `hull`, the state's federation becomes its hull first, and a
  /// stored hull of its layer that neither covers it nor is dominated by it widens it and goes,
  /// unless the entries of its discrete part there carry the exact mark: then its zone is
  /// stored as the exact list stores it, with the mark and retain flag 1.
  bool storeState(Successor *item, bool hull);
  /// The hooks of the hull list: `refineHull` replaces the first entry of the state's discrete
  /// part in the layer of its progress value by one entry per zone of the state (the removed
  /// entry's colour, retain flag 1, the state's trace index, the exact mark), queued again; a
  /// part stored exactly (marked, or `exactly`) loses no entry and gets only the zones they do
  /// not cover. `markPartExact` sets the exact mark on every entry of that part there. Both do
  /// nothing when the layer or the part is not stored. The state stays the caller's.
  void refineHull(SymbolicState *state, bool exactly);
  void markPartExact(SymbolicState *state);

private:
  using LayerIt = std::list<Layer>::iterator;

  /// Where a state of the progress value in `progress_` belongs: the layer of that value in the
  /// range that a new state is placed in (true), or where a new layer for it goes (false).
  std::pair<LayerIt, bool> locateLayer();
  /// The layer of the state's progress value, made (and its order prepared) when there is none.
  LayerIt findLayer(const SymbolicState *state);
  /// The layer `findLayer` would give the state, when it exists; null otherwise.
  Layer *storedLayerOf(const SymbolicState *state);
  /// `findLayer`, for storing: `Bug` when the layer has no order to queue in.
  Layer &layerToStore(const SymbolicState *state);
  /// Whether the layer lies behind the sweep line.
  bool behindLine(const Layer &layer) const;
  /// Removes every entry of the layer's colours that a zone of `fed` dominates, noting whether
  /// one of them was persistent, and drops the zones an entry covers. With `widen`, an entry
  /// that neither covers nor is dominated widens `fed` (one zone) to the hull with it and goes
  /// too. True when nothing of `fed` is left.
  bool eliminate(const CSS::StateKey &key, dbm::fed_t *fed, const Layer &layer, bool &persistent,
                 bool widen);
  /// `Bug` unless the list has a store and was prepared since its last system.
  void checkReady() const;

private:
  bool sweep();
  /// Empties the layer's order (freeing entries removed meanwhile), removes every entry of its
  /// colours from the store; its order goes.
  void dropLayerContents(Layer &layer);
  /// Lets go of every layer.
  void dropLayers();
  /// A new layer of the progress value, with two fresh colours and a clone of the prototype.
  Layer makeLayer(Progress progress);
  void evaluateProgress(const SymbolicState *state);
  void takeStore(CSS *store);

  base::ObjectRef<CSS> store_;
  key_t *current_ = nullptr; ///< handed out by `get`, not yet released
  std::unique_ptr<StateOrder<key_t *>> prototype_;
  /// What reached the prototype since it was made, for the orders cloned from it.
  std::int32_t (*priorityFunction_)(const SymbolicState *) = nullptr;
  bool randomise_ = false;
  std::vector<ExpressionRef> measures_;
  std::list<Layer> layers_;
  LayerIt currentLayer_ = layers_.end();
  listrecords::CostBound cost_;
  Progress progress_; ///< scratch: the progress value of the state being stored
  std::uint64_t deletedLayers_ = 0;
  bool zonesOnly_ = false; ///< see `compareZonesOnly`
};

/// The sweep-line list over convex hulls (the over-approximation): each discrete part of a layer
/// keeps one hull, which a successor that is neither covered by it nor dominates it widens. As
/// in the plain hull list, the trace check of the search puts exact zones back with `refine`,
/// and a part whose entries in a layer carry the exact mark is stored exactly there while they
/// last (the sweep takes the transient ones with their layer).
class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
public:
  /// Stores as the exact sweep-line list does while `storeExactly` is on.
  bool put(Successor *item) override;
  void refine(SymbolicState *state) override { refineHull(state, exactly_); }
  void markExact(SymbolicState *state) override { markPartExact(state); }
  void storeExactly(bool on) override { exactly_ = on; }
  /// Hulls keep comparing measures: false.
  bool compareZonesOnly(bool) override { return false; }

private:
  bool exactly_ = false;
};

/// Registry factories of the lists above; the caller sends "verifier:STATE_ORDER" next.
std::unique_ptr<pipeline::Connectable> createCSSSweepLinePassedWaitingList(FilterConfiguration &,
                                                                           const char *name);
std::unique_ptr<pipeline::Connectable> createCHSweepLinePassedWaitingList(FilterConfiguration &,
                                                                          const char *name);
