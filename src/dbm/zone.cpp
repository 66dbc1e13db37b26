/*
 * Gives zones value semantics over shared, reference-counted matrix blocks. A handle is one word
 * that either marks an empty zone and still carries its dimension, or leads to a block. Changes to
 * an existing matrix go through makeWritable or its no-copy variant, which leave a block with
 * other owners untouched and take a sole owner's block out of the intern table. Many operations
 * first test a shared matrix and return when the result would equal it, which saves the copy. Most
 * constraining and clock operations read the block at once and so need a non-empty zone; a result
 * found empty gives the block up through setEmpty.
 */
#include "dbm/zone.h"

#include <cstring>

#include "base/bit_vector.h"
#include "base/int_array.h"
#include "dbm/raw.h"
#include "dbm/raw_detail.h"
#include "dbm/scratch.h"

namespace dbm {
namespace {

inline std::size_t entries(std::uint32_t n) { return std::size_t{n} * n; }

/// Matrices below this many entries are copied word by word, larger ones with one block move.
constexpr std::size_t kBlockMoveEntries = 180;

// Dimension 13 has 169 entries and is copied word by word; dimension 14 has 196 and goes through
// the large copy.
inline void copyMatrix(rawbound_t *dst, const rawbound_t *src, std::uint32_t n) {
  if (entries(n) < kBlockMoveEntries)
    base::copyInts(dst, src, entries(n));
  else
    base::copyWordsLarge(dst, src, entries(n));
}

inline bool sameMatrix(const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  return base::equalInts(a, b, entries(n));
}

inline bool isFinite(rawbound_t raw) { return raw != RAW_UNBOUNDED; }

// The caller owns the single reference and has to fill the matrix before the zone is used.
inline ZoneBlock *newBlock(std::uint32_t n) {
  ZoneBlock *b = allocateZoneBlock(n);
  b->info = n;
  b->count = 1;
  return b;
}

/// Clock bit vector on the stack for the usual dimensions.
class ClockBits : public ScratchWords<8> {
public:
  // Eight inline words cover dimensions up to 256. The scratch words start uninitialised, so they
  // are zeroed before any bit is set.
  explicit ClockBits(std::uint32_t n) : ScratchWords<8>(clockWords(n)) {
    std::memset(data(), 0, clockWords(n) * sizeof(std::uint32_t));
  }
  void set(std::uint32_t i) { data()[i >> 5] |= 1u << (i & 31); }
};

} // namespace

// ---- Value semantics

zone_t &zone_t::operator=(const zone_t &other) noexcept {
  // Equal words mean the same block or the same empty zone, which includes self-assignment, so the
  // counts stay as they are.
  if (word_ != other.word_) {
    ZoneBlock *b = other.isEmpty() ? nullptr : other.block();
    if (b != nullptr)
      ++b->count;
    release();
    word_ = other.word_;
  }
  return *this;
}

zone_t &zone_t::operator=(zone_t &&other) noexcept {
  if (this != &other) {
    release();
    word_ = other.word_;
    // dimension() already reads the word just taken over, so the source becomes the empty zone of
    // its own former dimension. The reference moves along with the word and the count does not
    // change.
    other.word_ = emptyWord(dimension());
  }
  return *this;
}

void zone_t::setEmpty() noexcept {
  // Read before release, because the dimension of a non-empty zone is stored in the block that may
  // go away.
  const std::uint32_t n = dimension();
  release();
  word_ = emptyWord(n);
}

void zone_t::becomeUnit() noexcept {
  ZoneBlock *unitBlock = zonePool().unit;
  // Counted up before the release, so that a handle already holding the unit block cannot drop its
  // last reference in between.
  ++unitBlock->count;
  release();
  setBlock(unitBlock);
}

void zone_t::becomeNewBlock(std::uint32_t n) {
  // Allocated first: should the allocation throw, the handle still holds its old block.
  ZoneBlock *b = newBlock(n);
  release();
  setBlock(b);
}

zone_t zone_t::unit() noexcept {
  zone_t z;
  z.becomeUnit();
  return z;
}

rawbound_t *zone_t::makeWritable() {
  // After a copy, pointers taken earlier from matrix() still show the old shared block, so changes
  // have to go through the returned pointer.
  ZoneBlock *b = block();
  if (b->count >= 2) {
    const std::uint32_t n = b->dimension();
    ZoneBlock *copy = newBlock(n);
    copyMatrix(copy->matrix(), b->matrix(), n);
    --b->count; // still >= 1: never released here
    setBlock(copy);
    return copy->matrix();
  }
  // A sole owner may write in place, but an interned block has to leave the table first, since the
  // entries it was interned with are about to change.
  if (b->isInterned())
    unlinkInternedBlock(b);
  return b->matrix();
}

/// Like makeWritable, for callers that overwrite every entry.
rawbound_t *zone_t::makeWritableNoCopy() {
  ZoneBlock *b = block();
  if (b->count >= 2) {
    ZoneBlock *fresh = newBlock(b->dimension());
    --b->count;
    setBlock(fresh);
    return fresh->matrix();
  }
  if (b->isInterned())
    unlinkInternedBlock(b);
  return b->matrix();
}

// ---- Creation, assignment and queries

zone_t zone_t::aboveBounds(const std::int32_t *bounds, std::uint32_t n) {
  zone_t z(n);
  if (n <= 1) {
    if (n == 1)
      z.becomeUnit();
    return z;
  }
  z.becomeNewBlock(n);
  rawbound_t *m = z.block()->matrix();
  // With the upper and difference bounds left open, no path through a third clock can tighten an
  // entry, so the result is closed without a closure run.
  for (std::size_t k = 0; k < entries(n); ++k)
    m[k] = RAW_UNBOUNDED;
  for (std::uint32_t i = 0; i < n; ++i)
    m[i * n + i] = RAW_WEAK_ZERO;
  for (std::uint32_t i = 1; i < n; ++i) {
    // A bound below 0 says no more than x >= 0; clamping keeps row 0 at most RAW_WEAK_ZERO.
    const std::int32_t b = bounds[i];
    // The bound is strict: 5 is stored as raw -10 and means x > 5, and 0 means x > 0.
    m[i] = b == BOUND_MINUS_INFINITY || b < 0 ? RAW_WEAK_ZERO : makeRaw(-b, false);
  }
  return z;
}

void zone_t::makeOrigin() {
  const std::uint32_t n = dimension();
  if (n <= 1) {
    if (isEmpty() && n == 1)
      becomeUnit();
    return;
  }
  rawbound_t *m;
  if (isEmpty()) {
    becomeNewBlock(n);
    m = block()->matrix();
  } else {
    // Weak zero everywhere forces each clock to equal the reference clock. Only a shared block is
    // compared, because a private one can simply be overwritten.
    if (block()->count >= 2 && base::anyDiffers(block()->matrix(), entries(n), RAW_WEAK_ZERO) == 0)
      return;
    m = makeWritableNoCopy();
  }
  base::fillInts(m, entries(n), RAW_WEAK_ZERO);
}

void zone_t::makeUnconstrained() {
  const std::uint32_t n = dimension();
  if (n <= 1) {
    if (isEmpty() && n == 1)
      becomeUnit();
    return;
  }
  rawbound_t *m;
  if (isEmpty()) {
    becomeNewBlock(n);
    m = block()->matrix();
  } else {
    if (block()->count >= 2 && isUnconstrained(block()->matrix(), n))
      return;
    m = makeWritableNoCopy();
  }
  initUnconstrained(m, n);
}

void zone_t::assignMatrix(const rawbound_t *src, std::uint32_t n) {
  // Dimension 1 has no clock besides the reference, so src is not read and the shared unit block
  // is used.
  if (n == 1) {
    if (isEmpty() || block() != zonePool().unit)
      becomeUnit();
    return;
  }
  if (!isEmpty() && block()->dimension() == n) {
    // Equal contents keep the present block, along with any sharing or interning.
    if (sameMatrix(block()->matrix(), src, n))
      return;
    if (block()->count == 1) {
      // With a count of 1 makeWritable does not copy; it is called for the unlinking of an
      // interned block.
      copyMatrix(makeWritable(), src, n);
      return;
    }
  }
  becomeNewBlock(n);
  copyMatrix(block()->matrix(), src, n);
}

void zone_t::copyToMatrix(rawbound_t *m, std::uint32_t n) const {
  if (isEmpty()) {
    // Only entry (0, 0) is written for an empty zone, as the mark of an empty matrix; the rest of
    // m keeps its old contents.
    m[0] = -1;
    return;
  }
  copyMatrix(m, block()->matrix(), n);
}

void zone_t::intern() {
  if (isEmpty())
    return;
  // The handle takes whatever block the call returns, which may differ from the old one, so matrix
  // pointers taken before are not to be used afterwards.
  setBlock(internZoneBlock(block()));
}

rawbound_t *zone_t::writableMatrix() {
  if (isEmpty()) {
    // Nothing is filled in here: a caller that starts from an empty zone must write the whole
    // matrix.
    becomeNewBlock(dimension());
    return block()->matrix();
  }
  return makeWritable();
}

bool zone_t::containsOrigin() const {
  return !isEmpty() && matrixHasOrigin(block()->matrix(), block()->dimension());
}

bool zone_t::noClockFixed() const {
  if (isEmpty())
    return false;
  const std::uint32_t n = block()->dimension();
  const rawbound_t *m = block()->matrix();
  for (std::uint32_t i = 1; i < n; ++i) {
    const rawbound_t upper = m[i * n], lower = m[i];
    // A clock is fixed when two weak bounds meet: x = 3 has upper raw 7 and lower raw -5, and 2 -
    // (-5) is 7.
    if (isWeak(upper) && isWeak(lower) && upper == 2 - lower)
      return false;
  }
  return true;
}

std::int32_t zone_t::upperGapTo(std::uint32_t k) const {
  if (isEmpty())
    return BOUND_MINUS_INFINITY;
  const std::uint32_t n = block()->dimension();
  const rawbound_t *m = block()->matrix();
  bool any = false;
  std::int32_t gap = 0;
  for (std::uint32_t i = 1; i < n; ++i) {
    if (!isFinite(m[i * n]))
      continue;
    // With x_i <= 10 and x_i - x_k <= 4 the gap is 6. Entry (i, k) needs no test for infinity: in
    // a closed matrix it is at most (i, 0) plus (0, k), both finite here.
    const std::int32_t g = boundOf(m[i * n]) - boundOf(m[i * n + k]);
    if (!any || g > gap)
      gap = g;
    any = true;
  }
  // No clock with a finite upper bound gives BOUND_INFINITY, in contrast to BOUND_MINUS_INFINITY
  // for the empty zone.
  return any ? gap : BOUND_INFINITY;
}

bool zone_t::exceedsBound(std::uint32_t i, std::uint32_t j, rawbound_t raw) const {
  if (isEmpty())
    return false;
  const std::uint32_t n = block()->dimension();
  return block()->matrix()[i * n + j] > raw;
}

diffconstraint_t zone_t::constraintOrNegation(const diffconstraint_t &c) const {
  if (!isEmpty()) {
    const std::uint32_t n = block()->dimension();
    const rawbound_t *m = block()->matrix();
    // The constraint is returned when at least one valuation of the zone satisfies it, otherwise
    // its negation. Raw 7, x_i - x_j <= 3, has the negation x_j - x_i < -3, raw -6, which is 1 -
    // 7. The 64-bit subtraction keeps very small values from overflowing in the comparison.
    if (c.value >= m[c.i * n + c.j] || m[c.j * n + c.i] > 1 - std::int64_t{c.value})
      return c;
  }
  return diffconstraint_t{c.j, c.i, static_cast<rawbound_t>(1 - c.value)};
}

// ---- Comparisons

bool zone_t::equals(const zone_t &other) const {
  if (word_ == other.word_)
    return true;
  // Two empty zones of one dimension have the same word and were answered above, so at most one is
  // empty here or the dimensions differ.
  if (isEmpty() || other.isEmpty())
    return false;
  const std::uint32_t n = block()->dimension();
  return n == other.block()->dimension() && sameMatrix(block()->matrix(), other.matrix(), n);
}

bool zone_t::equalsMatrix(const rawbound_t *m) const {
  return !isEmpty() && sameMatrix(block()->matrix(), m, block()->dimension());
}

bool zone_t::isSubsetOf(const zone_t &other) const {
  if (word_ == other.word_)
    return true;
  if (dimension() != other.dimension())
    return false;
  if (isEmpty())
    return true;
  if (other.isEmpty())
    return false;
  return matrixIsSubset(block()->matrix(), other.matrix(), block()->dimension());
}

bool zone_t::isStrictSubsetOfMatrix(const rawbound_t *m) const {
  // A raw matrix stands for a non-empty zone, so the empty zone is strictly inside it.
  return isEmpty() || compareMatrices(block()->matrix(), m, block()->dimension()) == Subset;
}

bool zone_t::isStrictSupersetOfMatrix(const rawbound_t *m) const {
  return !isEmpty() && compareMatrices(block()->matrix(), m, block()->dimension()) == Superset;
}

Relation zone_t::relationTo(const zone_t &other) const {
  if (word_ == other.word_)
    return Equal;
  if (dimension() != other.dimension())
    return Different;
  // The other zone cannot be empty as well: equal dimensions would have given equal words.
  if (isEmpty())
    return Subset;
  if (other.isEmpty())
    return Superset;
  return compareMatrices(block()->matrix(), other.matrix(), block()->dimension());
}

Relation zone_t::relationToMatrix(const rawbound_t *m, std::uint32_t n) const {
  if (dimension() != n)
    return Different;
  if (isEmpty())
    return Subset;
  return compareMatrices(block()->matrix(), m, n);
}

bool zone_t::intersects(const zone_t &other) const {
  if (isEmpty() || other.isEmpty())
    return false;
  // Both matrices are read with this zone's dimension; the caller has to pass a zone of the same
  // one.
  return matricesShareValuation(block()->matrix(), other.matrix(), block()->dimension());
}

bool zone_t::intersectsMatrix(const rawbound_t *m, std::uint32_t n) const {
  return !isEmpty() && matricesShareValuation(block()->matrix(), m, n);
}

// ---- Constraining

bool zone_t::addConstraint(std::uint32_t i, std::uint32_t j, rawbound_t raw) {
  const std::uint32_t n = block()->dimension();
  const rawbound_t *m = block()->matrix();
  if (raw >= m[i * n + j])
    return true;
  // In a closed matrix one tighter entry empties the zone exactly when it contradicts its
  // opposite: x < 5 against x >= 5 is raw 10 against raw -9. Testing this first avoids a useless
  // copy and meets the precondition of closeOneEntryChecked, which cannot report emptiness.
  if (contradicts(raw, m[j * n + i])) {
    setEmpty();
    return false;
  }
  rawbound_t *w = makeWritable();
  w[i * n + j] = raw;
  closeOneEntryChecked(w, n, i, j);
  return true;
}

bool zone_t::constrainClockTo(std::uint32_t k, std::int32_t v) {
  const std::uint32_t n = block()->dimension();
  const rawbound_t *m = block()->matrix();
  const rawbound_t up = makeRaw(v, true), low = makeRaw(-v, true);
  // Keeps the tighter of the old and new bounds on each side. For x >= 5 and v = 3 this leaves x
  // <= 3 with x >= 5, which is rejected below before anything is copied.
  const rawbound_t u = m[k * n] < up ? m[k * n] : up;
  const rawbound_t l = m[k] < low ? m[k] : low;
  if (u == m[k * n] && l == m[k])
    return true;
  if (contradicts(u, l)) {
    setEmpty();
    return false;
  }
  rawbound_t *w = makeWritable();
  w[k * n] = u;
  w[k] = l;
  // The two changed entries, (k, 0) and (0, k), touch only clocks 0 and k, so these two pivots
  // restore the closure.
  if (!closeThroughClock(w, n, 0) || !closeThroughClock(w, n, k)) {
    setEmpty();
    return false;
  }
  return true;
}

namespace {

/// Shared part of addConstraints and addConstraintsIndexed; `Map` maps a constraint clock to
/// its matrix index.
template <class Map>
bool constrainShared(zone_t &zone, const diffconstraint_t *cs, std::uint32_t count, Map index,
                     rawbound_t *(*writable)(zone_t &), void (*empty)(zone_t &)) {
  const std::uint32_t n = zone.dimension();
  const rawbound_t *m = zone.matrix();
  // The first pass only reads the matrix, so a list that changes nothing, or that contradicts the
  // zone directly, costs no copy.
  std::uint32_t tighter = 0, last = 0;
  for (std::uint32_t c = 0; c < count; ++c) {
    const std::uint32_t i = index(cs[c].i), j = index(cs[c].j);
    if (cs[c].value >= m[i * n + j])
      continue;
    // Each constraint is compared with the unchanged matrix. For 0 <= x <= 10 the pair x <= 3 and
    // x >= 5 passes here, because each fits the zone alone; the closure at the end finds the
    // conflict.
    if (contradicts(cs[c].value, m[j * n + i])) {
      empty(zone);
      return false;
    }
    ++tighter;
    last = c;
  }
  if (tighter == 0)
    return true;
  rawbound_t *w = writable(zone);
  if (tighter == 1) {
    // A single change that passed the contradiction test keeps the zone non-empty, so the O(n^2)
    // closure is enough.
    const std::uint32_t i = index(cs[last].i), j = index(cs[last].j);
    w[i * n + j] = cs[last].value;
    closeOneEntryChecked(w, n, i, j);
    return true;
  }
  ClockBits touched(n);
  for (std::uint32_t c = 0; c < count; ++c) {
    const std::uint32_t i = index(cs[c].i), j = index(cs[c].j);
    // Compared with the matrix being written, so of several constraints on the same entry the
    // tightest stays, whatever their order.
    if (cs[c].value < w[i * n + j]) {
      w[i * n + j] = cs[c].value;
      touched.set(i);
      touched.set(j);
    }
  }
  // The matrix was closed before, so new shorter paths must use a changed entry, and its two
  // clocks are among the touched pivots.
  if (!closeMatrixPivots(w, n, touched.data())) {
    empty(zone);
    return false;
  }
  return true;
}

} // namespace

bool zone_t::addConstraints(const diffconstraint_t *constraints, std::uint32_t count) {
  const std::uint32_t n = block()->dimension();
  // A sole owner is changed in place without the read-only pass. On failure the matrix is garbage,
  // and setEmpty gives it up.
  if (block()->count == 1) {
    if (!constrainMany(makeWritable(), n, constraints, count)) {
      setEmpty();
      return false;
    }
    return true;
  }
  return constrainShared(
      *this, constraints, count, [](std::uint32_t c) { return c; },
      [](zone_t &z) { return z.makeWritable(); }, [](zone_t &z) { z.setEmpty(); });
}

bool zone_t::addConstraintsIndexed(const std::uint32_t *table, const diffconstraint_t *constraints,
                                   std::uint32_t count) {
  const std::uint32_t n = block()->dimension();
  if (block()->count == 1) {
    if (!constrainManyIndexed(makeWritable(), n, table, constraints, count)) {
      setEmpty();
      return false;
    }
    return true;
  }
  // The table is applied whenever a constraint clock is used as an index, so the matrix order may
  // differ from the clock numbers in the constraints.
  return constrainShared(
      *this, constraints, count, [table](std::uint32_t c) { return table[c]; },
      [](zone_t &z) { return z.makeWritable(); }, [](zone_t &z) { z.setEmpty(); });
}

/// Intersects the zone's block with m; true when the caller should take the argument instead
/// (the argument is strictly included in a shared zone).
bool zone_t::intersectionTakesArgument(const rawbound_t *m) {
  const std::uint32_t n = block()->dimension();
  if (block()->count == 1) {
    // The result stays false when the zone becomes empty; callers learn that from isEmpty()
    // afterwards.
    if (!intersectMatrix(makeWritable(), m, n))
      setEmpty();
    return false;
  }
  switch (compareMatrices(block()->matrix(), m, n)) {
  // Superset means that the intersection is the argument itself, which the caller can take over
  // without computing entries. With Subset or Equal the zone is already the result.
  case Superset:
    return true;
  case Subset:
  case Equal:
    return false;
  default:
    break;
  }
  // A quick test that can spare the copy. Passing it does not prove a common valuation, so
  // intersectMatrix may still report an empty result.
  if (!matricesIntersect(block()->matrix(), m, n)) {
    setEmpty();
    return false;
  }
  if (!intersectMatrix(makeWritable(), m, n))
    setEmpty();
  return false;
}

bool zone_t::intersectWith(const zone_t &other) {
  if (isEmpty())
    return false;
  if (other.isEmpty()) {
    setEmpty();
    return false;
  }
  if (word_ == other.word_)
    return true;
  if (intersectionTakesArgument(other.matrix()))
    *this = other;
  return !isEmpty();
}

bool zone_t::intersectWithMatrix(const rawbound_t *m) {
  if (isEmpty())
    return false;
  if (intersectionTakesArgument(m)) {
    // The dimension is read while the old block is still held; becomeNewBlock releases it.
    const std::uint32_t n = block()->dimension();
    becomeNewBlock(n);
    copyMatrix(block()->matrix(), m, n);
  }
  return !isEmpty();
}

bool zone_t::equalizeAllClocksExcept(std::uint32_t k) {
  if (isEmpty())
    return false;
  const std::uint32_t n = block()->dimension();
  rawbound_t *w = makeWritable();
  ClockBits touched(n);
  std::uint32_t changes = 0, lastI = 0, lastJ = 0;
  // Index 0 takes part as well: unless k is 0, the other clocks are therefore not just made equal
  // but held at 0. With k = 0 they are only made equal to each other.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == k)
      continue;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == i || j == k || w[i * n + j] <= RAW_WEAK_ZERO)
        continue;
      w[i * n + j] = RAW_WEAK_ZERO;
      // An opposite entry below weak zero says that the two clocks differ in each valuation, for
      // example x_j - x_i <= -1, so they cannot be made equal.
      if (w[j * n + i] < RAW_WEAK_ZERO) {
        setEmpty();
        return false;
      }
      touched.set(i);
      touched.set(j);
      lastI = i;
      lastJ = j;
      ++changes;
    }
  }
  if (changes == 1) {
    closeOneEntryChecked(w, n, lastI, lastJ);
  } else if (changes > 1 && !closeMatrixPivots(w, n, touched.data())) {
    setEmpty();
    return false;
  }
  return true;
}

bool zone_t::tightenLowerBounds() {
  // The two arguments may be evaluated in either order; a copied block has the same dimension as
  // the original.
  if (!strictLowerBounds(makeWritable(), block()->dimension())) {
    setEmpty();
    return false;
  }
  return true;
}

bool zone_t::tightenUpperBounds() {
  if (!strictUpperBounds(makeWritable(), block()->dimension())) {
    setEmpty();
    return false;
  }
  return true;
}

// ---- Widening and clock operations

void zone_t::convexUnionFrom(const rawbound_t *src) {
  const std::uint32_t n = block()->dimension();
  if (n < 2)
    return;
  const std::size_t last = entries(n) - 1;
  const rawbound_t *m = block()->matrix();
  // The first and last entries lie on the diagonal and are skipped. This loop only looks for the
  // first entry that has to grow, so a source already covered causes no copy.
  std::size_t k = 1;
  while (k < last && src[k] <= m[k])
    ++k;
  if (k == last)
    return;
  rawbound_t *w = makeWritable();
  // The entry-wise maximum of two closed matrices is closed again, so no closure follows. Entries
  // before k were already found large enough.
  for (; k < last; ++k)
    if (src[k] > w[k])
      w[k] = src[k];
}

void zone_t::convexUnionWith(const rawbound_t *m) {
  if (isEmpty()) {
    assignMatrix(m, dimension());
    return;
  }
  convexUnionFrom(m);
}

void zone_t::convexUnionWith(const zone_t &other) {
  if (other.isEmpty() || word_ == other.word_)
    return;
  if (isEmpty()) {
    *this = other;
    return;
  }
  convexUnionFrom(other.matrix());
}

void zone_t::future() {
  const std::uint32_t n = block()->dimension();
  // Time passing removes the upper bounds in column 0. If a shared matrix has none left, it is
  // already the result.
  if (!isPrivate()) {
    const rawbound_t *m = block()->matrix();
    std::uint32_t i = 1;
    while (i < n && m[i * n] == RAW_UNBOUNDED)
      ++i;
    if (i == n)
      return;
  }
  delayMatrix(makeWritable(), n);
}

void zone_t::futureWithStopped(const std::uint32_t *stopped) {
  delayMatrixWithStopped(makeWritable(), block()->dimension(), stopped);
}

void zone_t::past() {
  const std::uint32_t n = block()->dimension();
  std::uint32_t first = 1;
  if (!isPrivate()) {
    const rawbound_t *m = block()->matrix();
    for (; first < n; ++first) {
      const rawbound_t lower = m[first];
      // A raw value above 0 in row 0 is weak zero, which is as low as a lower bound can go.
      if (lower > 0)
        continue;
      rawbound_t least = RAW_WEAK_ZERO;
      // Going back, clock first stops at the bound that the differences impose. From x_2 - x_1 <=
      // -2 follows x_1 >= 2 even at x_2 = 0, so a stored x_1 >= 2 stays, while x_1 >= 4 has to
      // drop to it.
      for (std::uint32_t i = 1; i < n; ++i)
        if (m[i * n + first] < least)
          least = m[i * n + first];
      if (lower != least)
        break;
    }
    if (first == n)
      return;
  }
  // The clocks before first were found unchanged, so the work starts there; for a private block it
  // starts at clock 1.
  pastMatrix(makeWritable(), n, first);
}

void zone_t::pastWithStopped(const std::uint32_t *stopped) {
  pastMatrixWithStopped(makeWritable(), block()->dimension(), stopped);
}

namespace {

bool rowFree(const rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (i != k && m[k * n + i] != RAW_UNBOUNDED)
      return false;
  return true;
}

// A clock with no lower bound but 0 adds nothing to the upper bounds of others: x_i <= 5 then
// gives x_i - x_k <= 5, so column k repeats column 0.
bool columnLikeColumnZero(const rawbound_t *m, std::uint32_t n, std::uint32_t k) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (i != k && m[i * n + k] != m[i * n])
      return false;
  return true;
}

bool hasStrictFinite(const rawbound_t *m, std::uint32_t n, std::uint32_t k, bool row) {
  for (std::uint32_t x = 0; x < n; ++x) {
    if (x == k)
      continue;
    // A row holds the upper bounds of x_k against the other clocks, a column its lower bounds.
    const rawbound_t v = row ? m[k * n + x] : m[x * n + k];
    if (isFinite(v) && isStrict(v))
      return true;
  }
  return false;
}

} // namespace

void zone_t::unconstrainClock(std::uint32_t k) {
  const std::uint32_t n = block()->dimension();
  // Only a shared block is tested: there a positive answer saves a copy, while a private matrix
  // can be rewritten directly. Both the row and the column must already be in the freed state.
  if (!isPrivate() && rowFree(matrix(), n, k) && columnLikeColumnZero(matrix(), n, k))
    return;
  freeClock(makeWritable(), n, k);
}

void zone_t::releaseUpperBounds(std::uint32_t k) {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate() && rowFree(matrix(), n, k))
    return;
  freeUpperBounds(makeWritable(), n, k);
}

void zone_t::releaseLowerBounds(std::uint32_t k) {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate() && columnLikeColumnZero(matrix(), n, k))
    return;
  freeLowerBounds(makeWritable(), n, k);
}

void zone_t::releaseAllUpperBounds() {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate() && allUpperBoundsFree(matrix(), n))
    return;
  freeAllUpperBounds(makeWritable(), n);
}

void zone_t::releaseAllLowerBounds() {
  const std::uint32_t n = block()->dimension();
  // A hit always has a column of at least 1 in its upper half, so 0 can only mean that no entry
  // was found.
  if (!isPrivate() && firstLowerBoundedEntry(matrix(), n) == 0)
    return;
  freeAllLowerBounds(makeWritable(), n);
}

void zone_t::relaxUpperBoundsOf(std::uint32_t k) {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate() && !hasStrictFinite(matrix(), n, k, true))
    return;
  relaxRow(makeWritable(), n, k);
}

void zone_t::relaxLowerBoundsOf(std::uint32_t k) {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate() && !hasStrictFinite(matrix(), n, k, false))
    return;
  relaxColumn(makeWritable(), n, k);
}

void zone_t::relaxAll() {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate()) {
    const rawbound_t *m = matrix();
    std::size_t k = 1;
    // Unbounded entries are skipped, since relaxing concerns finite strict bounds only.
    while (k < entries(n) && !(isFinite(m[k]) && isStrict(m[k])))
      ++k;
    if (k == entries(n))
      return;
  }
  // The qualification is needed because the member of the same name hides the namespace function.
  dbm::relaxAll(makeWritable(), n);
}

void zone_t::makeBoundsStrictUpward() {
  const std::uint32_t n = block()->dimension();
  rawbound_t *w = makeWritable();
  // Weak lower bounds lose their end point while other weak bounds grow to the next integer,
  // exclusive: 2 <= x <= 3, raw -3 and 7, becomes 2 < x < 4, raw -4 and 8. Strict entries stay as
  // they are.
  for (std::uint32_t j = 1; j < n; ++j)
    if (isWeak(w[j]))
      w[j] -= 1;
  for (std::uint32_t i = 1; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j && isFinite(w[i * n + j]) && isWeak(w[i * n + j]))
        w[i * n + j] += 1;
}

void zone_t::assignClock(std::uint32_t k, std::int32_t v) {
  const std::uint32_t n = block()->dimension();
  if (!isPrivate()) {
    const rawbound_t *m = matrix();
    const rawbound_t up = makeRaw(v, true), low = makeRaw(-v, true);
    bool same = m[k * n] == up && m[k] == low;
    // With x_k fixed at v, row k must be v plus row 0 and column k must be column 0 minus v. The
    // scan stops at the first entry that differs.
    for (std::uint32_t j = 1; j < n && same; ++j) {
      if (j == k)
        continue;
      const rawbound_t row = isFinite(m[j]) ? addRaw(up, m[j]) : RAW_UNBOUNDED;
      const rawbound_t col = isFinite(m[j * n]) ? addRaw(m[j * n], low) : RAW_UNBOUNDED;
      same = m[k * n + j] == row && m[j * n + k] == col;
    }
    if (same)
      return;
  }
  assignClockValue(makeWritable(), n, k, v);
}

void zone_t::copyClock(std::uint32_t a, std::uint32_t b) {
  if (a == b)
    return;
  const std::uint32_t n = block()->dimension();
  if (!isPrivate()) {
    const rawbound_t *m = matrix();
    bool same = true;
    for (std::uint32_t i = 0; i < n && same; ++i)
      if (i != a)
        same = m[a * n + i] == m[b * n + i] && m[i * n + a] == m[i * n + b];
    if (same)
      return;
  }
  dbm::copyClock(makeWritable(), n, a, b);
}

void zone_t::updateClock(std::uint32_t a, std::uint32_t b, std::int32_t v) {
  if (isEmpty())
    return;
  // Adding to a clock itself is an increment and adding 0 is a plain copy; the general sum below
  // handles two different clocks and a non-zero v.
  if (a == b) {
    if (v != 0)
      incrementClock(makeWritable(), block()->dimension(), a, v);
    return;
  }
  if (v == 0) {
    copyClock(a, b);
    return;
  }
  const std::uint32_t n = block()->dimension();
  if (!isPrivate()) {
    const rawbound_t *m = matrix();
    bool same = true;
    for (std::uint32_t i = 0; i < n && same; ++i)
      if (i != a)
        same = m[a * n + i] == detail::shiftedRaw(m[b * n + i], 2 * std::int64_t{v}) &&
               m[i * n + a] == detail::shiftedRaw(m[i * n + b], -2 * std::int64_t{v});
    if (same)
      return;
  }
  assignClockSum(makeWritable(), n, a, b, v);
}

void zone_t::swapClocks(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t n = block()->dimension();
  const rawbound_t *m = matrix();
  // Clocks that are equal throughout the zone have matching rows and columns in a closed matrix,
  // so a swap changes nothing. This also covers a == b through the diagonal.
  if (m[a * n + b] == RAW_WEAK_ZERO && m[b * n + a] == RAW_WEAK_ZERO)
    return;
  dbm::swapClocks(makeWritable(), n, a, b);
}

void zone_t::changeClockSet(const std::uint32_t *oldBits, const std::uint32_t *newBits,
                            std::uint32_t words, std::uint32_t *table) {
  // Equal clock sets leave the zone alone, and the table is not written either.
  if (base::equalInts(oldBits, newBits, words))
    return;
  std::uint32_t m = 0;
  // The number of set bits is the new dimension, with the reference clock counted among them.
  for (std::uint32_t w = 0; w < words; ++w)
    m += static_cast<std::uint32_t>(__builtin_popcount(newBits[w]));
  if (isEmpty()) {
    // An empty zone has no entries to move, but the caller still gets the index table.
    base::bitsToIndexTable(newBits, words, table);
    word_ = emptyWord(m);
    return;
  }
  if (m < 2) {
    becomeUnit();
    table[0] = 0;
    return;
  }
  ZoneBlock *resized = newBlock(m);
  resizeMatrix(block()->matrix(), resized->matrix(), block()->dimension(), oldBits, newBits, words,
               table);
  // The old block is given up only now, because resizeMatrix reads from it.
  release();
  setBlock(resized);
}

void zone_t::changeClockSetByTable(const std::int32_t *table, std::uint32_t m) {
  // Here the caller supplies the new dimension, and the table is input only, so an empty zone just
  // changes the dimension in its word.
  if (isEmpty()) {
    word_ = emptyWord(m);
    return;
  }
  if (m < 2) {
    becomeUnit();
    return;
  }
  ZoneBlock *resized = newBlock(m);
  copyResized(resized->matrix(), block()->matrix(), m, block()->dimension(), table);
  release();
  setBlock(resized);
}

} // namespace dbm
