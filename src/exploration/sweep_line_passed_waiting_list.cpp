/*
 * Stores symbolic states in layers ordered by progress value and hands out the waiting ones layer
 * by layer, so that finished layers can be emptied. `storeState` finds or makes the layer of a
 * state, drops what stored entries cover and queues the rest; `get` moves `currentLayer_` along
 * through `sweep`. Each layer has two colours in the shared store, one for transient and one for
 * persistent entries, and colour 0 marks an entry as removed. The measures and the search order
 * must be set before `prepare`, since a layer takes its vector length and its order when it is
 * made.
 */
#include "exploration/sweep_line_passed_waiting_list.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "exploration/list_records.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

/// u >= v entry by entry.
bool atLeast(const std::vector<std::int32_t> &u, const std::vector<std::int32_t> &v) {
  // This is a partial order: of (1, 2) and (2, 1) neither is at least the other. Empty vectors, as
  // a system without measures gives, compare as true. `v` must be no shorter than `u`.
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i] < v[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

// ---- Progress measures

ProgressExpression::ProgressExpression(ExpressionRef guard, ExpressionRef measure)
    : guard_(std::move(guard)), measure_(std::move(measure)) {
  for (const ExpressionRef *part : {&guard_, &measure_}) {
    if (*part) {
      reads.insert((*part)->reads.begin(), (*part)->reads.end());
      writes.insert((*part)->writes.begin(), (*part)->writes.end());
    }
  }
}

void ProgressExpression::accept(ExpressionVisitor &visitor) {
  if (guard_) {
    guard_->accept(visitor);
  }
  measure_->accept(visitor);
}

std::int32_t ProgressExpression::evaluate(PublicState *state) {
  if (guard_ && guard_->evaluate(state) == 0) {
    return CSSSweepLinePassedWaitingList::kMinusInfinity;
  }
  return measure_->evaluate(state);
}

// ---- Settings

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList() { dropLayers(); }

void CSSSweepLinePassedWaitingList::setProperty(const char *key, const void *value) {
  if (prototype_) {
    prototype_->setProperty(key, value);
  }
  for (Layer &layer : layers_) {
    if (layer.order) {
      layer.order->setProperty(key, value);
    }
  }
  if (key == verifier::SYSTEM) {
    measures_.clear();
    if (auto *system = verifier::objectValue<System>(value)) {
      for (const auto &[guard, measure] : system->getProgressMeasures()) {
        measures_.push_back(guard ? ExpressionRef(new ProgressExpression(guard, measure))
                                  : measure);
      }
    }
    progress_.assign(measures_.size(), 0);
  } else if (key == verifier::COLOR_STATE_SET) {
    takeStore(verifier::objectValue<CSS>(value));
  } else if (key == verifier::STATE_ORDER) {
    // Existing layers keep the orders they have; only layers made later clone the new prototype.
    prototype_ = listrecords::makeOrder<key_t *>(listrecords::orderKind(value));
    priorityFunction_ = nullptr;
    randomise_ = false;
  } else if (key == verifier::PRIORITYFUNCTION) {
    priorityFunction_ = listrecords::costFunctionOf(value);
  } else if (key == verifier::RANDOMISE) {
    randomise_ = value != nullptr;
  } else if (key == verifier::STATISTICS) {
    static const Figure kFigures[] = {
        {1, "Passed/Waiting set", "Size", "states"},
        {2, "Passed/Waiting set", "Load", "states"},
    };
    registerStatistics(verifier::objectValue<StatisticsCollector>(value), kFigures,
                       std::size(kFigures));
  } else {
    cost_.take(key, value);
  }
}

void CSSSweepLinePassedWaitingList::takeStore(CSS *store) {
  if (store == store_.get()) {
    return;
  }
  // The layers' colours and queued entries belong to the store they came from: everything goes
  // back to it before it is dropped, and the layers start again in the new one.
  const bool hadLayers = !layers_.empty();
  dropLayers();
  store_ = store;
  if (hadLayers) {
    clear();
  }
}

void CSSSweepLinePassedWaitingList::prepare() {
  // `clear` replaces the layers, so it must come before their orders are prepared. Layers made
  // during the search have theirs prepared in `findLayer`.
  clear();
  for (Layer &layer : layers_) {
    if (layer.order) {
      layer.order->prepare();
    }
  }
}

void CSSSweepLinePassedWaitingList::finish() {
  clear();
  for (Layer &layer : layers_) {
    if (layer.order) {
      layer.order->finish();
    }
  }
}

// ---- Layers

CSSSweepLinePassedWaitingList::Layer CSSSweepLinePassedWaitingList::makeLayer(Progress progress) {
  Layer layer;
  layer.progress = std::move(progress);
  // Without a store both colours stay 0, the colour of removed entries. `checkReady` keeps states
  // out of such a layer, and `takeStore` replaces it when a store arrives.
  if (store_) {
    layer.persistentColor = store_->newColor();
    layer.transientColor = store_->newColor();
    layer.colours = CSS::ColorSet{layer.persistentColor, layer.transientColor};
    layer.transient = CSS::ColorSet{layer.transientColor};
  }
  if (prototype_) {
    layer.order = prototype_->clone();
    // A clone starts bare; the layers of a priority search need what the prototype got.
    if (priorityFunction_ != nullptr) {
      const CostFunction priority{priorityFunction_};
      layer.order->setProperty(verifier::PRIORITYFUNCTION, &priority);
    }
    if (randomise_) {
      layer.order->setProperty(verifier::RANDOMISE, this);
    }
  }
  return layer;
}

// The result lands in `progress_`, which `locateLayer` reads, so no other evaluation may come
// between the two calls.
void CSSSweepLinePassedWaitingList::evaluateProgress(const SymbolicState *state) {
  auto *evaluated = const_cast<SymbolicState *>(state);
  for (std::size_t i = 0; i < measures_.size(); ++i) {
    // Nothing lies below the first layer: a value under minus infinity counts as minus infinity.
    progress_[i] = std::max(measures_[i]->evaluate(evaluated), kMinusInfinity);
  }
}

bool CSSSweepLinePassedWaitingList::behindLine(const Layer &layer) const {
  // Past the last layer the line stands beyond every progress value.
  return currentLayer_ == layers_.end() || !atLeast(layer.progress, currentLayer_->progress);
}

std::pair<CSSSweepLinePassedWaitingList::LayerIt, bool>
CSSSweepLinePassedWaitingList::locateLayer() {
  LayerIt from = currentLayer_;
  LayerIt to = layers_.end();
  // No state is behind while the line stands on the first layer, which holds the minimum.
  // Otherwise the line is at the second position or later, so the range chosen below is valid,
  // though it may be empty. `layers_` itself must not be empty.
  if (currentLayer_ == layers_.end() || !atLeast(progress_, currentLayer_->progress)) {
    // Behind the line: anywhere after the first layer, up to the line.
    from = std::next(layers_.begin());
    to = currentLayer_;
  }
  LayerIt at = from;
  // Stops at the first layer that is at least the value; unless it is equal, a new layer goes in
  // front of it. Take layers at minus infinity, 3 and 7 with the line at 3: the value 5 passes 3
  // and stops at 7, so its layer goes between them. The value 2 lies behind the line, its range is
  // empty, and its layer goes in before 3.
  while (at != to && !atLeast(at->progress, progress_)) {
    ++at;
  }
  return {at, at != to && at->progress == progress_};
}

CSSSweepLinePassedWaitingList::LayerIt
CSSSweepLinePassedWaitingList::findLayer(const SymbolicState *state) {
  evaluateProgress(state);
  const auto [at, found] = locateLayer();
  if (found) {
    return at;
  }
  // Inserting into a `std::list` keeps `currentLayer_` valid, so the line does not move.
  LayerIt made = layers_.insert(at, makeLayer(progress_));
  if (made->order) {
    made->order->prepare();
  }
  return made;
}

CSSSweepLinePassedWaitingList::Layer &
CSSSweepLinePassedWaitingList::layerToStore(const SymbolicState *state) {
  Layer &layer = *findLayer(state);
  if (!layer.order) {
    throw Bug("CSSSweepLinePassedWaitingList: put without a search order");
  }
  return layer;
}

std::size_t CSSSweepLinePassedWaitingList::currentLayerIndex() const {
  return static_cast<std::size_t>(
      std::distance(layers_.begin(), std::list<Layer>::const_iterator(currentLayer_)));
}

// ---- Storing

void CSSSweepLinePassedWaitingList::checkReady() const {
  if (!store_) {
    throw Bug("CSSSweepLinePassedWaitingList: put without a state store");
  }
  // With differing lengths `atLeast` could read past the end of a vector, as when a new system has
  // more measures than the layers were made for.
  if (layers_.empty() || layers_.front().progress.size() != measures_.size()) {
    throw Bug("CSSSweepLinePassedWaitingList: put before prepare");
  }
}

bool CSSSweepLinePassedWaitingList::eliminate(const CSS::StateKey &key, dbm::fed_t *fed,
                                              const Layer &layer, bool &persistent, bool widen) {
  const CSS::ZonesOnly zonesOnly(*store_, zonesOnly_);
  const std::int32_t measure = SymbolicState::getMeasure(key.state);
  CSS::Iterator it = store_->find(key, layer.colours);
  while (it.node != nullptr) {
    CSS::Node *entry = it.node;
    // The iterator moves on first, because the entry may be removed below and the walk must not
    // continue from it.
    CSS::findNext(it);
    if (widen) {
      // One hull per discrete part: unless the entry covers the state, the state replaces it.
      if (!listrecords::meetHull(*store_, *fed, measure, entry)) {
        return true;
      }
    } else {
      // 2 means nothing of `fed` is left and 0 leaves the entry in place; after another answer the
      // entry gives way to the new state.
      const int relation = store_->relateAndEliminate(fed, measure, entry);
      if (relation == 2) {
        return true;
      }
      if (relation == 0) {
        continue;
      }
    }
    // What replaces a persistent entry stays for good too.
    persistent = persistent || CSS::colorOf(entry) == layer.persistentColor;
    // The record of a removed entry may still wait in the order; `sweep` skips it when it is
    // popped.
    store_->setColor(entry, 0);
  }
  return false;
}

bool CSSSweepLinePassedWaitingList::put(Successor *item) { return storeState(item, false); }

bool CHSweepLinePassedWaitingList::put(Successor *item) { return storeState(item, !exactly_); }

bool CSSSweepLinePassedWaitingList::storeState(Successor *item, bool hull) {
  return listrecords::acceptSuccessor(item, next, [&](SymbolicState *state) {
    checkReady();
    if (cost_.prunes(state)) {
      return false;
    }
    dbm::fed_t &fed = state->getZone();
    if (hull) {
      fed.convexHull();
    }
    if (fed.isEmpty()) {
      return false;
    }
    Layer &layer = layerToStore(state);
    // The layer's position gives only the starting value: `eliminate` may turn it to true, never
    // back to false.
    bool persistent = behindLine(layer);
    const CSS::StateKey key = store_->makeKey(state);
    // A discrete part that the trace check made exact is no longer merged into a hull; its
    // entries stay after exploration, or the mark would go with them.
    const CSS::Iterator first = hull ? store_->find(key, layer.colours) : CSS::Iterator();
    // The first entry speaks for the whole part: `markPartExact` marks each one, and a state
    // stored here later takes the mark over.
    const bool exact = first.node != nullptr && (first.node->colorWord & CSS::kExactBit) != 0;
    if (eliminate(key, &fed, layer, persistent, hull && !exact)) {
      return false;
    }
    listrecords::storeTracedZones(
        *store_, key, state, persistent ? layer.persistentColor : layer.transientColor,
        exact ? 1 : state->getLoopMark(), exact ? CSS::kExactBit : 0, *layer.order);
    return true;
  });
}

CSSSweepLinePassedWaitingList::Layer *
CSSSweepLinePassedWaitingList::storedLayerOf(const SymbolicState *state) {
  if (!store_ || layers_.empty()) {
    return nullptr;
  }
  evaluateProgress(state);
  const auto [at, found] = locateLayer();
  return found ? &*at : nullptr;
}

void CSSSweepLinePassedWaitingList::refineHull(SymbolicState *state, bool exactly) {
  if (Layer *layer = storedLayerOf(state)) {
    listrecords::refineHull(*store_, layer->colours, state, layer->order.get(),
                            "CSSSweepLinePassedWaitingList", exactly);
  }
}

void CSSSweepLinePassedWaitingList::markPartExact(SymbolicState *state) {
  if (Layer *layer = storedLayerOf(state)) {
    listrecords::markPartExact(*store_, layer->colours, state);
  }
}

// ---- The sweep

bool CSSSweepLinePassedWaitingList::sweep() {
  // The line stays on a layer until its order runs dry, as successors of a handed-out state may
  // join the same layer before the next call.
  while (currentLayer_ != layers_.end()) {
    Layer &layer = *currentLayer_;
    // A record whose entry was removed while it was queued is freed on the way.
    key_t *record = nullptr;
    if (layer.order &&
        listrecords::popWanted(store_.get(), *layer.order, record, [](key_t *popped) {
          return CSS::colorOf(CSS::nodeOf(popped)) != 0;
        })) {
      current_ = record;
      return true;
    }
    // Nothing of the layer waits: its transient entries can no longer cover anything the
    // search will meet ahead of the line.
    store_->recolor(layer.transient, 0);
    // The first layer is kept even when empty, because `locateLayer` steps from it to the second.
    // A layer with persistent entries stays so that they can cover states that return to its
    // progress value.
    if (currentLayer_ == layers_.begin() || store_->entryCount(layer.persistentColor) > 0) {
      ++currentLayer_;
    } else {
      dropLayerContents(layer);
      // `erase` gives the following layer, so the line moves on here too.
      currentLayer_ = layers_.erase(currentLayer_);
      ++deletedLayers_;
    }
  }
  return false;
}

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference *&reference) {
  if (current_ != nullptr) {
    throw Bug("CSSSweepLinePassedWaitingList: get before the last reference was released");
  }
  if (!store_) {
    return false;
  }
  while (true) {
    // `sweep` fails only with the line past the last layer. A second failure, after a start at the
    // front, means that nothing waits, and it leaves the line at the end: a state put after that
    // is stored as persistent.
    if (!sweep()) {
      // What steps back in progress left behind the line is explored from the front once more.
      currentLayer_ = layers_.begin();
      if (!sweep()) {
        return false;
      }
    }
    if (!listrecords::leadsNowhereCheaper(cost_, *store_, current_)) {
      reference = this;
      return true;
    }
    // No successor of it can beat the best goal: it counts as explored, its edges never run.
    release(current_->retainFlag == 0);
  }
}

void CSSSweepLinePassedWaitingList::getState(SymbolicState *target) {
  listrecords::unpackHandedOut(store_.get(), current_, target, "CSSSweepLinePassedWaitingList");
}

void CSSSweepLinePassedWaitingList::release(bool drop) {
  listrecords::releaseHandedOut(store_.get(), current_, [&](CSS::Node *node, key_t *) {
    // The entry may have been removed while it was handed out, when a new state replaced it. Its
    // colour then no longer matches and it is left alone, as a persistent entry is.
    if (drop && currentLayer_ != layers_.end() &&
        CSS::colorOf(node) == currentLayer_->transientColor) {
      store_->setColor(node, 0);
    }
  });
}

unsigned CSSSweepLinePassedWaitingList::size() const {
  std::int64_t waiting = 0;
  for (const Layer &layer : layers_) {
    if (layer.order) {
      waiting += layer.order->size();
    }
  }
  return static_cast<unsigned>(waiting);
}

std::int32_t CSSSweepLinePassedWaitingList::getStatistic(std::int32_t id) {
  switch (id) {
  case 1: {
    std::int64_t stored = 0;
    if (store_) {
      for (const Layer &layer : layers_) {
        stored += store_->entryCount64(layer.persistentColor) +
                  store_->entryCount64(layer.transientColor);
      }
    }
    // Counted in 64 bits and capped: 3000000000 entries are reported as 2147483647 instead of
    // wrapping.
    return stored > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(stored);
  }
  case 2:
    return static_cast<std::int32_t>(size());
  default:
    unknownStatistic();
  }
}

std::unique_ptr<pipeline::Source<SymbolicStateReference *>>
CSSSweepLinePassedWaitingList::enumerate() {
  return nullptr;
}

// ---- Emptying

void CSSSweepLinePassedWaitingList::dropLayerContents(Layer &layer) {
  // The order is emptied before the recolouring, so no record is still queued when the layer's
  // entries leave the store.
  if (layer.order) {
    listrecords::letGoQueued(store_.get(), *layer.order);
  }
  if (store_) {
    store_->recolor(layer.colours, 0);
  }
  layer.order.reset();
}

void CSSSweepLinePassedWaitingList::dropLayers() {
  // The handed-out record was already popped, so emptying the orders would miss it. `get` sets
  // `current_` only when there is a store, so the dereference is valid.
  if (current_ != nullptr) {
    listrecords::letGo(*store_, CSS::nodeOf(std::exchange(current_, nullptr)));
  }
  for (Layer &layer : layers_) {
    dropLayerContents(layer);
  }
  layers_.clear();
  currentLayer_ = layers_.end();
}

void CSSSweepLinePassedWaitingList::clear() {
  dropLayers();
  // With two measures the first layer stands at (-1073741823, -1073741823). `evaluateProgress`
  // never goes lower, so no layer is ever inserted in front of it.
  layers_.push_back(makeLayer(Progress(measures_.size(), kMinusInfinity)));
  currentLayer_ = layers_.begin();
  cost_.reset();
}

std::unique_ptr<pipeline::Connectable> createCSSSweepLinePassedWaitingList(FilterConfiguration &,
                                                                           const char *) {
  return std::make_unique<CSSSweepLinePassedWaitingList>();
}

std::unique_ptr<pipeline::Connectable> createCHSweepLinePassedWaitingList(FilterConfiguration &,
                                                                          const char *) {
  return std::make_unique<CHSweepLinePassedWaitingList>();
}
