// Federation delay operators that avoid bad zones: the valuations from which a delay reaches
// the federation without passing through a bad zone (backward), those reachable by delay
// without entering a bad federation (forward), the inclusion test in such a backward set, and
// the facets and filtered pasts that these computations use.

#include "dbm/federation.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

/// z := the past of z, intersected with the invariant when there is one.
void pastWithin(zone_t &z, const rawbound_t *invariant) {
  if (z.isEmpty())
    return;
  z.past();
  if (invariant != nullptr)
    z.intersectWithMatrix(invariant);
}

void pastWithin(fed_t &f, const rawbound_t *invariant) {
  f.past();
  if (invariant != nullptr)
    f.intersectWithMatrix(invariant);
}

/// The valuations from which a delay reaches z while avoiding `bad` (a zone that also comes
/// in through `badPast` = its past within the invariant, computed on first use).
fed_t pastAvoidingOne(const zone_t &z, const zone_t &bad, zone_t &badPast, bool &haveBadPast,
                      const rawbound_t *invariant) {
  zone_t d = z;
  pastWithin(d, invariant);
  fed_t p(d);
  // A past that misses `bad` cannot lead through it, so the whole past is the answer.
  if (d.isEmpty() || !d.intersects(bad))
    return p;
  // The caller owns this cache and must pair it with one `bad` and one invariant: the zone
  // overload shares it over all members, the federation overload starts a fresh one for each pair.
  if (!haveBadPast) {
    badPast = bad;
    pastWithin(badPast, invariant);
    haveBadPast = true;
  }
  // This cuts everything at or before `bad`, which is too much where z starts ahead of it; q puts
  // that part back. For one clock, z = [2,10] and bad = [4,6]: the past [0,10] less [0,6] leaves
  // (6,10], q becomes [2,4) and its past [0,4), so the result is [0,4) and (6,10].
  p.subtractZone(badPast);
  // Valuations of z that lie before the bad zone but not in it: their past cannot cross the
  // (convex) bad zone on its way to them.
  fed_t q(badPast);
  q.intersectWithZone(z);
  q.subtractZone(bad);
  pastWithin(q, invariant);
  const std::uint32_t before = p.size();
  p.stealToBack(q);
  p.mergeConvexPairs(before, MERGE_PAIR_ONLY);
  return p;
}

} // namespace

// Moves the zones of `other` behind the present ones, then merges with the old size as the
// boundary. `other` is left empty.
void fed_t::appendMerged(fed_t &other) {
  if (other.isEmpty())
    return;
  const std::uint32_t before = rec_->size;
  stealToBack(other);
  mergeRecord(rec_, before, MERGE_PAIR_ONLY);
}

void fed_t::pastAvoiding(const zone_t &badArg, const rawbound_t *invariant) {
  const zone_t bad = badArg;
  if (bad.isEmpty()) {
    pastWithin(*this, invariant);
    return;
  }
  if (isEmpty())
    return;
  fed_t result(rec_->dim);
  zone_t badPast(rec_->dim);
  bool haveBadPast = false;
  const fed_t self = *this; // the members stay alive while the result is built
  for (const ZoneNode *z = self.rec_->head; z != nullptr; z = z->next) {
    fed_t p = pastAvoidingOne(z->zone, bad, badPast, haveBadPast, invariant);
    result.appendMerged(p);
  }
  *this = std::move(result);
}

void fed_t::pastAvoiding(const fed_t &badArg, const rawbound_t *invariant) {
  // When the goal is the bad set itself, every arrival is in a bad zone and nothing qualifies.
  if (rec_ == badArg.rec_) {
    setEmpty();
    return;
  }
  const fed_t bad = badArg;
  if (bad.isEmpty()) {
    pastWithin(*this, invariant);
    return;
  }
  if (bad.size() == 1) {
    pastAvoiding(bad.rec_->head->zone, invariant);
    return;
  }
  if (isEmpty())
    return;
  const std::uint32_t n = rec_->dim;
  fed_t result(n);
  const fed_t self = *this;
  for (const ZoneNode *z = self.rec_->head; z != nullptr; z = z->next) {
    zone_t d = z->zone;
    pastWithin(d, invariant);
    zone_t firstPast(n);
    bool haveFirst = false;
    fed_t p = pastAvoidingOne(z->zone, bad.rec_->head->zone, firstPast, haveFirst, invariant);
    // The sets for the single bad zones are intersected. This loses nothing: if one delay reaches
    // the good zone around b1 and another around b2, the shorter of the two is a prefix of the
    // longer and avoids both.
    for (const ZoneNode *b = bad.rec_->head->next; b != nullptr && !p.isEmpty(); b = b->next) {
      if (d.isEmpty() || !d.intersects(b->zone))
        continue;
      zone_t badPast(n);
      bool haveBadPast = false;
      fed_t c = pastAvoidingOne(z->zone, b->zone, badPast, haveBadPast, invariant);
      p.intersectWith(c);
    }
    result.appendMerged(p);
  }
  *this = std::move(result);
}

void fed_t::pastAvoiding(const rawbound_t *bad, std::uint32_t n, const rawbound_t *invariant) {
  zone_t badZone(n);
  badZone.assignMatrix(bad, n);
  pastAvoiding(badZone, invariant);
}

bool fed_t::isSubsetOfPastAvoiding(const fed_t &good, const fed_t &bad) const {
  if (isEmpty())
    return true;
  if (good.isEmpty() || good.rec_ == bad.rec_)
    return false;
  fed_t goodPast = good;
  goodPast.past();
  const Relation c = relationTo(goodPast);
  if (bad.isEmpty() || (c & Subset) == 0)
    return (c & Subset) != 0;
  // The part of the good past that some delay leads into the good set without meeting `b`.
  auto avoiding = [&](const zone_t &b) {
    zone_t badPast = b;
    badPast.past();
    // As in pastAvoidingOne, but for all good zones at once and without an invariant: cut all that
    // lies at or before `b`, then restore the past of the good points that come ahead of it.
    fed_t x = good;
    x.intersectWithZone(badPast);
    fed_t out = goodPast;
    out.subtractZone(badPast);
    if (!x.isEmpty()) {
      x.subtractZone(b);
      x.past();
      out.stealPruned(x);
    }
    return out;
  };
  fed_t allowed = avoiding(bad.rec_->head->zone);
  if (bad.size() == 1)
    return isSubsetOf(allowed);
  if ((relationTo(allowed) & Subset) == 0)
    return false;
  for (const ZoneNode *b = bad.rec_->head->next; b != nullptr; b = b->next) {
    if (allowed.isEmpty())
      return false;
    fed_t d = avoiding(b->zone);
    if ((relationTo(d) & Subset) == 0)
      return false;
    allowed.intersectWith(d);
  }
  return isSubsetOf(allowed);
}

bool fed_t::futureAvoidingStep(fed_t &out, const zone_t &good, const zone_t &goodFuture,
                               const zone_t &bad) {
  // Zero delay already lies in `bad`, so nothing is reachable. `out` is not touched here; both
  // callers pass it empty.
  if (good.isSubsetOf(bad))
    return true;
  zone_t badFuture = bad;
  if (!badFuture.isEmpty())
    badFuture.future();
  fed_t f(badFuture);
  out.assignZone(goodFuture);
  // Points of `good` that are past the bad zone but outside it: as the zone is convex, further
  // delay cannot enter it again, so their whole future is added.
  fed_t x(good);
  x.intersectWithZone(badFuture);
  x.subtractZone(bad);
  x.future();
  out.subtract(f);
  out.unionWith(x);
  // The copy is taken before the lower bounds are relaxed, so the facet test sees only valuations
  // that were really reached. It fails if one of them lies on a closed upper facet outside `good`:
  // with good = [0,2] and bad = (4,6), [0,4] is reached and 4 is such a point, while bad = [4,6]
  // leaves [0,4) and passes.
  fed_t reached = out;
  out.relaxLowerBoundsOf(0);
  out.removeIncludedMembers();
  fed_t uncovered = out.uncoveredUpperFacets();
  uncovered.subtractZone(good);
  reached.intersectWith(uncovered);
  return reached.isEmpty();
}

bool fed_t::futureAvoiding(const fed_t &bad) {
  if (rec_ == bad.rec_ || (relationTo(bad) & Subset) != 0) {
    setEmpty();
    return true;
  }
  if (bad.isEmpty() || isEmpty()) {
    future();
    return true;
  }
  const std::uint32_t n = rec_->dim;
  fed_t result(n);
  for (const ZoneNode *z = rec_->head; z != nullptr; z = z->next) {
    zone_t up = z->zone;
    up.future();
    fed_t t(n);
    // On failure this federation is left as it was, since the results are gathered in `result`
    // until the end.
    if (!futureAvoidingStep(t, z->zone, up, bad.rec_->head->zone))
      return false;
    for (const ZoneNode *b = bad.rec_->head->next; b != nullptr && !t.isEmpty(); b = b->next) {
      fed_t t2(n);
      if (!futureAvoidingStep(t2, z->zone, up, b->zone))
        return false;
      t.intersectWith(t2);
    }
    result.appendMerged(t);
  }
  *this = std::move(result);
  return true;
}

fed_t fed_t::pastOfLowerFacets() const {
  if (isEmpty())
    return *this;
  const std::uint32_t n = rec_->dim;
  fed_t result(n);
  if (n < 2)
    return result;
  for (const ZoneNode *z = rec_->head; z != nullptr; z = z->next) {
    fed_t t(n);
    for (std::uint32_t i = 1; i < n; ++i) {
      // Row 0 holds x0 - xi, the negated lower bound. One strict entry in any member makes the
      // whole answer empty, not just that facet.
      const rawbound_t lower = z->zone.matrix()[i];
      if (isStrict(lower))
        return fed_t(n);
      zone_t facet = z->zone;
      // Adds the opposite weak bound and so fixes xi at its lower bound: for xi >= 3 the entry is
      // <=-3, raw -5, and 2 - (-5) = 7 is xi <= 3.
      if (facet.addConstraint(i, 0, 2 - lower)) {
        facet.past();
        t.pushFrontNode(allocateNode(nullptr));
        t.rec_->head->zone = std::move(facet);
      }
    }
    result.appendMerged(t);
  }
  return result;
}

fed_t fed_t::uncoveredLowerFacets() const {
  const std::uint32_t n = rec_->dim;
  if (isEmpty() || n < 2)
    return *this;
  fed_t result(n);
  for (const ZoneNode *z = rec_->head; z != nullptr; z = z->next) {
    fed_t t(n);
    for (std::uint32_t i = 1; i < n; ++i) {
      const rawbound_t lower = z->zone.matrix()[i];
      // An open lower bound is not attained, so it has no facet; unlike in pastOfLowerFacets, the
      // other clocks are still tried.
      if (isStrict(lower))
        continue;
      zone_t facet = z->zone;
      if (facet.addConstraint(i, 0, 2 - lower)) {
        t.pushFrontNode(allocateNode(nullptr));
        t.rec_->head->zone = std::move(facet);
      }
    }
    result.appendMerged(t);
  }
  // A facet point of one member may lie inside another and is then no border of the union. With a
  // single member there is nothing to remove.
  if (rec_->size >= 2)
    for (const ZoneNode *z = rec_->head; z != nullptr && !result.isEmpty(); z = z->next) {
      zone_t open = z->zone;
      if (open.tightenLowerBounds())
        result.subtractZone(open);
    }
  return result;
}

fed_t fed_t::uncoveredUpperFacets() const {
  const std::uint32_t n = rec_->dim;
  if (isEmpty())
    return *this;
  fed_t result(n);
  if (n < 2)
    return result;
  for (const ZoneNode *z = rec_->head; z != nullptr; z = z->next) {
    fed_t t(n);
    for (std::uint32_t i = 1; i < n; ++i) {
      const rawbound_t upper = z->zone.matrix()[i * n];
      // Column 0 holds xi - x0, the upper bound. With no bound or a strict one, the zone has no
      // last point along this clock.
      if (upper == RAW_UNBOUNDED || isStrict(upper))
        continue;
      zone_t facet = z->zone;
      if (facet.addConstraint(0, i, 2 - upper)) {
        t.pushFrontNode(allocateNode(nullptr));
        t.rec_->head->zone = std::move(facet);
      }
    }
    result.appendMerged(t);
  }
  if (rec_->size >= 2)
    for (const ZoneNode *z = rec_->head; z != nullptr && !result.isEmpty(); z = z->next) {
      zone_t open = z->zone;
      if (open.tightenUpperBounds())
        result.subtractZone(open);
    }
  return result;
}

bool fed_t::hasMemberAboveUpperBounds(const rawbound_t *m, std::uint32_t n) const {
  // All clocks must have a strictly larger raw upper bound than in m; one tie rejects the member.
  // Below dimension 2 there are no clocks to compare and the first member qualifies.
  for (const ZoneNode *z = rec_->head; z != nullptr; z = z->next) {
    if (n < 2)
      return true;
    bool above = true;
    for (std::uint32_t i = 1; i < n && above; ++i)
      above = m[i * n] < z->zone.matrix()[i * n];
    if (above)
      return true;
  }
  return false;
}

void fed_t::subtractUnlessInsideThenPast(const fed_t &otherArg) {
  if (isEmpty())
    return;
  const fed_t other = otherArg;
  if (!other.isEmpty()) {
    makeWritable();
    for (const ZoneNode *o = other.rec_->head; o != nullptr; o = o->next) {
      if (hasMemberAboveUpperBounds(o->zone.matrix(), rec_->dim))
        continue;
      // Dimension 1 never gets here, because hasMemberAboveUpperBounds then accepts the first
      // member; subtractCore leaves that case to its callers.
      subtractCore(o->zone.matrix());
      if (isEmpty())
        return;
    }
  }
  past();
}

void fed_t::subtractUnlessInsideThenPast(const zone_t &zone) {
  if (isEmpty())
    return;
  if (!zone.isEmpty() && !hasMemberAboveUpperBounds(zone.matrix(), rec_->dim))
    subtractZone(zone);
  past();
}

void fed_t::subtractUnlessInsideThenPast(const rawbound_t *m) {
  if (isEmpty())
    return;
  if (!hasMemberAboveUpperBounds(m, rec_->dim))
    subtractMatrix(m);
  past();
}

} // namespace dbm
