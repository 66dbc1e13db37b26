// Federation reductions: pairwise inclusion removal, exact redundancy removal, the convex merge
// of member pairs and the reductions through convex hulls. None changes the denoted set.

#include <cstring>
#include <vector>

#include "dbm/federation.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

// Lowers the number of zones in a federation by dropping covered members and by replacing several
// with one hull. mergeRecord is the pairwise core: analysePair compares two matrices, and mayMerge
// checks a candidate hull by subtraction before it replaces anything. partitionReduce splits the
// members into linked groups and runs mergeReduce, then convexHullReduce, on each. A record must
// be writable before a pointer into its list is taken for editing, and size must follow each
// unlink.
bool mergeHeuristic = true;

inline bool finite(rawbound_t r) { return r != RAW_UNBOUNDED; }

/// True when a sum of two opposite bounds leaves no room between the zones; the sum counts as
/// weak when either bound is, so zones that touch with one side closed are not separated.
inline bool separatedBy(rawbound_t a, rawbound_t b) {
  // The 64-bit sum cannot overflow. A set low bit marks a weak bound: raw 7 (<= 3) with -6 (< -3)
  // gives 1, not separated, while 6 with -6 gives 0, separated.
  return finite(a) && finite(b) && std::int64_t{a} + b - (a & b & 1) <= 0;
}

/// What one pass over the clock pairs of a current member C and an earlier member P tells.
struct PairInfo {
  bool separated = false;
  bool cInsideP = true;
  bool pInsideC = true;
  std::uint32_t equalRows = 0; ///< rows r with an equal bound pair (k, r) for some k < r
};

PairInfo analysePair(const rawbound_t *C, const rawbound_t *P, std::uint32_t n) {
  PairInfo info;
  for (std::uint32_t r = 1; r < n; ++r) {
    bool rowEqual = false;
    for (std::uint32_t k = 0; k < r; ++k) {
      const rawbound_t c1 = P[k * n + r], c2 = C[r * n + k];
      const rawbound_t c3 = C[k * n + r], c4 = P[r * n + k];
      if (separatedBy(c1, c2) || separatedBy(c3, c4)) {
        // The other fields cover only the pairs seen so far, so callers must test separated before
        // they use them.
        info.separated = true;
        return info;
      }
      info.cInsideP = info.cInsideP && c3 <= c1 && c2 <= c4;
      info.pInsideC = info.pInsideC && c1 <= c3 && c4 <= c2;
      rowEqual = rowEqual || (c1 == c3 && c2 == c4);
    }
    if (rowEqual)
      ++info.equalRows;
  }
  return info;
}

/// Decides whether the convex union H of C and P may replace them in the record.
bool mayMerge(const FedRecord *rec, const ZoneNode *C, const ZoneNode *P, const zone_t &hull,
              MergeMode mode) {
  // This is the part of the hull outside C. If P holds all of it, the hull equals the union of C
  // and P and adds no point.
  fed_t rest(hull);
  rest.subtractZone(C->zone);
  if (rest.isSubsetOfZone(P->zone))
    return true;
  // From here the hull has points outside C and P, so it is allowed only if other members already
  // hold them.
  if (mode == MERGE_PAIR_ONLY)
    return false;
  rest.subtractZone(P->zone);
  if (rest.isEmpty())
    return true;
  for (const ZoneNode *o = rec->head; o != nullptr; o = o->next) {
    if (o == C || o == P)
      continue;
    if (mode == MERGE_SINGLE_COVER)
      rest.pruneForInsert(o->zone.matrix());
    else
      rest.subtractZone(o->zone);
    if (rest.isEmpty())
      return true;
  }
  return false;
}

} // namespace

void fed_t::setMergeHeuristic(bool on) { mergeHeuristic = on; }

void fed_t::removeMutualInclusions(ZoneNode *&a, std::uint32_t &aCount, ZoneNode *&b,
                                   std::uint32_t &bCount) {
  ZoneNode **xLink = &a;
  while (*xLink != nullptr) {
    ZoneNode *x = *xLink;
    bool xRemoved = false;
    ZoneNode **yLink = &b;
    while (*yLink != nullptr) {
      ZoneNode *y = *yLink;
      const Relation r = x->zone.relationTo(y->zone);
      if (r == Superset) {
        *yLink = y->next;
        releaseNode(y);
        --bCount;
        continue;
      }
      // Of two equal zones the one in list a goes and its twin in b stays. The loop must end here
      // because x has been released.
      if (r == Subset || r == Equal) {
        *xLink = x->next;
        releaseNode(x);
        --aCount;
        xRemoved = true;
        break;
      }
      yLink = &y->next;
    }
    if (!xRemoved)
      xLink = &x->next;
  }
}

void fed_t::removeIncludedMembers() {
  if (rec_->size < 2)
    return;
  makeWritable();
  const std::uint32_t n = rec_->dim;
  ZoneNode **xLink = &rec_->head;
  while (*xLink != nullptr) {
    ZoneNode *x = *xLink;
    bool xRemoved = false;
    // Later members are enough, since the earlier ones met x on their own turn. Of equal zones the
    // first in the list stays.
    ZoneNode **yLink = &x->next;
    while (*yLink != nullptr) {
      ZoneNode *y = *yLink;
      const Relation r = compareMatrices(x->zone.matrix(), y->zone.matrix(), n);
      if (r == Superset || r == Equal) {
        *yLink = y->next;
        releaseNode(y);
        --rec_->size;
        continue;
      }
      if (r == Subset) {
        *xLink = x->next;
        releaseNode(x);
        --rec_->size;
        xRemoved = true;
        break;
      }
      yLink = &y->next;
    }
    if (!xRemoved)
      xLink = &x->next;
  }
}

void fed_t::removeRedundantMembers() {
  if (rec_->size < 2)
    return;
  makeWritable();
  ZoneNode **link = &rec_->head;
  while (*link != nullptr) {
    // The node leaves the list, and size drops with it, so that the tests below see only the
    // others; left in, it would cover itself.
    ZoneNode *node = *link;
    *link = node->next;
    --rec_->size;
    if (isSubsetOfZone(node->zone)) {
      releaseZoneList(rec_->head);
      node->next = nullptr;
      rec_->head = node;
      rec_->size = 1;
      return;
    }
    // The others may cover the zone jointly: of [0,2], [1,3], [2,4] on one clock, the middle one
    // goes. Later tests run against the shortened list, so zones that cover each other cannot all
    // vanish.
    if (includesZone(node->zone)) {
      releaseNode(node);
      if (rec_->size < 2)
        return;
      continue;
    }
    node->next = *link;
    *link = node;
    ++rec_->size;
    link = &node->next;
  }
}

void fed_t::mergeConvexPairs(std::uint32_t start, MergeMode mode) {
  if (rec_->size < 2)
    return;
  makeWritable();
  mergeRecord(rec_, start, mode);
}

// Frees nodes in place, so the caller must have made the record writable. Members before start are
// never taken as C but still serve as P.
void fed_t::mergeRecord(FedRecord *rec, std::uint32_t start, MergeMode mode) {
  if (rec->size < 2)
    return;
  const std::uint32_t n = rec->dim;
  ZoneNode **cLink = &rec->head;
  for (std::uint32_t s = 0; s < start; ++s) {
    if (*cLink == nullptr)
      return;
    cLink = &(*cLink)->next;
  }
  while (*cLink != nullptr) {
    ZoneNode *C = *cLink;
    bool cRemoved = false;
    ZoneNode **pLink = &rec->head;
    while (*pLink != C) {
      ZoneNode *P = *pLink;
      PairInfo info;
      if (n >= 2)
        info = analysePair(C->zone.matrix(), P->zone.matrix(), n);
      if (n < 2 || (!info.separated && info.cInsideP)) {
        // Every non-empty zone of dimension 1 is the same one.
        *cLink = C->next;
        releaseNode(C);
        --rec->size;
        cRemoved = true;
        break;
      }
      if (info.separated) {
        pLink = &P->next;
        continue;
      }
      bool removeP = info.pInsideC;
      if (!removeP) {
        // Dimension 2 has a single row, so the extra 1 lets every such pair be tried.
        const std::uint32_t e = info.equalRows + (n < 3 ? 1 : 0);
        // With n = 5 there are four rows, and the heuristic wants an equal bound pair in at least
        // three; otherwise one row is enough.
        const bool attempt = (mode == MERGE_PAIR_ONLY && mergeHeuristic) ? n <= e + 2 : e >= 1;
        if (attempt) {
          zone_t hull = C->zone;
          hull.convexUnionWith(P->zone);
          if (mayMerge(rec, C, P, hull, mode)) {
            C->zone = std::move(hull);
            removeP = true;
          }
        }
      }
      if (!removeP) {
        pLink = &P->next;
        continue;
      }
      // When P stands directly before C, cLink points into P, which is about to be released, so it
      // moves back to the link leading to P.
      if (cLink == &P->next)
        cLink = pLink;
      *pLink = P->next;
      releaseNode(P);
      --rec->size;
      if (!info.pInsideC)
        pLink = &rec->head; // merged: compare the grown member with every earlier one again
    }
    if (!cRemoved)
      cLink = &C->next;
  }
}

void fed_t::convexHullReduce() {
  if (rec_->size < 2)
    return;
  const std::uint32_t size = rec_->size;
  zone_t hull = rec_->head->zone;
  for (const ZoneNode *p = rec_->head->next; p != nullptr; p = p->next)
    hull.convexUnionWith(p->zone);
  // The gaps are the points of the hull that no member holds. Taking them out of the hull again
  // gives the same set, perhaps in fewer zones.
  fed_t gaps(hull);
  gaps.subtract(*this);
  // The limits bound the work: 4 members give up above 20 gaps, or above 4 once merged, and with 3
  // gaps left, at 21 or more cover zones.
  if (size * 5 < gaps.size())
    return;
  gaps.mergeConvexPairs(0, MERGE_PAIR_ONLY);
  if (size < gaps.size())
    return;
  fed_t cover(hull);
  cover.subtract(gaps);
  if (cover.size() >= 3 * size + 3 * gaps.size())
    return;
  cover.mergeConvexPairs(0, MERGE_PAIR_ONLY);
  // The record has only been read so far, so no makeWritable is needed; the assignment replaces it
  // whole.
  if (cover.size() < rec_->size)
    *this = std::move(cover);
}

void fed_t::mergeReduce() {
  if (rec_->size < 2)
    return;
  makeWritable();
  const std::uint32_t n = rec_->dim;
  for (ZoneNode *x = rec_->head; x != nullptr; x = x->next) {
    // A wider hull can make a member fit that failed earlier, so passes repeat until one brings no
    // growth.
    bool grew = true;
    while (grew) {
      grew = false;
      zone_t hull = x->zone;
      for (const ZoneNode *y = rec_->head; y != nullptr; y = y->next) {
        if (y == x)
          continue;
        const PairInfo info = analysePair(hull.matrix(), y->zone.matrix(), n);
        // Nested zones are skipped because their hull is just the larger one.
        if (info.separated || info.cInsideP || info.pInsideC ||
            info.equalRows + (n < 3 ? 1 : 0) == 0)
          continue;
        zone_t wider = hull;
        wider.convexUnionWith(y->zone);
        // The test asks the whole federation, so third members may supply the points between the
        // two zones. The list stays unchanged until the pass ends.
        if (includesZone(wider)) {
          hull = std::move(wider);
          grew = true;
        }
      }
      if (!grew)
        break;
      x->zone = std::move(hull);
      ZoneNode **link = &rec_->head;
      while (*link != nullptr) {
        ZoneNode *y = *link;
        // Absorbed members lie within the new x and go here. x itself is kept, so the outer loop
        // can still follow its next pointer.
        if (y != x && matrixIsSubset(y->zone.matrix(), x->zone.matrix(), n)) {
          *link = y->next;
          releaseNode(y);
          --rec_->size;
        } else {
          link = &y->next;
        }
      }
    }
  }
}

void fed_t::partitionReduce() {
  if (rec_->size == 2) {
    mergeReduce();
    return;
  }
  if (rec_->size < 2)
    return;
  const std::uint32_t n = rec_->dim;
  std::vector<ZoneNode *> rest(rec_->size);
  detachNodes(rest.data());
  std::vector<rawbound_t> scratch(std::size_t{n} * n);
  fed_t result(n);
  std::vector<ZoneNode *> group;
  std::size_t taken = 0; // rest[0 .. taken) moved into groups already (marked null)
  while (taken < rest.size()) {
    group.clear();
    for (ZoneNode *&node : rest)
      if (node != nullptr) {
        group.push_back(node);
        node = nullptr;
        ++taken;
        break;
      }
    // The group grows while it is scanned, which makes the links transitive: if A meets B and B
    // meets C, all three join even when A and C do not meet. An index is used because push_back
    // may move the storage.
    for (std::size_t g = 0; g < group.size(); ++g)
      for (ZoneNode *&node : rest)
        if (node != nullptr &&
            intersectRelaxed(scratch.data(), group[g]->zone.matrix(), node->zone.matrix(), n)) {
          group.push_back(node);
          node = nullptr;
          ++taken;
        }
    fed_t part(n);
    part.attachNodes(group.data(), static_cast<std::uint32_t>(group.size()));
    part.mergeReduce();
    part.convexHullReduce();
    result.steal(part);
  }
  *this = std::move(result);
}

} // namespace dbm
