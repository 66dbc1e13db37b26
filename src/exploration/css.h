#pragma once
// The store of symbolic states behind the passed/waiting lists and the passed lists. A stored
// state is one entry per zone: handles to hash-consed compact copies of its location vector,
// integer variables, meta variables and zone, hashed by the discrete part (locations and
// integers). Every entry has a colour that the owning list asked for, so several lists and
// several roles (waiting, passed) share one table and one pair of storages while each sees
// only its own entries.
//
// Zone relations follow dbm::Relation with the zone of the new state first and the stored zone
// second: `Subset` means the new zone lies inside the stored one. A smaller measure is the
// better one; with no measure installed every measure is 0.
//
// Locations are stored and hashed as each static process's location index within its process,
// never as pointers, so hashes, table order and every walk are the same in every run.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/data_allocator.h"
#include "base/hash_table.h"
#include "base/linked_hash_table.h"
#include "base/object.h"
#include "dbm/federation.h"
#include "dbm/zone.h"
#include "storage/discrete_storage.h"
#include "storage/zone_storage.h"

class Location;
class SymbolicState;
class System;

class CSS : public base::Object {
public:
  /// The record of one stored zone. Lists allocate a larger record that begins with the node
  /// (`allocateNode`) and refer to an entry by its key pointer, the address just behind the
  /// node (`keyOf`, `nodeOf`). Handles are 32-bit storage handles.
  struct Node {
    Node *next;  ///< next entry of the same table bucket
    Node **back; ///< the link that points to this entry; removal costs nothing per chain entry
    std::uint32_t hash;      ///< the entry hash of the discrete part
    std::uint32_t locations; ///< discrete-storage handle of the static location indices
    std::uint32_t integers;  ///< discrete-storage handle of the integer variables
    std::uint32_t metas;     ///< discrete-storage handle of the meta variables; 0 once dropped
    std::uint32_t zone;      ///< zone-storage handle
    std::int32_t measure;    ///< the state's measure when it was inserted
    /// Bits 0-27: colour (0 = no longer stored); bit 28: referenced by a waiting order;
    /// bit 31: exact mark of the convex-hull lists; bits 29-30 carry nothing.
    std::uint32_t colorWord;
    /// Allocator words of the whole record; bit 31 set when the record starts one word into
    /// its block (records are kept pointer-aligned). Owned by the store.
    std::uint32_t blockWords;
  };

  static constexpr std::uint32_t kColorMask = 0x0fffffffu;
  static constexpr std::uint32_t kQueuedBit = 1u << 28;
  static constexpr std::uint32_t kExactBit = 1u << 31;

  /// Lookup key of a state; build it with `makeKey`.
  struct StateKey {
    std::uint32_t locationHash; ///< murmurHash2 of the static location indices, seed 0
    std::uint32_t variableHash; ///< murmurHash2 of the integer variables, seed 0
    const SymbolicState *state;
  };

  /// An ordered set of colours. In `find`, `findNext`, `first`, `next` and as the covering
  /// set of `checkCovered` the empty set matches every colour; in `recolor` and as the
  /// replaceable set of `checkCovered` it selects nothing.
  class ColorSet {
  public:
    ColorSet() = default;
    ColorSet(std::initializer_list<std::uint32_t> colours);

    void insert(std::uint32_t colour);
    void clear() noexcept { colours_.clear(); }
    bool empty() const noexcept { return colours_.empty(); }
    std::size_t size() const noexcept { return colours_.size(); }
    /// Membership; the empty set contains nothing.
    bool contains(std::uint32_t colour) const noexcept {
      for (std::uint32_t c : colours_) {
        if (c == colour) {
          return true;
        }
      }
      return false;
    }
    /// Lookup matching: the empty set matches every colour.
    bool matches(std::uint32_t colour) const noexcept { return empty() || contains(colour); }
    const std::vector<std::uint32_t> &colours() const noexcept { return colours_; }

    /// The one process-wide empty set, passed by lists that mean every colour.
    static const ColorSet &none() noexcept;

  private:
    std::vector<std::uint32_t> colours_; ///< ascending, no duplicates
  };

  /// A walk position: the colours it matches and the current node (null at the end). It stays
  /// valid when the current node is removed only if it was advanced first.
  struct Iterator {
    const ColorSet *set;
    Node *node;
  };

  /// A store for the states of `system` (which must outlive it): compressed integers and
  /// minimal-graph zones when `compact`, copied integers and plain zone copies otherwise, both
  /// with 16-bit bounds where they fit. Colour counter 1.
  CSS(System *system, bool compact);
  CSS(const CSS &) = delete;
  CSS &operator=(const CSS &) = delete;
  /// Releases every entry's handles and frees every node in the table, whatever its flags.
  /// Lists give back the nodes their orders still hold before they drop the store.
  ~CSS() override;

  // ---- Colours and counters

  /// A fresh colour (1, 2, ...) with entry counter 0.
  std::uint32_t newColor();
  /// Number of stored entries of a colour handed out by `newColor` (0 and unknown colours: 0).
  /// Counted in 64 bits; the 32-bit answer saturates at 2^31 - 1 instead of wrapping.
  std::int32_t entryCount(std::uint32_t colour) const noexcept {
    const std::int64_t n = entryCount64(colour);
    return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
  }
  std::int64_t entryCount64(std::uint32_t colour) const noexcept {
    return colour != 0 && colour < counters_.size() ? counters_[colour] : 0;
  }
  static std::uint32_t colorOf(const Node *node) noexcept { return node->colorWord & kColorMask; }

  // ---- Node memory: from the store's pool allocator, never the heap per entry

  /// Uninitialised memory for a record of `recordBytes` (at least sizeof(Node)) that begins
  /// with a node. Throws std::bad_alloc when memory is exhausted.
  Node *allocateNode(std::size_t recordBytes);
  /// Gives a record from `allocateNode` back (a node that is in no table).
  void freeNode(Node *node) noexcept;
  static void *keyOf(Node *node) noexcept { return node + 1; }
  static Node *nodeOf(void *key) noexcept { return static_cast<Node *>(key) - 1; }

  /// The system whose states the store holds.
  System *system() const noexcept { return system_; }

  // ---- Keys and hashes

  /// The key of a state of the store's system.
  StateKey makeKey(const SymbolicState *state);
  /// The entry hash: the mix step of the lookup2 hash on (locationHash, variableHash, 0).
  static std::uint32_t entryHash(std::uint32_t locationHash, std::uint32_t variableHash) noexcept;
  /// The hash under which a zone is stored: murmurHash2 of its whole matrix, or its dimension
  /// when it holds no matrix block.
  static std::uint32_t zoneHash(const dbm::zone_t &zone) noexcept;

  // ---- Entries

  /// Fills `node` (from `allocateNode`) with the key's state and `zone` (non-empty, one zone of
  /// the state's federation), with bit 28 set, and links it under `colour` (a colour of this
  /// store; Bug otherwise). The colour's counter grows by 1.
  void insert(const StateKey &key, const dbm::zone_t &zone, std::uint32_t colour, Node *node);
  /// Unlinks the entry and releases its handles; its counter drops by 1. A node still queued
  /// (bit 28) keeps its memory with colour 0 for its order; any other is freed. A node of
  /// colour 0 is no longer stored and is left alone.
  void remove(Node *node);
  /// 0 removes the entry; the same colour does nothing; otherwise the entry moves (counters
  /// follow). Bug for a colour this store never handed out.
  void setColor(Node *node, std::uint32_t colour);
  /// Every entry whose colour is in `set` gets `colour` (0 removes them). Walks the table in
  /// order until it has met every such entry (none: no walk); an empty set changes nothing.
  void recolor(const ColorSet &set, std::uint32_t colour);

  // ---- Lookups

  /// First entry with the key's discrete part and a matching colour; node null when none.
  Iterator find(const StateKey &key, const ColorSet &set);
  /// Advances to the next entry of the same discrete part with a matching colour, or null.
  /// Cost: the rest of the chain, comparing handles only.
  static void findNext(Iterator &iterator) noexcept;
  /// Every entry with a matching colour in table order (bucket by bucket, chain order).
  Iterator first(const ColorSet &set) const noexcept;
  void next(Iterator &iterator) const noexcept;

  // ---- Reading and changing stored entries

  /// Writes the entry's locations, integer variables, meta variables (unless dropped: the state
  /// keeps its own) and zone (as the state's whole federation) into the state. Trace index and
  /// loop mark are the caller's business.
  void getState(void *key, SymbolicState *state);
  /// Releases the entry's meta copy; `getState` leaves the state's own metas from then on.
  void dropMetaVariables(void *key);
  /// fed := convex hull of its zones, widened by the entry's stored zone.
  void mergeHull(dbm::fed_t *fed, void *key);
  /// Compares each zone of `fed` (made unshared), in list order, with the node's stored zone:
  /// zones covered by it (with a measure not better than the stored one) are removed. Returns
  /// 1 at once when a zone covers the stored one with a measure at least as good (the entry is
  /// dominated; zones removed before stay removed), else 2 when nothing is left, else 0.
  int relateAndEliminate(dbm::fed_t *fed, std::int32_t measure, Node *node);

  /// While one lives, the lookups of the store (`relateAndEliminate`, `checkCovered`) record
  /// the measures of states and compare none: an entry covers a zone that it includes and a zone
  /// replaces an entry that it includes, whatever their measures, as without a measure. A list
  /// that keeps coverage to zones alone holds one around its lookups, so that the other lists of
  /// the store go on comparing measures.
  class ZonesOnly {
  public:
    ZonesOnly(CSS &store, bool active) noexcept : store_(store), was_(store.zonesOnly_) {
      store.zonesOnly_ = was_ || active;
    }
    ~ZonesOnly() { store_.zonesOnly_ = was_; }
    ZonesOnly(const ZonesOnly &) = delete;
    ZonesOnly &operator=(const ZonesOnly &) = delete;

  private:
    CSS &store_;
    bool was_;
  };
  /// Entries still queued by an order (bit 28) that `checkCovered`, comparing zones alone,
  /// removed for a zone of a worse measure, since the store was made: states waiting to be
  /// explored that a search comparing measures would have kept beside the new one.
  std::uint64_t displacedBetter() const noexcept { return displacedBetter_; }
  /// Compares `fed` with every entry of the key's discrete part whose colour `covering`
  /// matches: covered zones leave `fed`, dominated entries whose colour `replaceable` contains
  /// are removed. True when nothing of `fed` is left. The outcome is that of comparing the
  /// entries one by one in chain order; a part with many entries is screened through its index
  /// instead, so the cost follows the entries that may relate to `fed`, not the part's size.
  bool checkCovered(const StateKey &key, dbm::fed_t *fed, const ColorSet &replaceable,
                    const ColorSet &covering);
  /// Removes from `fed` every zone equal to the zone of an entry of the key's discrete part
  /// whose colour `set` matches (inclusion plays no part). True when nothing of `fed` is left.
  bool eliminateEqual(const StateKey &key, dbm::fed_t *fed, const ColorSet &set);

  // ---- Figures (statistics and benchmarks)

  /// Entries linked in the table, all colours.
  std::uint32_t size() const noexcept { return table_.count(); }
  /// A discrete part gets an index of its zones' signatures once a lookup walks this many of its
  /// entries.
  static constexpr std::uint32_t kIndexedPartSize = 16;
  /// Entries of the key's discrete part (all colours) that its index holds; 0 when the part has
  /// no index.
  std::uint32_t indexedEntries(const StateKey &key);
  const base::LinkedHashTable<Node> &table() const noexcept { return table_; }
  storage::DiscreteStorage &discreteStorage() const noexcept { return *discrete_; }
  storage::ZoneStorage &zoneStorage() const noexcept { return *zones_; }
  /// The pool shared by the storages and the nodes; lives as long as the storages.
  base::DataAllocator &allocator() const noexcept { return *allocator_; }

private:
  // The index of a large discrete part (css_index.cpp). Each entry of the part is kept as its
  // zone's signature (dbm::inclusionSignature) and the allocator word number of its node, in
  // buckets keyed by a few signature bits: a zone can only lie inside an entry whose key bits
  // are a subset of its own, and only include one whose key bits are a superset, so a lookup
  // visits those buckets alone and compares zones only where the signatures allow a relation.
  // The key bits are chosen from the part's signatures to split it evenly, and chosen again
  // (more of them) each time the part doubles. A node's bucket and slot are kept in its
  // record's spare word. Everything comes from the store's allocator; a part that loses its
  // last entry loses its index.
  //
  // Each bucket also keeps the bits that all its signatures share and the bits that any of them
  // has. The entries of one bucket tend to share most of their bits, so these two words alone
  // rule nearly every visited bucket out (no entry can cover a zone whose signature lacks a
  // shared bit, none can lie inside one that has a bit no entry has), and the lookup reads the
  // rows of the few buckets left, bringing the two words up to date as it reads them.
  //
  // A part that lookups only ask for equal zones (`eliminateEqual`) is indexed by zone handle
  // instead: equal zones share one stored copy, so the buckets are keyed by a hash of the handle
  // and hold the handles themselves, and a lookup reads one bucket. Inclusion lookups on such a
  // part walk its chain.

  /// The entries of one bucket: `capacity` signatures, then `capacity` node numbers, in one
  /// block of the allocator.
  struct Bucket {
    std::uint64_t *signatures;
    std::uint32_t count;
    /// Entries the rows hold; bit 31 set when they start one word into their block.
    std::uint32_t room;
    /// The bits every entry's word has (all bits while empty) and the bits some entry's word has
    /// (none while empty). An entry that leaves may leave them wider than the rows are (fewer
    /// shared bits, more of some), which never rules out a bucket that could answer; a lookup
    /// that reads the rows makes them exact again, so a removal costs nothing per entry left.
    std::uint64_t shared;
    std::uint64_t some;
    std::uint32_t capacity() const noexcept { return room & 0x7fffffffu; }
    std::uint32_t *nodes() const noexcept {
      return reinterpret_cast<std::uint32_t *>(signatures + capacity());
    }
    /// Takes the word of an entry placed in the rows into the two summary words.
    void note(std::uint64_t word) noexcept {
      shared &= word;
      some |= word;
    }
  };
  static constexpr std::uint32_t kMostKeyBits = 10;
  /// Key bits of a part indexed by zone handle: a hash splits it evenly whatever its zones.
  static constexpr std::uint32_t kMostHandleKeyBits = 12;
  struct PartIndex : base::HashTable::Node {
    std::uint32_t locations; ///< the part's discrete handles
    std::uint32_t integers;
    std::uint32_t blockWords; ///< as in Node
    std::uint32_t count;      ///< entries of the part, all colours
    /// Key bits: the part has 2^keyBits buckets. kNotIndexed: the part outgrew what an index
    /// can hold, and lookups walk its chain.
    std::uint32_t keyBits;
    std::uint32_t regroupAt;      ///< count at which the buckets are built again
    std::uint32_t directoryWords; ///< as in Node, for `buckets`
    Bucket *buckets;
    std::uint8_t keyBit[kMostKeyBits]; ///< the signature bit behind each key bit
    /// Keyed by zone handle: the buckets hold handles where the others hold signatures.
    bool byHandle;
  };
  static constexpr std::uint32_t kNotIndexed = ~0u;
  /// What the index could tell about a lookup: the answer, or that the chain walk must decide.
  enum class Screened { NotCovered, Covered, Undecided };
  /// An entry that passed the screening, and which way its signature allows inclusion with the
  /// first zone looked up.
  struct Candidate {
    Node *entry;
    bool mayCover;      ///< the zone may lie inside the entry's
    bool mayBeIncluded; ///< the entry's zone may lie inside the zone
  };
  struct Indexed {
    std::uint64_t signature;
    std::uint32_t node;
  };

  /// Memory for `bytes` that starts on a pointer boundary; `info` receives the words and the
  /// shift as `Node::blockWords` keeps them.
  void *allocateAligned(std::size_t bytes, std::uint32_t &info);
  void freeAligned(void *record, std::uint32_t info) noexcept;
  /// The word of a node's block that the record leaves free: its place in its part's index.
  static std::uint32_t &spareWord(Node *node) noexcept;
  Node *nodeOfNumber(std::uint32_t number) const noexcept;

  PartIndex *findPart(const StateKey &key, std::uint32_t hash, const std::int32_t *locations);
  PartIndex *findPart(const Node *node) const noexcept;
  /// Makes room for `node` (about to be linked with `zone`) in the index of its part, building
  /// the buckets again when the part doubles; `signature` receives the zone's when the part is
  /// indexed. Returns the part, or null when it has no index record. All allocation of an
  /// insert into the index happens here.
  PartIndex *reserveIndexSlot(const Node *node, const dbm::zone_t &zone, std::uint64_t &signature);
  /// Indexes the key's part (which has no index record) when a lookup just walked `walked` of
  /// its entries and that is kIndexedPartSize or more. Parts are indexed by the lookups that
  /// would gain, so that storing into a small part never walks its chain.
  void indexIfLarge(const StateKey &key, std::uint32_t walked, bool byHandle);
  PartIndex *indexPart(const Node *node, bool byHandle);
  /// What the index keeps of an entry: its zone's signature, or its zone handle.
  std::uint64_t indexWord(const PartIndex &part, const Node *node, const dbm::zone_t &zone) const;
  /// Builds the part's buckets again on `keyBits` key bits from `indexed_`.
  void regroup(PartIndex &part, std::uint32_t keyBits);
  void chooseKeyBits(PartIndex &part, std::uint32_t keyBits);
  static std::uint32_t mostKeyBits(const PartIndex &part) noexcept {
    return part.byHandle ? kMostHandleKeyBits : kMostKeyBits;
  }
  std::uint32_t keyOf(const PartIndex &part, std::uint64_t signature) const noexcept;
  /// Room for one more entry in the bucket; false when a bucket cannot grow further.
  bool reserveInBucket(Bucket &bucket);
  /// Gives the bucket rows for `capacity` entries, keeping those it has; false when that is
  /// beyond what a slot number or one block holds.
  bool resizeBucket(Bucket &bucket, std::uint32_t capacity);
  void freeRows(Bucket &bucket) noexcept;
  void placeInPart(PartIndex &part, Node *node, std::uint64_t signature) noexcept;
  void removeFromPart(const Node *node) noexcept;
  /// Frees the part's buckets; the part walks its chain from now on.
  void dropIndex(PartIndex &part) noexcept;
  void freeBuckets(Bucket *buckets, std::uint32_t count, std::uint32_t directoryWords) noexcept;
  void freePart(PartIndex *part) noexcept;
  /// The entries of an indexed part that may relate to a zone of `fed` (by signature) and whose
  /// colour `covering` matches, into candidates_. `dominated` asks for the entries that the
  /// zones may include, too.
  void screen(const PartIndex &part, const ColorSet &covering, bool dominated);
  /// Which entries of a bucket a lookup of one zone wants: those that may cover the zone, those
  /// the zone may include, or either. A bucket whose key lies strictly below the zone's can only
  /// hold the first kind, one strictly above only the second, so one test per entry decides.
  enum class Reach { Covering, Included, Either };
  /// The entries of one bucket that pass the screening, appended to candidates_. With several
  /// zones looked up, `Covering` asks for entries that may cover one of them, the others for
  /// entries that may relate to one either way.
  void screenBucket(const PartIndex &part, std::uint32_t key, const ColorSet &covering,
                    Reach reach);
  Screened screenCovered(const PartIndex &part, dbm::fed_t *fed, std::int32_t measure,
                         const ColorSet &replaceable, const ColorSet &covering);
  /// Whether an entry of the key's part (its index, or null) whose colour `set` matches holds
  /// exactly this zone.
  bool holdsZone(const StateKey &key, const PartIndex *part, const dbm::zone_t &zone,
                 const ColorSet &set);

  /// Fills `locations_` with the static location indices of the state (-1 for none).
  const std::int32_t *locationIndices(const SymbolicState *state);
  bool sameDiscretePart(const Node *node, const SymbolicState *state,
                        const std::int32_t *locations) const;
  void checkColor(std::uint32_t colour) const;
  /// The measure a lookup holds the entry to: its own, or the zone's while zones alone count.
  std::int32_t storedMeasure(const Node *node, std::int32_t measure) const noexcept {
    return zonesOnly_ ? measure : node->measure;
  }
  /// Removes an entry that a zone of measure `measure` dominates, counting it when comparing
  /// zones alone let a worse measure displace a waiting entry.
  void removeDominated(Node *entry, std::int32_t measure);
  /// Unlinks and releases; frees the node unless queued.
  void unlinkAndRelease(Node *node);
  void releaseHandles(Node *node);

  System *system_;
  std::int32_t processCount_; ///< static processes: the length of the stored location vector
  std::int32_t intCount_;     ///< integer state variables
  std::int32_t metaCount_;    ///< meta variables
  /// Every entry of a discrete part shares its hash, so a part of many zones is one long chain.
  base::LinkedHashTable<Node> table_;
  std::vector<std::int64_t> counters_; ///< entries per colour; element 0 is -1 and unused
  base::ObjectRef<storage::DiscreteStorage> discrete_;
  base::ObjectRef<storage::ZoneStorage> zones_;
  base::DataAllocator *allocator_; ///< owned by the storages
  /// Location pointers of every static process by local index: process p's locations start at
  /// locationStart_[p].
  std::vector<std::uint32_t> locationStart_;
  std::vector<Location *> locationTable_;
  std::vector<std::int32_t> locations_;  ///< scratch: location indices of one state
  std::vector<dbm::ZoneNode *> members_; ///< scratch: detached federation members
  base::HashTable parts_;                ///< PartIndex records by entry hash
  std::vector<std::uint64_t> queries_;   ///< scratch: signatures of the zones looked up
  std::vector<Candidate> candidates_;    ///< scratch: entries that passed the screening
  std::vector<Indexed> indexed_;         ///< scratch: the entries of a part being regrouped
  std::vector<std::uint32_t> keys_;      ///< scratch: their keys while key bits are chosen
  std::vector<std::uint32_t> tallies_;   ///< scratch: signature bits set, by key and bit
  bool zonesOnly_ = false;               ///< see `ZonesOnly`
  std::uint64_t displacedBetter_ = 0;    ///< see `displacedBetter`
};
