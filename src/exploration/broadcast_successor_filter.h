#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/object.h"
#include "dbm/federation.h"
#include "exploration/successor_filter.h"
#include "model/expression.h"
#include "model/system.h"

class Edge;
class FilterConfiguration;

/// One piece of a broadcast successor: the part of the source zone in which exactly these edges
/// take part (sender first, then the receivers in transition order), and the predicate its
/// successor carries as its extra object. The stage reuses pieces through a free list.
class BroadcastHelper : public base::Object {
public:
  /// Room for `capacity` edges including the terminating null.
  explicit BroadcastHelper(std::int32_t capacity);

  /// The part of the source zone the piece covers.
  dbm::fed_t zone;
  /// The predicate of the piece's successor; null for none.
  ExpressionRef extra;
  /// Whether `extra` is null or made by the stage from negated receiver guards alone, so that
  /// the stage may share it between pieces of later states.
  bool stageExtra = true;
  /// Whether the flush cut away part of `zone` that `extra` and the guards still allow; tracked
  /// only when the stage gives exact extras.
  bool cut = false;

  /// The null-terminated edges.
  Edge *const *edges() const { return edges_.get(); }
  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }
  /// Appends an edge; Bug when the piece is full (more edges than static processes).
  void append(Edge *edge);
  /// The other's edges, then `edge`.
  void assignEdges(const BroadcastHelper &other, Edge *edge);
  /// The same edges in the same order.
  bool sameEdges(const BroadcastHelper &other) const;
  /// Empties the piece for reuse: no edges, no extra, an empty zone.
  void reset();

private:
  std::unique_ptr<Edge *[]> edges_;
  std::int32_t count_ = 0;
  std::int32_t capacity_;
};

/// The successor stage of models with broadcast channels. A broadcast transition lists one
/// enabled receiving edge per process that has one, but receivers may hold clock guards: the
/// stage splits the source zone into pieces, each with the exact set of receivers that take part
/// in it. The items of one source state are grouped until the null item (or end marker) that
/// closes them; then pieces in which a process stays out although another combination of
/// receivers for the same sending edge lets it receive are cut back, duplicate pieces dropped,
/// and one successor per remaining piece computed. Broadcasts of different sending edges never
/// cut each other: each is a transition of its own. In a state with a process in a committed
/// location, a broadcast whose sender is in none keeps only the pieces in which a receiver from a
/// committed location takes part. Other items are computed at once, as on the plain stage.
///
/// Between two flushes the stage owns the grouped source states. An exception that leaves the
/// stage, and every `prepare`, leaves it empty: groups and pieces released, their source states
/// back in the pool, so that nothing of one search reaches the next. Once warm, grouping and
/// flushing allocate nothing on the heap: pieces come from a free list and the group arrays keep
/// their capacity.
class SuccessorFilterBroadcast : public SuccessorFilter {
public:
  /// Gives back whatever a search abandoned left in the stage.
  ~SuccessorFilterBroadcast() override;

  /// Empties the stage (see the class comment).
  void prepare() override;
  /// "verifier:SYSTEM": the piece capacity (static processes + 1); the System is kept so that
  /// held states can always go back to its pool. "verifier:SPACEOPT" and
  /// "verifier:RECORD_SOURCE": as the plain stage. Other keys are ignored.
  void setProperty(const char *key, const void *value) override;
  /// A null item or the end marker: `flush`. A broadcast item is grouped (true) or rejected by
  /// its sender's guard or extra predicate (false, state recycled); a transition of the sender
  /// alone is computed at once. Other items: as the plain stage.
  bool put(Successor *item) override;
  /// Emits the successors of all groups and empties the stage; always false.
  bool flush();

  /// With exact extras, a piece whose zone the flush cut back (where another combination of the
  /// same sending edge lets a process receive that this piece leaves out) carries a `ZonePredicate`
  /// of its zone as its extra instead of the predicate it had, so that the extra and the guards of
  /// its transition, applied to the whole source state, give exactly that zone. The liveness
  /// transition stage needs it, since the blocking successor stage re-applies only these to the
  /// full source; the reachability search ignores extras, so it is off by default and a cut
  /// piece there costs nothing more.
  void setExactExtras(bool exact) { exactExtras_ = exact; }
  bool hasExactExtras() const { return exactExtras_; }

  /// Groups held since the last flush.
  std::size_t groupCount() const { return groupCount_; }
  /// Pieces held in the groups.
  std::size_t pieceCount() const;
  /// Pieces waiting on the free list.
  std::size_t freePieceCount() const { return freePieces_.size(); }

private:
  using PieceRef = base::ObjectRef<BroadcastHelper>;
  /// The pieces of one broadcast item, in order, its source state and its sender's channel. A
  /// removed piece leaves a null entry, so that pruning never moves the others.
  struct Group {
    std::vector<PieceRef> pieces;
    SymbolicState *source = nullptr;
    std::int32_t channel = 0;
    Edge *sender = nullptr;
  };

  bool group(Successor *item, std::int32_t channel);
  void splitBy(Group &group, SymbolicState &state, Edge *edge);
  /// Drops the pieces in which no receiver from a committed location takes part; for a sender
  /// outside committed locations in a state with one.
  void dropUncommitted(Group &group);
  /// Whether groups i and j (i != j) are combinations of receivers for one sending edge.
  bool sameBroadcast(std::size_t i, std::size_t j) const;
  void prune();
  void emit();
  PieceRef takePiece();
  void dropPiece(PieceRef &piece);
  /// The negated guard of a receiving edge, built once per edge.
  const ExpressionRef &negatedGuard(Edge *edge);
  /// The piece's extra predicate narrowed to where `edge` cannot take part. Built once per
  /// predicate and edge when the predicate is the stage's own, so that a warm search builds
  /// nothing.
  ExpressionRef leftOut(const BroadcastHelper &piece, Edge *edge);
  /// Releases every group and gives its source state back; what an exception or `prepare`
  /// leaves behind.
  void empty();

  SystemRef system_;
  /// Whether the system has a committed location at all: without one, no state of it has, and
  /// the stage asks no state.
  bool committedLocations_ = true;
  std::int32_t pieceCapacity_ = 0;
  bool exactExtras_ = false;
  std::vector<Group> groups_; ///< the first `groupCount_` are in use; the rest keep capacity
  std::size_t groupCount_ = 0;
  std::vector<PieceRef> freePieces_;
  std::vector<PieceRef> rebuilt_;
  std::unordered_map<const Edge *, ExpressionRef> negatedGuards_;
  struct PairHash {
    std::size_t operator()(const std::pair<const Expression *, const Edge *> &key) const {
      return std::hash<const void *>()(key.first) * 31 + std::hash<const void *>()(key.second);
    }
  };
  std::unordered_map<std::pair<const Expression *, const Edge *>, ExpressionRef, PairHash> leftOut_;
};

/// The extra predicate of a broadcast piece whose zone the flush cut back: evaluated on a
/// symbolic state it narrows the zone to the piece's zone and answers whether anything is left.
/// Made at run time only, never compiled or negated.
class ZonePredicate : public Expression {
public:
  explicit ZonePredicate(const dbm::fed_t &zone);
  void accept(ExpressionVisitor &visitor) override;
  /// `Bug`: nothing negates an extra predicate.
  ExpressionRef negate() override;
  /// `Bug` on a state that is not symbolic.
  std::int32_t evaluate(PublicState *state) override;
  const dbm::fed_t &getZone() const { return zone_; }

private:
  dbm::fed_t zone_;
};

/// The factory of the broadcast successor stage, which the model checker registers under
/// "successor-filter" for models with broadcast channels and the liveness transition stage calls
/// directly.
std::unique_ptr<pipeline::Connectable> createSuccessorFilterBroadcast(FilterConfiguration &,
                                                                      const char *name);
