#include "exploration/broadcast_successor_filter.h"

#include <algorithm>
#include <utility>

#include "exploration/committed_locations.h"
#include "exploration/property_keys.h"
#include "model/channel_table.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/symbolic_state.h"

namespace {

bool isEmpty(Transition t) { return t.isNull() || t.edges()[0] == nullptr; }

/// Whether some edge of `q` belongs to a process that takes no part in `p`: its source location
/// is none of the source locations of p's edges (the pieces of one flush share one source state,
/// so a location stands for its process).
bool hasOutsider(const BroadcastHelper &q, const BroadcastHelper &p) {
  for (Edge *const *e = q.edges(); *e != nullptr; ++e) {
    bool inside = false;
    for (Edge *const *f = p.edges(); *f != nullptr && !inside; ++f) {
      inside = (*f)->getSource() == (*e)->getSource();
    }
    if (!inside) {
      return true;
    }
  }
  return false;
}

/// The extra object of an item as the predicate it must be.
Expression *predicateOf(const Successor &item) {
  if (!item.extra) {
    return nullptr;
  }
  auto *predicate = dynamic_cast<Expression *>(item.extra.get());
  if (predicate == nullptr) {
    throw Bug("The extra object of a successor is not an expression");
  }
  return predicate;
}

} // namespace

// --- BroadcastHelper ----------------------------------------------------------------------------

BroadcastHelper::BroadcastHelper(std::int32_t capacity)
    : edges_(new Edge *[static_cast<std::size_t>(capacity)]), capacity_(capacity) {
  edges_[0] = nullptr;
}

void BroadcastHelper::append(Edge *edge) {
  if (count_ + 1 >= capacity_) {
    throw Bug("A broadcast piece holds more edges than there are processes");
  }
  edges_[static_cast<std::size_t>(count_++)] = edge;
  edges_[static_cast<std::size_t>(count_)] = nullptr;
}

void BroadcastHelper::assignEdges(const BroadcastHelper &other, Edge *edge) {
  count_ = 0;
  for (Edge *const *e = other.edges(); *e != nullptr; ++e) {
    append(*e);
  }
  append(edge);
}

bool BroadcastHelper::sameEdges(const BroadcastHelper &other) const {
  return count_ == other.count_ && std::equal(edges_.get(), edges_.get() + count_, other.edges());
}

void BroadcastHelper::reset() {
  count_ = 0;
  edges_[0] = nullptr;
  extra = ExpressionRef();
  stageExtra = true;
  cut = false;
  zone.setEmpty();
}

// --- ZonePredicate ------------------------------------------------------------------------------

ZonePredicate::ZonePredicate(const dbm::fed_t &zone)
    : Expression(false, zone.size() <= 1, true), zone_(zone) {}

void ZonePredicate::accept(ExpressionVisitor &) {}

ExpressionRef ZonePredicate::negate() { throw Bug("The zone of a broadcast piece is not negated"); }

std::int32_t ZonePredicate::evaluate(PublicState *state) {
  SymbolicState *symbolic = state != nullptr ? state->asSymbolic() : nullptr;
  if (symbolic == nullptr) {
    throw Bug("The zone of a broadcast piece narrows symbolic states only");
  }
  symbolic->getZone().intersectWith(zone_);
  return symbolic->getZone().isEmpty() ? 0 : 1;
}

// --- SuccessorFilterBroadcast -------------------------------------------------------------------

SuccessorFilterBroadcast::~SuccessorFilterBroadcast() { empty(); }

void SuccessorFilterBroadcast::prepare() { empty(); }

void SuccessorFilterBroadcast::setProperty(const char *key, const void *value) {
  if (key == verifier::SYSTEM) {
    auto *system = static_cast<System *>(const_cast<void *>(value));
    // Held states go back to the pool they came from before the stage moves to another model.
    empty();
    const std::int32_t capacity = system->getProcessCount() + 1;
    if (capacity != pieceCapacity_) {
      freePieces_.clear();
    }
    pieceCapacity_ = capacity;
    committedLocations_ = hasCommittedLocations(*system);
    system_ = SystemRef(system);
    leftOut_.clear();
    negatedGuards_.clear();
    return;
  }
  SuccessorFilter::setProperty(key, value);
}

std::size_t SuccessorFilterBroadcast::pieceCount() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < groupCount_; ++i) {
    for (const PieceRef &piece : groups_[i].pieces) {
      n += piece ? 1 : 0;
    }
  }
  return n;
}

bool SuccessorFilterBroadcast::put(Successor *item) {
  if (item == nullptr || isEmpty(item->transition)) {
    return flush();
  }
  try {
    SymbolicState *state = item->state;
    std::int32_t channel = 0;
    bool broadcast = false;
    try {
      channel = item->transition.edges()[0]->getSync()->evaluate(state);
      if (channel > 0) {
        const std::vector<ChannelInfo> &channels = getChannels();
        if (static_cast<std::size_t>(channel) > channels.size()) {
          throw Bug("A transition synchronises on a channel outside the channel table");
        }
        broadcast = channels[static_cast<std::size_t>(channel - 1)].broadcast;
      }
    } catch (...) {
      state->recycle();
      throw;
    }
    if (!broadcast) {
      return applyGuards(item) && computeSuccessor(item);
    }
    return group(item, channel);
  } catch (...) {
    empty();
    throw;
  }
}

bool SuccessorFilterBroadcast::group(Successor *item, std::int32_t channel) {
  SymbolicState *state = item->state;
  Edge *const *edges = item->transition.edges();
  Expression *extra = nullptr;
  try {
    if (!edges[0]->applyGuard(state)) {
      state->recycle();
      return false;
    }
    extra = predicateOf(*item);
    if (extra != nullptr && extra->evaluate(state) == 0) {
      state->recycle();
      return false;
    }
    if (edges[1] != nullptr && pieceCapacity_ == 0) {
      throw Bug("The broadcast successor stage received no system");
    }
  } catch (...) {
    state->recycle();
    throw;
  }
  if (edges[1] == nullptr) {
    return computeSuccessor(item);
  }

  if (groupCount_ == groups_.size()) {
    try {
      groups_.emplace_back();
    } catch (...) {
      state->recycle();
      throw;
    }
  }
  // From here on the group owns the state: an exception empties the stage, which recycles it.
  Group &g = groups_[groupCount_++];
  g.source = state;
  g.channel = channel;
  g.sender = edges[0];
  PieceRef first = takePiece();
  first->zone = std::move(state->getZone());
  first->append(edges[0]);
  first->extra = ExpressionRef(extra);
  first->stageExtra = extra == nullptr;
  g.pieces.push_back(std::move(first));
  for (Edge *const *e = edges + 1; *e != nullptr; ++e) {
    splitBy(g, *state, *e);
  }
  if (committedLocations_ && !edges[0]->getSource()->isCommitted() &&
      state->hasCommittedLocation()) {
    dropUncommitted(g);
  }
  return true;
}

void SuccessorFilterBroadcast::dropUncommitted(Group &g) {
  // The transition stage let this broadcast through because a committed process has a receiving
  // edge, but that receiver's clock guard holds in part of the zone only: elsewhere the sender
  // would go without any committed process, which a committed state does not allow.
  for (PieceRef &slot : g.pieces) {
    bool committed = false;
    for (Edge *const *e = slot->edges() + 1; *e != nullptr && !committed; ++e) {
      committed = (*e)->getSource()->isCommitted();
    }
    if (!committed) {
      dropPiece(slot);
    }
  }
}

void SuccessorFilterBroadcast::splitBy(Group &g, SymbolicState &state, Edge *edge) {
  const std::int32_t sync = edge->getSync()->evaluate(&state);
  dbm::fed_t &scratch = state.getZone();
  rebuilt_.clear();
  for (PieceRef &slot : g.pieces) {
    BroadcastHelper &piece = *slot;
    scratch = piece.zone;
    const bool holds = edge->applyGuard(&state);
    if (sync > 0) {
      // A sending edge must take part: the piece keeps only where it can.
      if (holds) {
        piece.zone = std::move(scratch);
        piece.append(edge);
        rebuilt_.push_back(std::move(slot));
      } else {
        dropPiece(slot);
      }
      continue;
    }
    // A receiver takes part wherever its guard holds.
    if (!holds) {
      rebuilt_.push_back(std::move(slot));
      continue;
    }
    piece.zone.subtract(scratch);
    if (piece.zone.isEmpty()) {
      piece.append(edge);
      piece.zone = std::move(scratch);
      rebuilt_.push_back(std::move(slot));
      continue;
    }
    piece.zone.mergeConvexPairs(0, dbm::MERGE_SINGLE_COVER);
    PieceRef with = takePiece();
    with->assignEdges(piece, edge);
    with->zone = std::move(scratch);
    with->extra = piece.extra;
    with->stageExtra = piece.stageExtra;
    piece.extra = leftOut(piece, edge);
    rebuilt_.push_back(std::move(slot));
    rebuilt_.push_back(std::move(with));
  }
  g.pieces.swap(rebuilt_);
  rebuilt_.clear();
}

bool SuccessorFilterBroadcast::flush() {
  try {
    if (groupCount_ >= 2) {
      prune();
    }
    emit();
  } catch (...) {
    empty();
    throw;
  }
  return false;
}

bool SuccessorFilterBroadcast::sameBroadcast(std::size_t i, std::size_t j) const {
  return i != j && groups_[i].sender == groups_[j].sender &&
         groups_[i].channel == groups_[j].channel;
}

void SuccessorFilterBroadcast::prune() {
  // Only the combinations of one sending edge are alternatives of each other: they choose the
  // receivers of the same broadcast. A broadcast of another sender, or of another edge of the
  // same sender, is another transition, which takes nothing away from this one.
  for (std::size_t i = 0; i < groupCount_; ++i) {
    for (PieceRef &slot : groups_[i].pieces) {
      if (!slot) {
        continue;
      }
      BroadcastHelper &piece = *slot;
      // Where a process that stays out of this piece could receive by another combination of
      // the same sending edge, this combination does not happen.
      for (std::size_t j = 0; j < groupCount_ && slot; ++j) {
        if (!sameBroadcast(i, j)) {
          continue;
        }
        for (const PieceRef &other : groups_[j].pieces) {
          if (!other || !hasOutsider(*other, piece)) {
            continue;
          }
          if (exactExtras_ && !piece.cut) {
            piece.cut = piece.zone.intersects(other->zone);
          }
          piece.zone.subtract(other->zone);
          if (piece.zone.isEmpty()) {
            dropPiece(slot);
            break;
          }
          piece.zone.mergeConvexPairs(0, dbm::MERGE_SINGLE_COVER);
        }
      }
      // A piece that another group repeats over a larger zone is emitted once, by that group.
      for (std::size_t j = 0; j < groupCount_ && slot; ++j) {
        if (!sameBroadcast(i, j)) {
          continue;
        }
        for (const PieceRef &other : groups_[j].pieces) {
          if (other && other->sameEdges(piece) && piece.zone.isSubsetOf(other->zone)) {
            dropPiece(slot);
            break;
          }
        }
      }
    }
  }
}

void SuccessorFilterBroadcast::emit() {
  for (std::size_t i = 0; i < groupCount_; ++i) {
    Group &g = groups_[i];
    std::size_t last = g.pieces.size();
    for (std::size_t k = 0; k < g.pieces.size(); ++k) {
      if (g.pieces[k]) {
        last = k;
      }
    }
    for (std::size_t k = 0; k < g.pieces.size(); ++k) {
      if (!g.pieces[k]) {
        continue;
      }
      PieceRef piece = std::move(g.pieces[k]);
      Successor out;
      out.transition = Transition::intern(piece->edges());
      if (piece->cut) {
        out.extra = ExpressionRef(new ZonePredicate(piece->zone));
      } else {
        out.extra = piece->extra;
      }
      // The last piece takes the source state itself; the others a copy of its discrete part.
      out.state = k == last ? std::exchange(g.source, nullptr) : g.source->cloneDiscrete();
      out.state->getZone() = std::move(piece->zone);
      dropPiece(piece);
      computeSuccessor(&out);
    }
    g.pieces.clear();
    if (g.source != nullptr) {
      // Every piece was cut away: the broadcast does not happen from this state.
      std::exchange(g.source, nullptr)->recycle();
    }
  }
  groupCount_ = 0;
}

SuccessorFilterBroadcast::PieceRef SuccessorFilterBroadcast::takePiece() {
  if (!freePieces_.empty()) {
    PieceRef piece = std::move(freePieces_.back());
    freePieces_.pop_back();
    return piece;
  }
  return PieceRef(new BroadcastHelper(pieceCapacity_));
}

void SuccessorFilterBroadcast::dropPiece(PieceRef &piece) {
  piece->reset();
  freePieces_.push_back(std::move(piece));
}

const ExpressionRef &SuccessorFilterBroadcast::negatedGuard(Edge *edge) {
  ExpressionRef &slot = negatedGuards_[edge];
  if (!slot) {
    Expression *guard = edge->getGuardConstraint();
    slot = guard != nullptr ? guard->negate() : ExpressionRef(new Constant(0));
  }
  return slot;
}

ExpressionRef SuccessorFilterBroadcast::leftOut(const BroadcastHelper &piece, Edge *edge) {
  if (!piece.stageExtra) {
    // An item's own predicate is made per state: whatever is built on it goes with it.
    return makeConjunction(piece.extra, negatedGuard(edge));
  }
  // The predicates kept here hold their parts, so a key's address is never reused while the key
  // is in the table.
  ExpressionRef &slot = leftOut_[{piece.extra.get(), edge}];
  if (!slot) {
    slot = makeConjunction(piece.extra, negatedGuard(edge));
  }
  return slot;
}

void SuccessorFilterBroadcast::empty() {
  for (std::size_t i = 0; i < groupCount_; ++i) {
    Group &g = groups_[i];
    for (PieceRef &piece : g.pieces) {
      if (piece) {
        dropPiece(piece);
      }
    }
    g.pieces.clear();
    if (g.source != nullptr) {
      std::exchange(g.source, nullptr)->recycle();
    }
  }
  for (PieceRef &piece : rebuilt_) {
    if (piece) {
      dropPiece(piece);
    }
  }
  rebuilt_.clear();
  groupCount_ = 0;
}

std::unique_ptr<pipeline::Connectable> createSuccessorFilterBroadcast(FilterConfiguration &,
                                                                      const char *) {
  return std::make_unique<SuccessorFilterBroadcast>();
}
