#pragma once
// dbm::fed_t: a federation, a finite union of zones of one dimension, held as a counted,
// copy-on-write list of zone members. It is the clock part of every symbolic state.
//
// A fed_t is one pointer to a `FedRecord` (never null; the empty federation has a record with
// no member). Copying a fed_t adds one to the record's count; the first change after a copy
// clones the node list (in reverse order) but never the matrices: the members keep sharing
// their zone blocks until each is changed. Members are non-empty zones of the record's
// dimension; they may overlap and include one another unless a reduction removed that. The
// list order matters: several operations insert in front, work in list order or start from a
// position, and the text and the first member used for valuations follow it.
//
// Operations that can make members empty remove them and report whether the whole federation
// is non-empty; nothing else is reported. Records and nodes come from the chunked pools of the
// zone library and go back there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/zone.h"

namespace dbm {

class ClockAccessor;

/// One member of a federation's list.
struct ZoneNode {
  ZoneNode *next;
  zone_t zone;
};

/// The counted record of a federation.
struct FedRecord {
  std::uint32_t size;  ///< number of members
  ZoneNode *head;      ///< first member, null when empty
  std::uint32_t count; ///< fed_t values holding the record
  std::uint32_t dim;   ///< dimension of every member (kept while empty)
};

static_assert(sizeof(ZoneNode) <= ZONE_NODE_WORDS * sizeof(void *), "node fits its pool item");
static_assert(sizeof(FedRecord) <= FED_RECORD_WORDS * sizeof(void *), "record fits its pool item");

/// Merge modes of `fed_t::mergeConvexPairs`: how sure the merge of two members must be.
enum MergeMode : int {
  /// The convex union of the pair adds nothing outside the two members.
  MERGE_PAIR_ONLY = 0,
  /// Also when every part outside the two lies inside some single other member.
  MERGE_SINGLE_COVER = 1,
  /// Also when the other members together cover it (exact).
  MERGE_EXACT_COVER = 2,
};

class fed_t {
public:
  // ---- Value semantics

  /// The empty federation of dimension n.
  explicit fed_t(std::uint32_t n = 1);
  /// The federation holding the zone alone (empty when the zone is).
  explicit fed_t(const zone_t &zone);
  fed_t(const fed_t &other) noexcept : rec_(other.rec_) { ++rec_->count; }
  fed_t(fed_t &&other);
  fed_t &operator=(const fed_t &other) noexcept;
  fed_t &operator=(fed_t &&other) noexcept;
  ~fed_t() { dropRecord(rec_); }

  // ---- Members

  std::uint32_t size() const noexcept { return rec_->size; }
  std::uint32_t dimension() const noexcept { return rec_->dim; }
  bool isEmpty() const noexcept { return rec_->head == nullptr; }
  /// First node of the list (null when empty), for walking the members in list order.
  const ZoneNode *head() const noexcept { return rec_->head; }
  /// True when both hold the same record (one is an unchanged copy of the other).
  bool sharesRecordWith(const fed_t &other) const noexcept { return rec_ == other.rec_; }
  /// Number of fed_t values holding this record.
  std::uint32_t recordShareCount() const noexcept { return rec_->count; }
  /// The members in list order (copies of the zone handles).
  std::vector<zone_t> members() const;

  // ---- Pool and list primitives

  /// A node from the node pool holding the empty zone, linked in front of next.
  static ZoneNode *allocateNode(ZoneNode *next);
  /// A record from the record pool with count 1.
  static FedRecord *allocateRecord(std::uint32_t n, std::uint32_t size, ZoneNode *head);
  /// Copies of the nodes of list (same zones, blocks shared) put in front of onto one by one,
  /// so they come out in reverse order.
  static ZoneNode *cloneZoneList(const ZoneNode *list, ZoneNode *onto);
  /// Releases every node's zone and gives the nodes back to the pool.
  static void releaseZoneList(ZoneNode *list);
  /// Releases the record's members and gives the record back to the pool.
  static void releaseRecord(FedRecord *record);
  /// Releases one node (its zone and the node).
  static void releaseNode(ZoneNode *node);

  /// The node becomes the first member.
  void pushFrontNode(ZoneNode *node);
  /// Writes the nodes in list order into array and returns their number; the federation
  /// becomes empty and the caller owns the nodes. The array needs size() entries.
  std::uint32_t detachNodes(ZoneNode **array);
  /// The federation becomes the list array[0] .. array[count - 1]; count >= 1.
  void attachNodes(ZoneNode **array, std::uint32_t count);
  /// Removes the first member holding the same block as zone; true when one was removed.
  bool removeMemberSharing(const zone_t &zone);
  /// Removes every member whose zone is empty.
  void dropEmptyMembers();
  /// Writes the address of each member's matrix in list order (size() entries).
  void memberMatrices(const rawbound_t **array) const;

  // ---- Construction and assignment

  void setEmpty();
  void setEmpty(std::uint32_t n);
  void assignZone(const zone_t &zone);
  /// One member holding a copy of a closed, non-empty matrix of this dimension.
  void assignMatrix(const rawbound_t *m);
  void makeOrigin();
  void makeUnconstrained();
  /// The federation becomes the convex union of its members (one member).
  void convexHull();
  void convexHullWith(const fed_t &other);
  void convexHullWith(const zone_t &zone);
  void convexHullWith(const rawbound_t *m);

  // ---- Queries

  /// Order-independent hash of the member matrices.
  std::uint32_t hash(std::uint32_t seed = 0) const;
  /// Hash-conses every member's block.
  void intern();
  bool containsOrigin() const;
  bool noClockFixed() const;
  std::int32_t upperGapTo(std::uint32_t k) const;
  /// aboveBounds(bounds) with each lower bound lowered to the tightest lower bound of a member.
  zone_t zoneAboveBounds(const std::int32_t *bounds) const;
  bool intersectsBound(std::uint32_t i, std::uint32_t j, rawbound_t raw) const;
  bool isUnboundedAbove() const;
  bool exceedsBound(std::uint32_t i, std::uint32_t j, rawbound_t raw) const;
  /// Largest (k, 0) over the members; INT_MIN when empty.
  std::int32_t supremumRaw(std::uint32_t k) const;
  /// Largest (0, k) over the members; INT_MIN when empty.
  std::int32_t infimumRaw(std::uint32_t k) const;
  bool hasEqualMember(const zone_t &zone) const;
  bool hasEqualMember(const rawbound_t *m, std::uint32_t n) const;
  bool hasMemberSharing(const zone_t &zone) const;
  bool hasEmptyMember() const;

  // ---- Operations on every member

  void future();
  /// A null bit vector means no stopped clock.
  void futureWithStopped(const std::uint32_t *stopped);
  void past();
  void pastWithStopped(const std::uint32_t *stopped);
  /// pastWithStopped when the past of every member is exactly a zone (pastWithStoppedIsExact);
  /// otherwise false, the federation unchanged.
  bool pastWithStoppedIfExact(const std::uint32_t *stopped);
  void unconstrainClock(std::uint32_t k);
  void releaseUpperBounds(std::uint32_t k);
  void releaseLowerBounds(std::uint32_t k);
  void releaseAllUpperBounds();
  void releaseAllLowerBounds();
  void relaxUpperBoundsOf(std::uint32_t k);
  void relaxLowerBoundsOf(std::uint32_t k);
  void relaxAll();
  void assignClock(std::uint32_t k, std::int32_t v);
  void copyClock(std::uint32_t a, std::uint32_t b);
  void shiftClock(std::uint32_t k, std::int32_t v);
  /// x_a := x_b + v.
  void updateClock(std::uint32_t a, std::uint32_t b, std::int32_t v);
  void swapClocks(std::uint32_t a, std::uint32_t b);
  /// Every upper bound c (weak or strict) becomes strict c + 1.
  void widenUpperBounds();
  bool tightenLowerBounds();
  bool tightenUpperBounds();
  /// Returns the largest of 0 and the upper bounds of clock k over the remaining members.
  std::int32_t equalizeAllClocksExcept(std::uint32_t k);
  bool constrainClockTo(std::uint32_t k, std::int32_t v);
  bool addConstraint(std::uint32_t i, std::uint32_t j, rawbound_t raw);
  bool addConstraints(const diffconstraint_t *constraints, std::uint32_t count);
  bool addConstraintsIndexed(const std::uint32_t *table, const diffconstraint_t *constraints,
                             std::uint32_t count);
  bool addConstraintsIndexed(const std::uint32_t *table,
                             const std::vector<diffconstraint_t> &constraints);
  /// Each member stays and its makeBoundsStrictUpward image is added.
  void addWidenedMembers();

  // ---- Clock-set changes (no member reduction follows)

  void changeClockSet(const std::uint32_t *oldBits, const std::uint32_t *newBits,
                      std::uint32_t words, std::uint32_t *table);
  void changeClockSetByTable(const std::int32_t *table, std::uint32_t m);

  // ---- Union and list moves

  /// Removes the members included in m; true when no member strictly includes m.
  bool pruneForInsert(const rawbound_t *m);
  void unionWith(const fed_t &other);
  void unionWithZone(const zone_t &zone);
  void unionWithMatrix(const rawbound_t *m);
  /// Moves the other's members in (shorter list in front); the other becomes empty.
  void steal(fed_t &other);
  /// steal after removing the members included in a member of the other list.
  void stealPruned(fed_t &other);
  void stealToFront(fed_t &other);
  void stealToBack(fed_t &other);
  /// Links the second list after the last node of the first; returns the joined list.
  static ZoneNode *appendList(ZoneNode *first, ZoneNode *second);
  fed_t unboundedMembers() const;
  fed_t boundedMembers() const;

  // ---- Intersection

  void intersectMembersWithZone(const zone_t &zone);
  void intersectMembersWithMatrix(const rawbound_t *m);
  void intersectWithZone(const zone_t &zone);
  void intersectWithMatrix(const rawbound_t *m);
  void intersectWith(const fed_t &other);

  // ---- Subtraction

  void subtract(const fed_t &other);
  void subtractZone(const zone_t &zone);
  void subtractMatrix(const rawbound_t *m);
  /// A minus B as a federation of pairwise disjoint pieces.
  static fed_t difference(const rawbound_t *a, const rawbound_t *b, std::uint32_t n);
  static fed_t difference(const zone_t &a, const rawbound_t *b);
  static fed_t difference(const zone_t &a, const zone_t &b);
  /// Removes every member that some single member of the other includes.
  void removeIncludedIn(const fed_t &other);

  // ---- Inclusion and intersection tests

  bool isSubsetOfZone(const zone_t &zone) const;
  bool isSubsetOfMatrix(const rawbound_t *m) const;
  bool someMemberIncludes(const zone_t &zone) const;
  bool someMemberIncludesMatrix(const rawbound_t *m) const;
  /// Exact: the union of the members includes the zone.
  bool includesZone(const zone_t &zone) const;
  bool includesMatrix(const rawbound_t *m) const;
  /// Exact inclusion in the union of the other's members.
  bool isSubsetOf(const fed_t &other) const;
  bool intersects(const fed_t &other) const;
  bool intersects(const zone_t &zone) const;
  bool intersectsMatrix(const rawbound_t *m) const;

  // ---- Relations (cheap: member against member; exact: by subtraction)

  Relation relationToMatrix(const rawbound_t *m, std::uint32_t n) const;
  Relation relationToZone(const zone_t &zone) const;
  Relation relationTo(const fed_t &other) const;
  Relation exactRelationTo(const fed_t &other) const;
  Relation exactRelationToZone(const zone_t &zone) const;
  Relation exactRelationToMatrix(const rawbound_t *m, std::uint32_t n) const;

  // ---- Reduction and merging (the denoted set never changes)

  /// Removes every X in a included in some Y in b and every Y included in some X; both lists
  /// are given as head and count and updated.
  static void removeMutualInclusions(ZoneNode *&a, std::uint32_t &aCount, ZoneNode *&b,
                                     std::uint32_t &bCount);
  /// Removes members included in another single member.
  void removeIncludedMembers();
  /// Removes members included in the union of the others (exact).
  void removeRedundantMembers();
  /// Merges pairs of members whose convex union is covered (see MergeMode); the members
  /// before position start are taken as already merged among themselves.
  void mergeConvexPairs(std::uint32_t start = 0, MergeMode mode = MERGE_PAIR_ONLY);
  /// The process-wide switch of the pair-only merge heuristic (on at start-up).
  static void setMergeHeuristic(bool on);
  void convexHullReduce();
  void partitionReduce();
  void mergeReduce();

  // ---- Extrapolation

  void extrapolateByMax(const std::int32_t *max);
  void extrapolateByMaxPlus(const std::int32_t *max);
  void extrapolateByLowerUpper(const std::int32_t *lower, const std::int32_t *upper);
  void extrapolateByLowerUpperPlus(const std::int32_t *lower, const std::int32_t *upper);
  /// Extrapolation by max that keeps each member on one side of every listed constraint.
  void extrapolateByMaxKeepingDifferences(const diffconstraint_t *begin,
                                          const diffconstraint_t *end, const std::int32_t *max);

  // ---- Valuations and delays

  bool containsValuation(const double *v, std::uint32_t n) const;
  bool containsIntValuation(const std::int32_t *v, std::uint32_t n) const;
  /// A valuation of the first member; throws std::out_of_range when empty.
  double *pickValuation(double *v, bool *freeClocks = nullptr) const;
  bool minDelayToEnter(const double *v, std::uint32_t n, double *delay, double *exact = nullptr,
                       bool *strict = nullptr, const std::uint32_t *stopped = nullptr) const;
  /// Delay to enter the federation and the largest delay up to which v stays in it, passing
  /// from member to member.
  bool delayWindow(const double *v, std::uint32_t n, double *min, double *max,
                   double *exactMin = nullptr, bool *strictMin = nullptr,
                   double *exactMax = nullptr, bool *strictMax = nullptr,
                   const std::uint32_t *stopped = nullptr) const;
  bool maxPastDelay(double *v, std::uint32_t n, double *delay, double cap) const;
  double maxPastChain(const double *v, std::uint32_t n) const;
  /// "false", or the members' conjunctions joined by " || ".
  std::string toConstraintString(const ClockAccessor &accessor, bool full = false) const;

  // ---- Delay operators avoiding bad zones (invariant: a matrix, or null for none)

  void pastAvoiding(const zone_t &bad, const rawbound_t *invariant = nullptr);
  void pastAvoiding(const fed_t &bad, const rawbound_t *invariant = nullptr);
  void pastAvoiding(const rawbound_t *bad, std::uint32_t n, const rawbound_t *invariant = nullptr);
  bool isSubsetOfPastAvoiding(const fed_t &good, const fed_t &bad) const;
  /// False (and unchanged) when a step cannot decide.
  bool futureAvoiding(const fed_t &bad);
  static bool futureAvoidingStep(fed_t &out, const zone_t &good, const zone_t &goodFuture,
                                 const zone_t &bad);
  fed_t pastOfLowerFacets() const;
  fed_t uncoveredLowerFacets() const;
  fed_t uncoveredUpperFacets() const;
  bool hasMemberAboveUpperBounds(const rawbound_t *m, std::uint32_t n) const;
  void subtractUnlessInsideThenPast(const fed_t &other);
  void subtractUnlessInsideThenPast(const zone_t &zone);
  void subtractUnlessInsideThenPast(const rawbound_t *m);

private:
  explicit fed_t(FedRecord *rec) noexcept : rec_(rec) {}
  static void dropRecord(FedRecord *rec) {
    if (--rec->count == 0)
      releaseRecord(rec);
  }
  /// Copy-on-write: a record of its own with a cloned (reversed) node list.
  void makeWritable();
  /// Removes the members whose zone became empty; returns !isEmpty().
  bool removeEmptied();
  /// Steals other's list by the concatenation rule (this list in front on ties).
  void joinLists(fed_t &other);
  /// this minus a closed matrix of dimension >= 2; the record is writable.
  void subtractCore(const rawbound_t *b);
  /// The merge on the (writable) record.
  static void mergeRecord(FedRecord *rec, std::uint32_t start, MergeMode mode);
  /// Appends other's members after this one's and merges them against the old ones.
  void appendMerged(fed_t &other);

  FedRecord *rec_;
};

/// True when some member of the federation intersects the zone (false when either is empty).
bool intersects(const zone_t &zone, const fed_t &fed);
/// zone := the convex union of zone and every member of the federation, in list order (the
/// first member is shared when the zone is empty).
void convexUnionWith(zone_t &zone, const fed_t &fed);

} // namespace dbm
