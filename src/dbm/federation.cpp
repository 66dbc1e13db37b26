// Federations: representation, copy-on-write, construction, queries over members, the
// operations that apply one zone operation to every member, and clock-set changes.

#include "dbm/federation.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/bit_vector.h"
#include "base/hash.h"
#include "base/int_array.h"
#include "dbm/raw.h"
#include "dbm/raw_detail.h"
#include "dbm/scratch.h"

namespace dbm {

// ---- Value semantics

fed_t::fed_t(std::uint32_t n) : rec_(allocateRecord(n, 0, nullptr)) {}

// The node holds a copy of the zone handle. An empty zone leaves only its dimension behind,
// because members of a federation are non-empty.
fed_t::fed_t(const zone_t &zone) : rec_(allocateRecord(zone.dimension(), 0, nullptr)) {
  if (!zone.isEmpty()) {
    rec_->head = allocateNode(nullptr);
    rec_->head->zone = zone;
    rec_->size = 1;
  }
}

// The fresh empty record ends up in other after the swap, so the moved-from federation still has a
// valid record: empty, of the same dimension. This allocation is also why the constructor is not
// noexcept.
fed_t::fed_t(fed_t &&other) : rec_(allocateRecord(other.rec_->dim, 0, nullptr)) {
  std::swap(rec_, other.rec_);
}

fed_t &fed_t::operator=(const fed_t &other) noexcept {
  // Counting up before dropping keeps the record alive when both sides hold the same one. With a
  // count of 1, self-assignment goes 1, 2, 1 and never reaches 0.
  ++other.rec_->count;
  dropRecord(rec_);
  rec_ = other.rec_;
  return *this;
}

fed_t &fed_t::operator=(fed_t &&other) noexcept {
  // Nothing is released here. The old record of this federation moves into other and lives until
  // other is destroyed or assigned.
  std::swap(rec_, other.rec_);
  return *this;
}

std::vector<zone_t> fed_t::members() const {
  std::vector<zone_t> out;
  out.reserve(rec_->size);
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    out.push_back(p->zone);
  return out;
}

// ---- Pool and list primitives

ZoneNode *fed_t::allocateNode(ZoneNode *next) {
  return new (zoneNodePool().allocate()) ZoneNode{next, zone_t()};
}

// The braces follow the field order of FedRecord (size, head, count, dim), not the parameter
// order. The caller must pass a size that matches the length of the list.
FedRecord *fed_t::allocateRecord(std::uint32_t n, std::uint32_t size, ZoneNode *head) {
  return new (fedRecordPool().allocate()) FedRecord{size, head, 1, n};
}

ZoneNode *fed_t::cloneZoneList(const ZoneNode *list, ZoneNode *onto) {
  for (; list != nullptr; list = list->next) {
    // Each copy goes in front of the previous one, so a list A, B, C put onto null comes out as C,
    // B, A. Only handles are copied, so the cost is one node per member whatever the dimension.
    onto = allocateNode(onto);
    onto->zone = list->zone;
  }
  return onto;
}

// Nodes are built by placement new in pool storage, so the zone's destructor has to be called by
// hand before the item goes back. Without it the zone's hold on its block would never be given up.
void fed_t::releaseNode(ZoneNode *node) {
  node->zone.~zone_t();
  zoneNodePool().release(node);
}

void fed_t::releaseZoneList(ZoneNode *list) {
  while (list != nullptr) {
    // The successor is read first because the node's storage belongs to the pool again after
    // releaseNode.
    ZoneNode *next = list->next;
    releaseNode(list);
    list = next;
  }
}

void fed_t::releaseRecord(FedRecord *record) {
  releaseZoneList(record->head);
  fedRecordPool().release(record);
}

// Every method that changes the list or a member must call this first. When the record is shared,
// rec_ and all its nodes are replaced, so node pointers and rec_->head have to be read after the
// call, and the list order is reversed from then on.
void fed_t::makeWritable() {
  if (rec_->count == 1)
    return;
  // The count was at least 2, so at least one other holder remains and the old record, which is
  // still read on the next line, stays alive.
  --rec_->count;
  rec_ = allocateRecord(rec_->dim, rec_->size, cloneZoneList(rec_->head, nullptr));
}

void fed_t::pushFrontNode(ZoneNode *node) {
  // The record must be made writable before the node is linked, since its next pointer has to
  // refer to this federation's own list and not to one shared with others.
  makeWritable();
  node->next = rec_->head;
  rec_->head = node;
  ++rec_->size;
}

std::uint32_t fed_t::detachNodes(ZoneNode **array) {
  // Handing out nodes of a shared list would let the caller change other federations. After a
  // clone, the array follows the new, reversed order.
  makeWritable();
  std::uint32_t k = 0;
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    array[k++] = p;
  // Clearing head and size passes ownership on: a later release of this record no longer reaches
  // the nodes in the array.
  rec_->head = nullptr;
  rec_->size = 0;
  return k;
}

void fed_t::attachNodes(ZoneNode **array, std::uint32_t count) {
  setEmpty();
  // setEmpty returns early on a federation that is already empty, so the record may still be
  // shared here and needs its own copy before head and size are written.
  makeWritable();
  for (std::uint32_t k = 0; k + 1 < count; ++k)
    array[k]->next = array[k + 1];
  array[count - 1]->next = nullptr;
  rec_->head = array[0];
  rec_->size = count;
}

// Members are matched by the identity of their block, not by content: an equal matrix in another
// block is not removed. The record becomes writable even when no member matches.
bool fed_t::removeMemberSharing(const zone_t &zone) {
  makeWritable();
  // link addresses the pointer that leads to the current node, either rec_->head or some next
  // field, so unlinking the first member needs no special case.
  for (ZoneNode **link = &rec_->head; *link != nullptr; link = &(*link)->next) {
    if ((*link)->zone.word() == zone.word()) {
      ZoneNode *dead = *link;
      *link = dead->next;
      releaseNode(dead);
      --rec_->size;
      return true;
    }
  }
  return false;
}

void fed_t::dropEmptyMembers() {
  makeWritable();
  removeEmptied();
}

// The record must already be writable. After a removal link stays put, because it now leads to the
// next candidate; only a kept node moves it on. This way runs of empty members are all removed.
bool fed_t::removeEmptied() {
  ZoneNode **link = &rec_->head;
  while (*link != nullptr) {
    ZoneNode *node = *link;
    if (node->zone.isEmpty()) {
      *link = node->next;
      releaseNode(node);
      --rec_->size;
    } else {
      link = &node->next;
    }
  }
  return rec_->head != nullptr;
}

void fed_t::memberMatrices(const rawbound_t **array) const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    *array++ = p->zone.matrix();
}

// ---- Construction and assignment

void fed_t::setEmpty() {
  if (rec_->head == nullptr)
    return;
  setEmpty(rec_->dim);
}

void fed_t::setEmpty(std::uint32_t n) {
  // A record held only here is reused in place. A shared one is left to its other holders and
  // replaced by a new empty record, which avoids cloning a list that would be thrown away at once.
  if (rec_->count == 1) {
    releaseZoneList(rec_->head);
    rec_->head = nullptr;
    rec_->size = 0;
    rec_->dim = n;
  } else {
    --rec_->count;
    rec_ = allocateRecord(n, 0, nullptr);
  }
}

void fed_t::assignZone(const zone_t &zone) {
  if (zone.isEmpty()) {
    setEmpty(zone.dimension());
    return;
  }
  if (rec_->count == 1) {
    // The new node takes its copy before the old list is released, since zone may refer to a
    // member of this very federation.
    ZoneNode *node = allocateNode(nullptr);
    node->zone = zone;
    releaseZoneList(rec_->head);
    rec_->head = node;
    rec_->size = 1;
    rec_->dim = zone.dimension();
  } else {
    --rec_->count;
    rec_ = allocateRecord(zone.dimension(), 1, allocateNode(nullptr));
    rec_->head->zone = zone;
  }
}

void fed_t::assignMatrix(const rawbound_t *m) {
  const std::uint32_t n = rec_->dim;
  // The old members are about to be replaced, so a shared record is swapped for an empty one
  // instead of being cloned through makeWritable.
  if (rec_->count != 1) {
    --rec_->count;
    rec_ = allocateRecord(n, 0, nullptr);
  }
  // A single member of an unshared record keeps its node and only gets a new matrix. With no
  // member or several, the list is rebuilt as one node.
  if (rec_->size == 1) {
    rec_->head->zone.assignMatrix(m, n);
    return;
  }
  releaseZoneList(rec_->head);
  rec_->head = allocateNode(nullptr);
  rec_->head->zone.assignMatrix(m, n);
  rec_->size = 1;
}

void fed_t::makeOrigin() {
  const std::uint32_t n = rec_->dim;
  // When the only member already has every entry at weak zero, the federation is left alone, so it
  // neither allocates nor stops sharing its record.
  if (rec_->size == 1) {
    const rawbound_t *m = rec_->head->zone.matrix();
    if (std::all_of(m, m + std::size_t{n} * n, [](rawbound_t r) { return r == RAW_WEAK_ZERO; }))
      return;
  }
  zone_t z(n);
  z.makeOrigin();
  assignZone(z);
}

void fed_t::makeUnconstrained() {
  const std::uint32_t n = rec_->dim;
  if (rec_->size == 1 && isUnconstrained(rec_->head->zone.matrix(), n))
    return;
  zone_t z(n);
  z.makeUnconstrained();
  assignZone(z);
}

void fed_t::convexHull() {
  if (rec_->size < 2)
    return;
  // The clone may replace and reverse the nodes, so first and rest are taken only after this call.
  makeWritable();
  ZoneNode *first = rec_->head;
  ZoneNode *rest = first->next;
  // The first node is cut off before the others are folded into it, which leaves rest as a
  // separate list that can be released whole.
  first->next = nullptr;
  for (ZoneNode *p = rest; p != nullptr; p = p->next)
    first->zone.convexUnionWith(p->zone);
  releaseZoneList(rest);
  rec_->size = 1;
}

void fed_t::convexHullWith(const fed_t &other) {
  convexHull();
  if (other.isEmpty())
    return;
  // The other federation is hulled in a local zone, so it is not changed. Its members are then
  // joined to this one in a single step.
  zone_t hull = other.rec_->head->zone;
  for (const ZoneNode *p = other.rec_->head->next; p != nullptr; p = p->next)
    hull.convexUnionWith(p->zone);
  convexHullWith(hull);
}

void fed_t::convexHullWith(const zone_t &zoneArg) {
  const zone_t zone = zoneArg; // may be a member that the hull releases
  convexHull();
  if (zone.isEmpty())
    return;
  // After convexHull there is at most one member. With none, the hull is the argument itself, so
  // it is assigned and not united.
  if (isEmpty()) {
    assignZone(zone);
    return;
  }
  makeWritable();
  rec_->head->zone.convexUnionWith(zone);
}

void fed_t::convexHullWith(const rawbound_t *m) {
  convexHull();
  if (isEmpty()) {
    assignMatrix(m);
    return;
  }
  makeWritable();
  rec_->head->zone.convexUnionWith(m);
}

// ---- Queries

std::uint32_t fed_t::hash(std::uint32_t seed) const {
  const std::uint32_t n = rec_->dim;
  const std::size_t bytes = std::size_t{n} * n * sizeof(rawbound_t);
  ScratchWords<64> hashes(rec_->size);
  std::uint32_t k = 0;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    hashes.data()[k++] = base::murmurHash2(p->zone.matrix(), bytes, n * n);
  base::sortUInts(hashes.data(), k);
  return base::murmurHash2(hashes.data(), std::size_t{k} * 4, seed);
}

void fed_t::intern() {
  makeWritable();
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    p->zone.intern();
}

bool fed_t::containsOrigin() const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.containsOrigin())
      return true;
  return false;
}

bool fed_t::noClockFixed() const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.noClockFixed())
      return true;
  return false;
}

// Gives the largest finite gap of the members: gaps 3, BOUND_INFINITY and 7 give 7. BOUND_INFINITY
// comes back only when no member has a finite gap, and BOUND_MINUS_INFINITY marks the empty
// federation. The found flag lets the first finite gap replace the infinite start value.
std::int32_t fed_t::upperGapTo(std::uint32_t k) const {
  if (isEmpty())
    return BOUND_MINUS_INFINITY;
  std::int32_t best = BOUND_INFINITY;
  bool found = false;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    const std::int32_t g = p->zone.upperGapTo(k);
    if (g < BOUND_INFINITY && (!found || g > best)) {
      best = g;
      found = true;
    }
  }
  return best;
}

zone_t fed_t::zoneAboveBounds(const std::int32_t *bounds) const {
  const std::uint32_t n = rec_->dim;
  zone_t z = zone_t::aboveBounds(bounds, n);
  if (isEmpty() || n < 2)
    return z;
  // The bounds are gathered in a scratch row, so writableMatrix is called only if some member
  // really changes one.
  ScratchWords<64> lower(n);
  std::int32_t *low = lower.ints();
  for (std::uint32_t i = 1; i < n; ++i)
    low[i] = z.matrix()[i];
  bool changed = false;
  // Row 0 holds negated lower bounds, so a smaller entry is a tighter bound. Members with lower
  // bounds 2 and 5 for a clock have entries for -2 and -5; the minimum keeps -5, that is, the
  // bound 5.
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    for (std::uint32_t i = 1; i < n; ++i)
      if (p->zone.matrix()[i] < low[i]) {
        low[i] = p->zone.matrix()[i];
        changed = true;
      }
  if (changed) {
    // Lowering lower bounds of a zone whose upper bounds and differences are free keeps it
    // closed.
    rawbound_t *w = z.writableMatrix();
    for (std::uint32_t i = 1; i < n; ++i)
      w[i] = low[i];
  }
  return z;
}

bool fed_t::intersectsBound(std::uint32_t i, std::uint32_t j, rawbound_t raw) const {
  const std::uint32_t n = rec_->dim;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    const rawbound_t *m = p->zone.matrix();
    // A raw bound no tighter than the member's own (i, j) entry cuts nothing off the non-empty
    // member. Otherwise the opposite entry decides: a bound of 2 on x_i - x_j contradicts a (j, i)
    // entry of -5, which says the difference is at least 5.
    if (raw >= m[i * n + j] || !contradicts(raw, m[j * n + i]))
      return true;
  }
  return false;
}

bool fed_t::isUnboundedAbove() const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (matrixUnboundedAbove(p->zone.matrix(), rec_->dim))
      return true;
  return false;
}

bool fed_t::exceedsBound(std::uint32_t i, std::uint32_t j, rawbound_t raw) const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.exceedsBound(i, j, raw))
      return true;
  return false;
}

std::int32_t fed_t::supremumRaw(std::uint32_t k) const {
  std::int32_t best = INT_MIN;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    best = std::max(best, p->zone.matrix()[k * rec_->dim]);
  return best;
}

// Entry (0, k) is a negated lower bound, so the maximum belongs to the member reaching lowest.
// Lower bounds 2 and 5 are stored as -2 and -5, and -2 wins. The result stays in raw, negated
// form.
std::int32_t fed_t::infimumRaw(std::uint32_t k) const {
  std::int32_t best = INT_MIN;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    best = std::max(best, p->zone.matrix()[k]);
  return best;
}

bool fed_t::hasEqualMember(const zone_t &zone) const {
  if (zone.dimension() != rec_->dim)
    return false;
  // An empty zone of the right dimension counts as present whatever the members are, even in an
  // empty federation. The dimension test comes first, so an empty zone of another dimension gives
  // false.
  if (zone.isEmpty())
    return true;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.equals(zone))
      return true;
  return false;
}

bool fed_t::hasEqualMember(const rawbound_t *m, std::uint32_t n) const {
  if (n != rec_->dim)
    return false;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.equalsMatrix(m))
      return true;
  return false;
}

// This compares block handles only, which is cheaper than hasEqualMember but misses an equal
// matrix stored in a different block.
bool fed_t::hasMemberSharing(const zone_t &zone) const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.word() == zone.word())
      return true;
  return false;
}

bool fed_t::hasEmptyMember() const {
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    if (p->zone.isEmpty())
      return true;
  return false;
}

// ---- Operations on every member

namespace {
// The operation runs directly on the nodes of rec, so callers first call makeWritable and only
// then read rec_, which that call may replace. Operations that can empty a member are followed by
// removeEmptied to restore the rule that members are non-empty.
template <typename Op> void forEachMember(FedRecord *rec, Op op) {
  for (ZoneNode *p = rec->head; p != nullptr; p = p->next)
    op(p->zone);
}
} // namespace

void fed_t::future() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.future(); });
}

void fed_t::futureWithStopped(const std::uint32_t *stopped) {
  if (stopped == nullptr) {
    future();
    return;
  }
  makeWritable();
  forEachMember(rec_, [stopped](zone_t &z) { z.futureWithStopped(stopped); });
}

void fed_t::past() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.past(); });
}

void fed_t::pastWithStopped(const std::uint32_t *stopped) {
  if (stopped == nullptr) {
    past();
    return;
  }
  makeWritable();
  forEachMember(rec_, [stopped](zone_t &z) { z.pastWithStopped(stopped); });
}

// Works in two passes. The first computes each past in a scratch matrix and only tests it, so a
// failure at any member, even the last, leaves the federation and its record sharing untouched.
// The second pass computes the pasts again on the members themselves.
bool fed_t::pastWithStoppedIfExact(const std::uint32_t *stopped) {
  const std::uint32_t n = dimension();
  ScratchWords<64> scratch(std::size_t{n} * n);
  rawbound_t *past = scratch.ints();
  for (const ZoneNode *p = head(); p != nullptr; p = p->next) {
    const rawbound_t *m = p->zone.matrix();
    // The past is computed in place, while the exactness test needs both the original and the
    // result, hence the copy for each member.
    std::copy(m, m + std::size_t{n} * n, past);
    pastMatrixWithStopped(past, n, stopped);
    if (!pastWithStoppedIsExact(m, past, n, stopped)) {
      return false;
    }
  }
  pastWithStopped(stopped);
  return true;
}

void fed_t::unconstrainClock(std::uint32_t k) {
  makeWritable();
  forEachMember(rec_, [k](zone_t &z) { z.unconstrainClock(k); });
}

void fed_t::releaseUpperBounds(std::uint32_t k) {
  makeWritable();
  forEachMember(rec_, [k](zone_t &z) { z.releaseUpperBounds(k); });
}

void fed_t::releaseLowerBounds(std::uint32_t k) {
  makeWritable();
  forEachMember(rec_, [k](zone_t &z) { z.releaseLowerBounds(k); });
}

void fed_t::releaseAllUpperBounds() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.releaseAllUpperBounds(); });
}

void fed_t::releaseAllLowerBounds() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.releaseAllLowerBounds(); });
}

void fed_t::relaxUpperBoundsOf(std::uint32_t k) {
  makeWritable();
  forEachMember(rec_, [k](zone_t &z) { z.relaxUpperBoundsOf(k); });
}

void fed_t::relaxLowerBoundsOf(std::uint32_t k) {
  makeWritable();
  forEachMember(rec_, [k](zone_t &z) { z.relaxLowerBoundsOf(k); });
}

void fed_t::relaxAll() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.relaxAll(); });
}

void fed_t::assignClock(std::uint32_t k, std::int32_t v) {
  makeWritable();
  forEachMember(rec_, [k, v](zone_t &z) { z.assignClock(k, v); });
}

void fed_t::copyClock(std::uint32_t a, std::uint32_t b) {
  if (a == b)
    return;
  makeWritable();
  forEachMember(rec_, [a, b](zone_t &z) { z.copyClock(a, b); });
}

void fed_t::shiftClock(std::uint32_t k, std::int32_t v) {
  // A zero shift changes nothing, and returning before makeWritable keeps a shared record shared.
  if (v == 0)
    return;
  makeWritable();
  const std::uint32_t n = rec_->dim;
  forEachMember(rec_, [n, k, v](zone_t &z) { incrementClock(z.writableMatrix(), n, k, v); });
}

// Splits the assignment into its cheaper cases: a equal to b is a shift of one clock, v equal to 0
// is a plain copy, and only the rest needs a copy with offset. For example, (2, 2, 5) adds 5 to
// clock 2.
void fed_t::updateClock(std::uint32_t a, std::uint32_t b, std::int32_t v) {
  if (a == b) {
    shiftClock(a, v);
    return;
  }
  if (v == 0) {
    copyClock(a, b);
    return;
  }
  makeWritable();
  forEachMember(rec_, [a, b, v](zone_t &z) { z.copyClockWithOffset(a, b, v); });
}

void fed_t::swapClocks(std::uint32_t a, std::uint32_t b) {
  makeWritable();
  forEachMember(rec_, [a, b](zone_t &z) { z.swapClocks(a, b); });
}

void fed_t::widenUpperBounds() {
  makeWritable();
  const std::uint32_t n = rec_->dim;
  forEachMember(rec_, [n](zone_t &z) {
    rawbound_t *m = z.writableMatrix();
    for (std::uint32_t i = 1; i < n; ++i) {
      rawbound_t &r = m[i * n];
      // A raw bound keeps its value above the lowest bit, which is set for weak bounds. Upper
      // bound 3 is 7 when weak and 6 when strict; r \| 1 makes both 7, and adding 1 gives 8,
      // strict 4. The sum is formed in 64 bits and then saturated, so large bounds do not
      // overflow. Unbounded entries stay as they are.
      if (r != RAW_UNBOUNDED)
        r = detail::saturateRaw(std::int64_t{r | 1} + 1);
    }
    closeMatrix(m, n); // only widens: never empty
  });
}

bool fed_t::tightenLowerBounds() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.tightenLowerBounds(); });
  return removeEmptied();
}

bool fed_t::tightenUpperBounds() {
  makeWritable();
  forEachMember(rec_, [](zone_t &z) { z.tightenUpperBounds(); });
  return removeEmptied();
}

std::int32_t fed_t::equalizeAllClocksExcept(std::uint32_t k) {
  makeWritable();
  forEachMember(rec_, [k](zone_t &z) { z.equalizeAllClocksExcept(k); });
  // Emptied members go before the maximum is taken, so their entries cannot affect the result. If
  // none remains, the result is 0.
  removeEmptied();
  std::int32_t result = 0;
  const std::uint32_t n = rec_->dim;
  for (const ZoneNode *p = rec_->head; p != nullptr; p = p->next)
    result = std::max(result, boundOf(p->zone.matrix()[k * n]));
  return result;
}

bool fed_t::constrainClockTo(std::uint32_t k, std::int32_t v) {
  makeWritable();
  forEachMember(rec_, [k, v](zone_t &z) { z.constrainClockTo(k, v); });
  return removeEmptied();
}

bool fed_t::addConstraint(std::uint32_t i, std::uint32_t j, rawbound_t raw) {
  makeWritable();
  forEachMember(rec_, [i, j, raw](zone_t &z) { z.addConstraint(i, j, raw); });
  return removeEmptied();
}

bool fed_t::addConstraints(const diffconstraint_t *constraints, std::uint32_t count) {
  // A single constraint takes the addConstraint path. A count of 0 goes through the general path
  // below.
  if (count == 1)
    return addConstraint(constraints[0].i, constraints[0].j, constraints[0].value);
  makeWritable();
  forEachMember(rec_, [constraints, count](zone_t &z) { z.addConstraints(constraints, count); });
  return removeEmptied();
}

bool fed_t::addConstraintsIndexed(const std::uint32_t *table, const diffconstraint_t *constraints,
                                  std::uint32_t count) {
  makeWritable();
  forEachMember(rec_, [table, constraints, count](zone_t &z) {
    z.addConstraintsIndexed(table, constraints, count);
  });
  return removeEmptied();
}

bool fed_t::addConstraintsIndexed(const std::uint32_t *table,
                                  const std::vector<diffconstraint_t> &constraints) {
  return addConstraintsIndexed(table, constraints.data(),
                               static_cast<std::uint32_t>(constraints.size()));
}

void fed_t::addWidenedMembers() {
  if (isEmpty())
    return;
  makeWritable();
  // The untouched zones are collected as handle copies in a second federation while the members
  // here are changed in place. With k members the result has 2k, and no inclusion between them is
  // looked for here.
  fed_t originals(rec_->dim);
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    originals.pushFrontNode(allocateNode(nullptr));
    originals.rec_->head->zone = p->zone;
    p->zone.makeBoundsStrictUpward();
  }
  steal(originals);
}

// ---- Clock-set changes

void fed_t::changeClockSet(const std::uint32_t *oldBits, const std::uint32_t *newBits,
                           std::uint32_t words, std::uint32_t *table) {
  // With equal clock sets nothing is done and table is not written, so the caller cannot rely on
  // its contents in this case. The other paths fill it.
  if (base::equalInts(oldBits, newBits, words))
    return;
  std::uint32_t m = 0;
  for (std::uint32_t w = 0; w < words; ++w)
    m += static_cast<std::uint32_t>(__builtin_popcount(newBits[w]));
  // Without members there is no matrix to convert, but the index table and the new dimension must
  // still be set for later use.
  if (isEmpty()) {
    base::bitsToIndexTable(newBits, words, table);
    setEmpty(m);
    return;
  }
  // Below dimension 2 no clock besides the reference is left, so all members collapse into the one
  // unit zone.
  if (m < 2) {
    assignZone(zone_t::unit());
    table[0] = 0;
    return;
  }
  const std::uint32_t n = rec_->dim;
  ScratchWords<64> source(m);
  buildClockMaps(oldBits, newBits, words, table, source.ints());
  makeWritable();
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    // Each matrix is built at the new dimension from the old one, which must stay readable until
    // the copy is done; only then does the new zone replace it.
    zone_t resized(m);
    copyResized(resized.writableMatrix(), p->zone.matrix(), m, n, source.ints());
    p->zone = std::move(resized);
  }
  // The record's dimension is changed together with the members, since the other methods use it as
  // the row length when they index member matrices.
  rec_->dim = m;
}

// The table plays the part of the source map in changeClockSet: it is passed straight to
// copyResized and needs an entry for each of the m new indices. It is not read when the federation
// is empty or m is below 2.
void fed_t::changeClockSetByTable(const std::int32_t *table, std::uint32_t m) {
  if (isEmpty()) {
    setEmpty(m);
    return;
  }
  if (m < 2) {
    assignZone(zone_t::unit());
    return;
  }
  const std::uint32_t n = rec_->dim;
  makeWritable();
  for (ZoneNode *p = rec_->head; p != nullptr; p = p->next) {
    zone_t resized(m);
    copyResized(resized.writableMatrix(), p->zone.matrix(), m, n, table);
    p->zone = std::move(resized);
  }
  rec_->dim = m;
}

} // namespace dbm
