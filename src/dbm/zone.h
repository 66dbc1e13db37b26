#pragma once
// dbm::zone_t: one zone (a closed, non-empty difference-bound matrix, or the empty zone of a
// dimension) held in one machine word, with shared, counted, copy-on-write matrix blocks that
// can be hash-consed in the intern table.
//
// Word representation: an odd word 2n + 1 is the empty zone of dimension n and holds no
// memory; an even word is the address of a `ZoneBlock`. Dimension n = clocks + 1, 1 <= n <=
// 32767. Zones of dimension 1 are either the empty word 3 or the shared unit zone.
//
// Operations marked "needs non-empty" read the block without testing the word. Changing
// operations make the zone writable first (copy when shared, unlink from the intern table when
// held alone), except where a shared block is first checked and nothing would change. An
// operation that finds its result empty returns false and leaves the empty zone.

#include <cstdint>

#include "dbm/bound.h"
#include "dbm/zone_pool.h"

namespace dbm {

class zone_t {
public:
  /// The empty zone of dimension 1.
  zone_t() noexcept : word_(3) {}
  /// The empty zone of dimension n.
  explicit zone_t(std::uint32_t n) noexcept : word_(emptyWord(n)) {}
  zone_t(const zone_t &other) noexcept : word_(other.word_) { retain(); }
  zone_t(zone_t &&other) noexcept : word_(other.word_) { other.word_ = emptyWord(dimension()); }
  zone_t &operator=(const zone_t &other) noexcept;
  zone_t &operator=(zone_t &&other) noexcept;
  ~zone_t() { release(); }

  // ---- Creation, assignment and queries

  /// The zone x_i > bounds[i] for every clock i >= 1 (x_i >= 0 where bounds[i] is
  /// BOUND_MINUS_INFINITY or negative); upper bounds and differences free.
  static zone_t aboveBounds(const std::int32_t *bounds, std::uint32_t n);
  /// The unit zone: the one valuation of dimension 1, shared.
  static zone_t unit() noexcept;

  std::uint32_t dimension() const noexcept {
    return isEmpty() ? static_cast<std::uint32_t>(word_ >> 1) : block()->dimension();
  }
  bool isEmpty() const noexcept { return (word_ & 1) != 0; }
  /// Raw machine word (tests and diagnostics: equal words share the same block).
  std::uintptr_t word() const noexcept { return word_; }
  /// Read access to the matrix. Needs non-empty.
  const rawbound_t *matrix() const noexcept { return block()->matrix(); }
  /// Number of zones sharing the block (0 for the empty zone).
  std::uint32_t shareCount() const noexcept { return isEmpty() ? 0 : block()->count; }
  bool isInterned() const noexcept { return !isEmpty() && block()->isInterned(); }

  /// Every clock equal to 0. The empty dimension-1 zone becomes the unit zone.
  void makeOrigin();
  /// Every valuation with non-negative clocks.
  void makeUnconstrained();
  /// zone := copy of a closed, non-empty matrix of dimension n.
  void assignMatrix(const rawbound_t *m, std::uint32_t n);
  /// Copies the n*n entries out; the empty zone writes -1 into entry (0, 0) only.
  void copyToMatrix(rawbound_t *m, std::uint32_t n) const;
  /// Hash-conses the block: an equal interned block is shared instead, or this one is interned.
  void intern();
  /// The matrix made writable; for an empty zone a new block of its dimension whose entries
  /// the caller fills (with a closed, non-empty matrix).
  rawbound_t *writableMatrix();

  /// True when the valuation with every clock 0 lies in the zone.
  bool containsOrigin() const;
  /// True when no clock i >= 1 has exactly one value (false when empty).
  bool noClockFixed() const;
  /// Largest bound(i, 0) - bound(i, k) over clocks with a finite upper bound; BOUND_INFINITY
  /// when none, BOUND_MINUS_INFINITY when empty.
  std::int32_t upperGapTo(std::uint32_t k) const;
  /// True when entry (i, j) is looser than raw (false when empty).
  bool exceedsBound(std::uint32_t i, std::uint32_t j, rawbound_t raw) const;
  /// The constraint when the zone meets it, else its negation (j, i, 1 - raw).
  diffconstraint_t constraintOrNegation(const diffconstraint_t &c) const;

  // ---- Comparisons (this zone first)

  bool equals(const zone_t &other) const;
  bool equalsMatrix(const rawbound_t *m) const;
  bool isSubsetOf(const zone_t &other) const;
  bool isStrictSubsetOfMatrix(const rawbound_t *m) const;
  bool isStrictSupersetOfMatrix(const rawbound_t *m) const;
  Relation relationTo(const zone_t &other) const;
  Relation relationToMatrix(const rawbound_t *m, std::uint32_t n) const;
  bool intersects(const zone_t &other) const;
  bool intersectsMatrix(const rawbound_t *m, std::uint32_t n) const;

  // ---- Constraining: false exactly when the result is empty

  /// x_i - x_j ~ raw. Needs non-empty. A bound not tighter than the entry changes nothing.
  bool addConstraint(std::uint32_t i, std::uint32_t j, rawbound_t raw);
  /// x_k = v. Needs non-empty.
  bool constrainClockTo(std::uint32_t k, std::int32_t v);
  /// Conjunction of constraints. Needs non-empty. A shared block is copied only when some
  /// constraint is tighter, and not at all when one contradicts the zone outright.
  bool addConstraints(const diffconstraint_t *constraints, std::uint32_t count);
  /// The same with constraint clock c at matrix index table[c].
  bool addConstraintsIndexed(const std::uint32_t *table, const diffconstraint_t *constraints,
                             std::uint32_t count);
  /// this := this intersected with other; shares other's block when that is the result.
  bool intersectWith(const zone_t &other);
  /// this := this intersected with a closed matrix of the same dimension.
  bool intersectWithMatrix(const rawbound_t *m);
  /// Every clock except k made equal to every other (for k != 0: equal to 0).
  bool equalizeAllClocksExcept(std::uint32_t k);
  /// Every weak lower bound made strict. Needs non-empty.
  bool tightenLowerBounds();
  /// Every weak upper bound made strict. Needs non-empty.
  bool tightenUpperBounds();

  // ---- Widening and clock operations: need non-empty, never make the zone empty

  /// this := convex union with a closed matrix of the same dimension (assigned when empty).
  void convexUnionWith(const rawbound_t *m);
  void convexUnionWith(const zone_t &other);
  /// Time elapse: every upper bound removed.
  void future();
  void futureWithStopped(const std::uint32_t *stopped);
  /// Backward time elapse.
  void past();
  void pastWithStopped(const std::uint32_t *stopped);
  /// Removes every constraint on x_k (x_k >= 0 stays).
  void unconstrainClock(std::uint32_t k);
  void releaseUpperBounds(std::uint32_t k);
  void releaseLowerBounds(std::uint32_t k);
  void releaseAllUpperBounds();
  void releaseAllLowerBounds();
  /// Strict bounds of row k (upper bounds of x_k) / column k / everywhere made weak.
  void relaxUpperBoundsOf(std::uint32_t k);
  void relaxLowerBoundsOf(std::uint32_t k);
  void relaxAll();
  /// Weak lower bounds become strict (same constant); other weak entries strict c + 1.
  void makeBoundsStrictUpward();
  /// x_k := v.
  void assignClock(std::uint32_t k, std::int32_t v);
  /// x_a := x_b.
  void copyClock(std::uint32_t a, std::uint32_t b);
  /// x_a := x_b + v (tolerates the empty zone, which stays).
  void updateClock(std::uint32_t a, std::uint32_t b, std::int32_t v);
  /// x_a := x_b + v for a != b, v != 0 (the federation's name for that case of updateClock).
  void copyClockWithOffset(std::uint32_t a, std::uint32_t b, std::int32_t v) {
    updateClock(a, b, v);
  }
  void swapClocks(std::uint32_t a, std::uint32_t b);
  /// Carries the zone from the clocks in `oldBits` to those in `newBits` (`words` words each):
  /// kept clocks keep their constraints, new clocks are free and non-negative; `table`
  /// receives the new index of every clock of the new set. Equal sets: nothing.
  void changeClockSet(const std::uint32_t *oldBits, const std::uint32_t *newBits,
                      std::uint32_t words, std::uint32_t *table);
  /// The same driven by a table: for each of the m new clocks its old index, or -1 when new.
  void changeClockSetByTable(const std::int32_t *table, std::uint32_t m);

private:
  static constexpr std::uintptr_t emptyWord(std::uint32_t n) noexcept {
    return (std::uintptr_t{n} << 1) | 1;
  }
  ZoneBlock *block() const noexcept { return reinterpret_cast<ZoneBlock *>(word_); }
  void retain() noexcept {
    if (!isEmpty())
      ++block()->count;
  }
  void release() noexcept {
    if (!isEmpty()) {
      ZoneBlock *b = block();
      if (--b->count == 0)
        releaseZoneBlock(b);
    }
  }
  /// Writable only when held alone and not interned.
  bool isPrivate() const noexcept {
    const ZoneBlock *b = block();
    return b->count == 1 && !b->isInterned();
  }
  void setBlock(ZoneBlock *b) noexcept { word_ = reinterpret_cast<std::uintptr_t>(b); }

  rawbound_t *makeWritable();
  rawbound_t *makeWritableNoCopy();
  void setEmpty() noexcept;
  void becomeUnit() noexcept;
  void becomeNewBlock(std::uint32_t n);
  bool intersectionTakesArgument(const rawbound_t *m);
  void convexUnionFrom(const rawbound_t *m);

  std::uintptr_t word_;
};

} // namespace dbm
