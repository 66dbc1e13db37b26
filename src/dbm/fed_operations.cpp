// Federation set algebra: union with inclusion pruning, list moves, intersection, subtraction
// along the minimal constraint graph of the subtracted zone, inclusion tests and the cheap and
// exact relations.

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbm/federation.h"
#include "dbm/mingraph.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"

namespace dbm {
namespace {

inline rawbound_t at(const rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j) {
  return m[std::size_t{i} * n + j];
}

inline bool finite(rawbound_t r) { return r != RAW_UNBOUNDED; }

/// Last node of a non-empty list.
ZoneNode *lastNode(ZoneNode *list) {
  while (list->next != nullptr)
    list = list->next;
  return list;
}

/// Joins two lists by the concatenation rule: the shorter in front, `first` on ties.
ZoneNode *joinByLength(ZoneNode *first, std::uint32_t firstCount, ZoneNode *second,
                       std::uint32_t secondCount) {
  // Putting the shorter list in front keeps the walk to its tail short. The counts must match the
  // lists, and the lists must share no node.
  if (first == nullptr)
    return second;
  if (second == nullptr)
    return first;
  if (secondCount < firstCount)
    std::swap(first, second);
  lastNode(first)->next = second;
  return first;
}

/// A node holding a fresh copy of m, with entry (i, j) := raw and re-closed.
ZoneNode *newPiece(const rawbound_t *m, std::uint32_t n, std::uint32_t i, std::uint32_t j,
                   rawbound_t raw, ZoneNode *next) {
  ZoneNode *node = fed_t::allocateNode(next);
  node->zone = zone_t(n);
  rawbound_t *w = node->zone.writableMatrix();
  std::memcpy(w, m, std::size_t{n} * n * sizeof(rawbound_t));
  w[std::size_t{i} * n + j] = raw;
  // m is closed, so after the one change only paths through (i, j) can get shorter and a full
  // closure is not needed.
  closeOneEntryChecked(w, n, i, j);
  return node;
}

/// Splits the zone of node N by the half-spaces of B's minimal graph: returns the pieces of
/// Z minus B (pairwise disjoint) and their number in `count`. N is reused or released.
ZoneNode *splitMember(ZoneNode *N, const rawbound_t *B, std::uint32_t n, const std::uint32_t *bits,
                      std::uint32_t c, std::uint32_t &count) {
  ZoneNode *pieces = nullptr;
  count = 0;
  ScratchWords<128> candidateWords(c);
  std::uint32_t *cand = candidateWords.data();
  std::uint32_t size = 0;
  {
    const rawbound_t *Z = N->zone.matrix();
    // Bit b stands for entry (b / n, b % n). Only bounds where B is tighter than Z can cut
    // anything off. The loop ends after c set bits, so c must be the exact number of them.
    std::uint32_t seen = 0;
    for (std::uint32_t b = 0; seen < c; ++b) {
      if (((bits[b >> 5] >> (b & 31)) & 1u) == 0)
        continue;
      ++seen;
      if (B[b] < Z[b])
        cand[size++] = b;
    }
  }
  // Z satisfies all bounds of B and so lies inside it: nothing is left.
  if (size == 0) {
    fed_t::releaseNode(N);
    return nullptr;
  }
  // Scores that order the cuts, lowest first: an unbounded entry of Z beats any finite one, and a
  // bound that a mixed path already undercuts comes last. 64-bit arithmetic keeps the sums of raw
  // bounds from overflowing.
  constexpr std::int64_t kBestStart = 0x7fffffff;
  constexpr std::int64_t kUnbounded = -0x7ffffffe;
  constexpr std::int64_t kPathTighter = 0x7ffffffe;
  for (;;) {
    const rawbound_t *Z = N->zone.matrix();
    std::int64_t best = kBestStart;
    std::uint32_t chosen = 0;
    bool foundUnbounded = false;
    for (std::uint32_t s = 0; s < size;) {
      const std::uint32_t i = cand[s] / n, j = cand[s] % n;
      const rawbound_t bij = at(B, n, i, j);
      const rawbound_t zij = at(Z, n, i, j);
      // The caller keeps members that miss B away from here, but a remainder narrowed by earlier
      // cuts can still end up outside.
      if (contradicts(bij, at(Z, n, j, i))) {
        // Z lies outside this half-space of B, so Z minus B is Z itself.
        N->next = pieces;
        ++count;
        return N;
      }
      // An earlier cut may have implied this bound. The last candidate takes its slot and s stays,
      // so that the moved one is looked at next; with no candidates left the remainder is inside
      // B.
      if (zij <= bij) {
        cand[s] = cand[--size];
        if (size == 0) {
          fed_t::releaseNode(N);
          return pieces;
        }
        continue;
      }
      // No score can beat an unbounded entry, but the scan goes on because it also drops satisfied
      // candidates and finds a remainder outside B.
      if (!foundUnbounded) {
        std::int64_t score;
        if (zij == RAW_UNBOUNDED) {
          score = kUnbounded;
          foundUnbounded = true;
        } else {
          bool path = false;
          // Looks for a k where one leg in B and one in Z add up to strictly less than the bound;
          // cutting along other bounds first may then make this one redundant. With bij <=5 (raw
          // 11) and legs <=2 and <=2 (5 and 5), 11 - 10 = 1 is a path; legs <=2 and <=3 give 11 -
          // 12 = -1, which is not.
          const std::int64_t target = std::int64_t{bij | 1};
          for (std::uint32_t k = 0; k < n && !path; ++k) {
            if (k == i || k == j)
              continue;
            const rawbound_t bkj = at(B, n, k, j), zik = at(Z, n, i, k);
            if (finite(bkj) && finite(zik) &&
                target - (std::int64_t{bkj | 1} + std::int64_t{zik | 1}) >= 0)
              path = true;
            const rawbound_t bik = at(B, n, i, k), zkj = at(Z, n, k, j);
            if (finite(bik) && finite(zkj) &&
                target - (std::int64_t{bik | 1} + std::int64_t{zkj | 1}) >= 0)
              path = true;
          }
          // Z exceeds the bound here, so the difference is zero or negative and the largest excess
          // wins: bound <=3 against <=10 scores 7 - 21 = -14, ahead of <=5 against <=6 with 11 -
          // 13 = -2.
          score = path ? kPathTighter : target - zij;
        }
        if (score < best) {
          best = score;
          chosen = s;
        }
      }
      ++s;
    }
    const std::uint32_t i = cand[chosen] / n, j = cand[chosen] % n;
    cand[chosen] = cand[--size];
    const rawbound_t bij = at(B, n, i, j);
    // The complement of the half-space: xi - xj <= 3 is raw 7, and 1 - 7 = -6 is xj - xi < -3.
    const rawbound_t negated = static_cast<rawbound_t>(1 - std::int64_t{bij});
    // For the last bound, the part that satisfies it lies in B and is dropped, so N itself can
    // become the outside piece without a copy.
    if (size == 0) {
      rawbound_t *w = N->zone.writableMatrix();
      w[std::size_t{j} * n + i] = negated;
      closeOneEntryChecked(w, n, j, i);
      N->next = pieces;
      ++count;
      return N;
    }
    // Z is cut in two: the part outside this bound becomes a piece, the part inside stays in N for
    // the next round, which makes the pieces disjoint. Neither is empty, as Z is looser than the
    // bound and does not contradict it. The copy must precede the write to N.
    pieces = newPiece(Z, n, j, i, negated, pieces);
    ++count;
    rawbound_t *w = N->zone.writableMatrix();
    w[std::size_t{i} * n + j] = bij;
    closeOneEntryChecked(w, n, i, j);
  }
}

} // namespace

// ---- Union and list moves

bool fed_t::pruneForInsert(const rawbound_t *m) {
  // Drops members inside or equal to m and returns whether m still has to be added, which is not
  // so if a member strictly includes it. m must stay valid while nodes are released.
  makeWritable();
  bool result = true;
  ZoneNode **link = &rec_->head;
  while (*link != nullptr) {
    ZoneNode *node = *link;
    const Relation r = compareMatrices(node->zone.matrix(), m, rec_->dim);
    if (r == Subset || r == Equal) {
      *link = node->next;
      releaseNode(node);
      --rec_->size;
      continue;
    }
    if (r == Superset)
      result = false;
    link = &node->next;
  }
  return result;
}

void fed_t::unionWith(const fed_t &other) {
  if (rec_ == other.rec_ || other.isEmpty())
    return;
  if (isEmpty()) {
    *this = other;
    return;
  }
  makeWritable();
  for (const ZoneNode *p = other.rec_->head; p != nullptr; p = p->next) {
    if (pruneForInsert(p->zone.matrix())) {
      ZoneNode *node = allocateNode(rec_->head);
      node->zone = p->zone;
      rec_->head = node;
      ++rec_->size;
    }
  }
}

void fed_t::unionWithZone(const zone_t &zoneArg) {
  const zone_t zone = zoneArg; // may be one of our own members, which pruning releases
  if (isEmpty()) {
    assignZone(zone);
    return;
  }
  if (zone.isEmpty())
    return;
  if (pruneForInsert(zone.matrix())) {
    ZoneNode *node = allocateNode(rec_->head);
    node->zone = zone;
    rec_->head = node;
    ++rec_->size;
  }
}

void fed_t::unionWithMatrix(const rawbound_t *m) {
  if (isEmpty()) {
    assignMatrix(m);
    return;
  }
  if (pruneForInsert(m)) {
    ZoneNode *node = allocateNode(rec_->head);
    node->zone.assignMatrix(m, rec_->dim);
    rec_->head = node;
    ++rec_->size;
  }
}

void fed_t::joinLists(fed_t &other) {
  // Moves nodes without copying zones. Callers first make both records writable, as both lists are
  // relinked.
  rec_->head = joinByLength(rec_->head, rec_->size, other.rec_->head, other.rec_->size);
  rec_->size += other.rec_->size;
  other.rec_->head = nullptr;
  other.rec_->size = 0;
}

void fed_t::steal(fed_t &other) {
  if (&other == this || other.isEmpty())
    return;
  // No inclusion test is made here, so the result may hold redundant members; stealPruned removes
  // them first.
  makeWritable();
  other.makeWritable();
  joinLists(other);
}

void fed_t::stealPruned(fed_t &other) {
  if (&other == this || other.isEmpty())
    return;
  makeWritable();
  other.makeWritable();
  removeMutualInclusions(rec_->head, rec_->size, other.rec_->head, other.rec_->size);
  joinLists(other);
}

void fed_t::stealToFront(fed_t &other) {
  if (&other == this || other.isEmpty())
    return;
  makeWritable();
  other.makeWritable();
  // Order is kept, with the zones of `other` first. stealToBack puts them last, and its callers
  // rely on this to know from which position to merge.
  rec_->head = appendList(other.rec_->head, rec_->head);
  rec_->size += other.rec_->size;
  other.rec_->head = nullptr;
  other.rec_->size = 0;
}

void fed_t::stealToBack(fed_t &other) {
  if (&other == this || other.isEmpty())
    return;
  makeWritable();
  other.makeWritable();
  rec_->head = appendList(rec_->head, other.rec_->head);
  rec_->size += other.rec_->size;
  other.rec_->head = nullptr;
  other.rec_->size = 0;
}

ZoneNode *fed_t::appendList(ZoneNode *first, ZoneNode *second) {
  if (first == nullptr)
    return second;
  lastNode(first)->next = second;
  return first;
}

fed_t fed_t::unboundedMembers() const {
  fed_t out(rec_->dim);
  // This and boundedMembers split the members between them by the same test. unionWithZone also
  // prunes, so a list with inclusions comes out shorter.
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (matrixUnboundedAbove(p->zone.matrix(), rec_->dim))
      out.unionWithZone(p->zone);
  return out;
}

fed_t fed_t::boundedMembers() const {
  fed_t out(rec_->dim);
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (!matrixUnboundedAbove(p->zone.matrix(), rec_->dim))
      out.unionWithZone(p->zone);
  return out;
}

// ---- Intersection

namespace {
/// Intersects every member with m (dimension n). A shared member that strictly includes m
/// becomes `take()` the first time and is removed after that. Returns the new size.
template <typename Take>
std::uint32_t intersectMembers(FedRecord *rec, const rawbound_t *m, Take take,
                               void (*dropEmpty)(FedRecord *)) {
  const std::uint32_t n = rec->dim;
  bool taken = false;
  ZoneNode **link = &rec->head;
  while (*link != nullptr) {
    ZoneNode *node = *link;
    zone_t &z = node->zone;
    // Here the intersection is m itself. A shared zone is replaced instead of being written to,
    // and as further members of this kind would be duplicates of m, they are removed.
    if (z.shareCount() >= 2 && compareMatrices(z.matrix(), m, n) == Superset) {
      if (!taken) {
        take(z);
        taken = true;
      } else {
        *link = node->next;
        fed_t::releaseNode(node);
        --rec->size;
        continue;
      }
    } else {
      z.intersectWithMatrix(m);
    }
    link = &node->next;
  }
  // Intersections that came out empty are still in the list and are swept now, so that no empty
  // zone remains as a member.
  dropEmpty(rec);
  return rec->size;
}

void dropEmptyNodes(FedRecord *rec) {
  ZoneNode **link = &rec->head;
  while (*link != nullptr) {
    ZoneNode *node = *link;
    if (node->zone.isEmpty()) {
      *link = node->next;
      fed_t::releaseNode(node);
      --rec->size;
    } else {
      link = &node->next;
    }
  }
}
} // namespace

void fed_t::intersectMembersWithZone(const zone_t &zoneArg) {
  const zone_t zone = zoneArg; // may be one of our own members
  makeWritable();
  intersectMembers(
      rec_, zone.matrix(), [&zone](zone_t &z) { z = zone; }, dropEmptyNodes);
}

void fed_t::intersectMembersWithMatrix(const rawbound_t *m) {
  makeWritable();
  const std::uint32_t n = rec_->dim;
  intersectMembers(
      rec_, m, [m, n](zone_t &z) { z.assignMatrix(m, n); }, dropEmptyNodes);
}

void fed_t::intersectWithZone(const zone_t &zone) {
  if (zone.isEmpty()) {
    setEmpty();
    return;
  }
  if (isEmpty())
    return;
  intersectMembersWithZone(zone);
  mergeRecord(rec_, 0, MERGE_PAIR_ONLY);
}

void fed_t::intersectWithMatrix(const rawbound_t *m) {
  if (isEmpty())
    return;
  intersectMembersWithMatrix(m);
  mergeRecord(rec_, 0, MERGE_PAIR_ONLY);
}

void fed_t::intersectWith(const fed_t &other) {
  if (rec_ == other.rec_)
    return;
  if (other.isEmpty()) {
    setEmpty();
    return;
  }
  if (isEmpty())
    return;
  makeWritable();
  fed_t result(rec_->dim);
  // (A1 or A2) and (O1 or O2) is built as one intersected copy of the member list per zone of
  // `other`. The first zone is left out here because it gets the original list at the end, saving
  // one clone.
  for (const ZoneNode *o = other.rec_->head->next; o != nullptr; o = o->next) {
    fed_t t(allocateRecord(rec_->dim, rec_->size, cloneZoneList(rec_->head, nullptr)));
    t.intersectMembersWithZone(o->zone);
    const std::uint32_t before = result.rec_->size;
    result.stealToBack(t);
    mergeRecord(result.rec_, before, MERGE_PAIR_ONLY);
  }
  // This overwrites the members, so it must follow the loop that clones them.
  intersectMembersWithZone(other.rec_->head->zone);
  const std::uint32_t before = result.rec_->size;
  result.stealToBack(*this);
  *this = std::move(result);
  mergeRecord(rec_, before, MERGE_PAIR_ONLY);
}

// ---- Subtraction

void fed_t::subtractCore(const rawbound_t *b) {
  // Needs a writable record, dimension 2 or more, and a closed, non-empty b. Members are taken off
  // the list one by one, and what survives of each is gathered in `kept`.
  const std::uint32_t n = rec_->dim;
  ZoneNode *kept = nullptr;
  std::uint32_t keptCount = 0;
  ScratchWords<64> bitWords(graphWords(n));
  std::uint32_t *bits = bitWords.data();
  bool analysed = false;
  std::uint32_t c = 0;
  ZoneNode *node = rec_->head;
  rec_->head = nullptr;
  while (node != nullptr) {
    ZoneNode *next = node->next;
    if (!matricesIntersect(node->zone.matrix(), b, n)) {
      node->next = kept;
      kept = node;
      ++keptCount;
      node = next;
      continue;
    }
    // The graph of b is worked out once, at the first member that meets it, so a subtraction that
    // touches nothing stays cheap. Bounds that only say clocks are non-negative are dropped, since
    // they can cut nothing off.
    if (!analysed) {
      c = analyzeMinimalGraph(b, n, bits);
      c = pruneNonNegativeBounds(b, n, bits, c);
      analysed = true;
    }
    if (c == 0) {
      // B holds every valuation with non-negative clocks.
      releaseZoneList(kept);
      releaseNode(node);
      releaseZoneList(next);
      rec_->size = 0;
      return;
    }
    std::uint32_t pieceCount;
    ZoneNode *pieces = splitMember(node, b, n, bits, c, pieceCount);
    // The pieces of one member are disjoint, but members may overlap, so a piece can lie in a zone
    // already kept or the other way round.
    removeMutualInclusions(kept, keptCount, pieces, pieceCount);
    kept = joinByLength(kept, keptCount, pieces, pieceCount);
    keptCount += pieceCount;
    node = next;
  }
  rec_->head = kept;
  rec_->size = keptCount;
}

void fed_t::subtract(const fed_t &other) {
  if (rec_ == other.rec_) {
    setEmpty();
    return;
  }
  if (other.rec_->size == 1) {
    subtractZone(other.rec_->head->zone);
    return;
  }
  if (isEmpty() || other.isEmpty())
    return;
  // Dimension 1 has a single valuation, so subtracting one non-empty set from another leaves
  // nothing.
  if (rec_->dim < 2) {
    setEmpty();
    return;
  }
  makeWritable();
  // A minus (O1 or O2) is (A minus O1) minus O2, so one zone after another is taken from what is
  // left.
  for (const ZoneNode *o = other.rec_->head; o != nullptr && !isEmpty(); o = o->next)
    subtractCore(o->zone.matrix());
}

void fed_t::subtractZone(const zone_t &zone) {
  if (isEmpty() || zone.isEmpty())
    return;
  if (rec_->dim < 2) {
    setEmpty();
    return;
  }
  // Keep the zone's block alive even when it is one of our own members.
  const zone_t keep = zone;
  makeWritable();
  subtractCore(keep.matrix());
}

void fed_t::subtractMatrix(const rawbound_t *m) {
  if (isEmpty())
    return;
  if (rec_->dim < 2) {
    setEmpty();
    return;
  }
  // Unlike in subtractZone, nothing here keeps m alive, so m must not be the matrix of one of this
  // federation's members.
  makeWritable();
  subtractCore(m);
}

fed_t fed_t::difference(const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  fed_t out(n);
  if (n < 2)
    return out;
  zone_t za(n);
  za.assignMatrix(a, n);
  out.assignZone(za);
  if (matricesIntersect(a, b, n))
    out.subtractCore(b);
  return out;
}

fed_t fed_t::difference(const zone_t &a, const rawbound_t *b) {
  const std::uint32_t n = a.dimension();
  fed_t out(n);
  if (a.isEmpty() || n < 2)
    return out;
  out.assignZone(a);
  if (matricesIntersect(a.matrix(), b, n))
    out.subtractCore(b);
  return out;
}

fed_t fed_t::difference(const zone_t &a, const zone_t &b) {
  if (b.isEmpty())
    return fed_t(a);
  if (a.isEmpty())
    return fed_t(a.dimension());
  const zone_t keep = b;
  return difference(a, keep.matrix());
}

void fed_t::removeIncludedIn(const fed_t &other) {
  if (rec_ == other.rec_) {
    setEmpty();
    return;
  }
  if (other.isEmpty())
    return;
  makeWritable();
  ZoneNode **link = &rec_->head;
  while (*link != nullptr) {
    ZoneNode *node = *link;
    // Only a member inside a single zone of `other` is removed; one covered by several zones
    // together stays.
    if ((other.relationToZone(node->zone) & Superset) != 0) {
      *link = node->next;
      releaseNode(node);
      --rec_->size;
    } else {
      link = &node->next;
    }
  }
}

// ---- Inclusion and intersection tests

bool fed_t::isSubsetOfZone(const zone_t &zone) const {
  if (isEmpty())
    return true;
  if (zone.isEmpty())
    return false;
  return isSubsetOfMatrix(zone.matrix());
}

bool fed_t::isSubsetOfMatrix(const rawbound_t *m) const {
  // A union lies in m exactly when each member does, so this test needs no subtraction; an empty
  // federation passes.
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (!matrixIsSubset(p->zone.matrix(), m, rec_->dim))
      return false;
  return true;
}

bool fed_t::someMemberIncludes(const zone_t &zone) const {
  if (zone.isEmpty())
    return true;
  return someMemberIncludesMatrix(zone.matrix());
}

bool fed_t::someMemberIncludesMatrix(const rawbound_t *m) const {
  // A yes is final, but a no only means that no single member is enough.
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (matrixIsSubset(m, p->zone.matrix(), rec_->dim))
      return true;
  return false;
}

bool fed_t::includesZone(const zone_t &zone) const {
  if (zone.isEmpty())
    return true;
  if (isEmpty())
    return false;
  if (someMemberIncludes(zone))
    return true;
  if (rec_->size == 1)
    return false;
  // Several members may cover the zone together: [1,4] lies in neither [0,2] nor (2,5], but taking
  // away the first leaves (2,4] and the second leaves nothing.
  fed_t rest(zone);
  rest.subtract(*this);
  return rest.isEmpty();
}

bool fed_t::includesMatrix(const rawbound_t *m) const {
  if (isEmpty())
    return false;
  if (rec_->dim < 2 || someMemberIncludesMatrix(m))
    return true;
  if (rec_->size == 1)
    return false;
  fed_t rest(rec_->dim);
  rest.assignMatrix(m);
  rest.subtract(*this);
  return rest.isEmpty();
}

bool fed_t::isSubsetOf(const fed_t &other) const {
  if (isEmpty() || rec_ == other.rec_)
    return true;
  if (other.isEmpty())
    return false;
  if (rec_->size == 1)
    return other.includesZone(rec_->head->zone);
  // Cheap try: does this federation lie in the first zone of `other`? If that is its only zone the
  // answer is exact, otherwise subtraction decides.
  if ((relationToMatrix(other.rec_->head->zone.matrix(), other.rec_->dim) & Subset) != 0)
    return true;
  if (other.rec_->size == 1)
    return false;
  fed_t rest(*this);
  rest.subtract(other);
  return rest.isEmpty();
}

bool fed_t::intersects(const fed_t &other) const {
  if (rec_ == other.rec_)
    return !isEmpty();
  if (isEmpty() || other.isEmpty())
    return false;
  // Pointers to the matrices are laid out flat, so the inner loop need not walk a list; up to 32
  // fit on the stack, and more go to the heap.
  constexpr std::uint32_t kLocal = 32;
  const rawbound_t *local[kLocal];
  std::vector<const rawbound_t *> heap;
  const rawbound_t **mats = local;
  if (other.rec_->size > kLocal) {
    heap.resize(other.rec_->size);
    mats = heap.data();
  }
  other.memberMatrices(mats);
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    for (std::uint32_t k = 0; k < other.rec_->size; ++k)
      if (matricesShareValuation(p->zone.matrix(), mats[k], rec_->dim))
        return true;
  return false;
}

bool fed_t::intersects(const zone_t &zone) const {
  if (zone.isEmpty())
    return false;
  return intersectsMatrix(zone.matrix());
}

bool fed_t::intersectsMatrix(const rawbound_t *m) const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (matricesShareValuation(p->zone.matrix(), m, rec_->dim))
      return true;
  return false;
}

// ---- Relations

Relation fed_t::relationToMatrix(const rawbound_t *m, std::uint32_t n) const {
  if (n != rec_->dim)
    return Different;
  if (isEmpty())
    return Subset;
  if (rec_->size == 1)
    return compareMatrices(rec_->head->zone.matrix(), m, n);
  // Superset needs one member that includes m, Subset needs each member inside m, and both bits
  // together mean Equal. A matrix covered only by several members jointly gets no Superset;
  // exactRelationToMatrix finds that case.
  int superset = 0, subset = Subset;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    if (superset == 0 && matrixIsSubset(m, p->zone.matrix(), n))
      superset = Superset;
    if (subset != 0 && !matrixIsSubset(p->zone.matrix(), m, n))
      subset = 0;
  }
  return static_cast<Relation>(superset | subset);
}

Relation fed_t::relationToZone(const zone_t &zone) const {
  if (zone.dimension() != rec_->dim)
    return Different;
  if (isEmpty())
    return zone.isEmpty() ? Equal : Subset;
  if (zone.isEmpty())
    return Superset;
  return relationToMatrix(zone.matrix(), rec_->dim);
}

Relation fed_t::relationTo(const fed_t &other) const {
  if (rec_ == other.rec_)
    return Equal;
  if (rec_->dim != other.rec_->dim)
    return Different;
  if (isEmpty())
    return other.isEmpty() ? Equal : Subset;
  if (other.isEmpty())
    return Superset;
  if (other.rec_->size == 1)
    return relationToMatrix(other.rec_->head->zone.matrix(), rec_->dim);
  const std::uint32_t n = rec_->dim;
  // One flag word per position serves both sides: bit 2 says member j of this federation is
  // included in some member of the other, bit 1 that member k of the other is included in
  // some member of this one.
  ScratchWords<64> flagWords(std::max(rec_->size, other.rec_->size));
  std::uint32_t *flag = flagWords.data();
  std::fill(flag, flag + std::max(rec_->size, other.rec_->size), 0u);
  std::uint32_t j = 0;
  for (const ZoneNode *a = rec_->head; a != nullptr; a = a->next, ++j) {
    std::uint32_t k = 0;
    for (const ZoneNode *b = other.rec_->head; b != nullptr; b = b->next, ++k) {
      if ((flag[j] & Subset) != 0 && (flag[k] & Superset) != 0)
        continue;
      const std::uint32_t r = compareMatrices(a->zone.matrix(), b->zone.matrix(), n);
      flag[j] |= r & Subset;
      flag[k] |= r & Superset;
    }
  }
  bool subset = true, superset = true;
  for (std::uint32_t x = 0; x < rec_->size; ++x)
    subset = subset && (flag[x] & Subset) != 0;
  for (std::uint32_t x = 0; x < other.rec_->size; ++x)
    superset = superset && (flag[x] & Superset) != 0;
  // Inclusion is found only member in member, so a missing bit does not prove the opposite;
  // exactRelationTo settles it.
  return static_cast<Relation>((subset ? Subset : 0) | (superset ? Superset : 0));
}

Relation fed_t::exactRelationTo(const fed_t &other) const {
  if (rec_ == other.rec_)
    return Equal;
  if (rec_->dim != other.rec_->dim)
    return Different;
  return static_cast<Relation>((isSubsetOf(other) ? Subset : 0) |
                               (other.isSubsetOf(*this) ? Superset : 0));
}

Relation fed_t::exactRelationToZone(const zone_t &zone) const {
  if (zone.dimension() != rec_->dim)
    return Different;
  return static_cast<Relation>((isSubsetOfZone(zone) ? Subset : 0) |
                               (includesZone(zone) ? Superset : 0));
}

Relation fed_t::exactRelationToMatrix(const rawbound_t *m, std::uint32_t n) const {
  if (n != rec_->dim)
    return Different;
  return static_cast<Relation>((isSubsetOfMatrix(m) ? Subset : 0) |
                               (includesMatrix(m) ? Superset : 0));
}

bool intersects(const zone_t &zone, const fed_t &fed) { return fed.intersects(zone); }

void convexUnionWith(zone_t &zone, const fed_t &fed) {
  // The zone grows member by member into one convex zone containing them all; an empty federation
  // leaves it unchanged.
  for (const ZoneNode *p = fed.head(); p != nullptr; p = p->next)
    zone.convexUnionWith(p->zone);
}

} // namespace dbm
