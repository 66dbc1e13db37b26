// The index of the large discrete parts of the state store, and the lookups that go through it
// (see the comment on PartIndex in css.h).
#include <algorithm>
#include <bit>
#include <new>

#include "dbm/raw_inclusion.h"
#include "exploration/css.h"
#include "model/exceptions.h"
#include "model/symbolic_state.h"

namespace {

/// A node's place in its part's index: the bucket above, the slot in the bucket below.
constexpr std::uint32_t kSlotBits = 20;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
/// The shift bit of an aligned block's size word (as in `CSS::Node::blockWords`).
constexpr std::uint32_t kShiftedWord = 1u << 31;
/// Bytes of a bucket per entry: a 64-bit signature and a 32-bit node number.
constexpr std::size_t kEntryBytes = sizeof(std::uint64_t) + sizeof(std::uint32_t);
/// Federations of more zones than this are compared entry by entry along the chain.
constexpr std::uint32_t kMostScreenedZones = 4;
/// About this many entries per bucket: fewer buckets would be scanned longer, more would be
/// mostly empty.
constexpr std::uint32_t kEntriesPerBucket = 8;

/// Key bits for a part of `count` entries: none (one bucket) up to 8 entries per bucket.
std::uint32_t keyBitsFor(std::uint32_t count, std::uint32_t most) {
  std::uint32_t bits = 0;
  while (bits < most && (count >> (bits + 1)) >= kEntriesPerBucket) {
    ++bits;
  }
  return bits;
}

/// Hands `keep` every slot of the rows whose signature passes `test`, four slots at a time, so
/// that the loop runs without branches while nothing passes (nearly every entry of a large part).
/// Fills `shared` and `some` with the bits all the signatures have and the bits any of them has.
template <typename Test, typename Keep>
void scanSignatures(const std::uint64_t *signatures, std::uint32_t count, std::uint64_t &shared,
                    std::uint64_t &some, Test test, Keep keep) {
  std::uint64_t all = ~std::uint64_t{0};
  std::uint64_t any = 0;
  std::uint32_t slot = 0;
  for (; slot + 4 <= count; slot += 4) {
    all &= signatures[slot] & signatures[slot + 1] & signatures[slot + 2] & signatures[slot + 3];
    any |= signatures[slot] | signatures[slot + 1] | signatures[slot + 2] | signatures[slot + 3];
    if (test(signatures[slot]) | test(signatures[slot + 1]) | test(signatures[slot + 2]) |
        test(signatures[slot + 3])) {
      for (std::uint32_t k = slot; k < slot + 4; ++k) {
        if (test(signatures[k])) {
          keep(k);
        }
      }
    }
  }
  for (; slot < count; ++slot) {
    all &= signatures[slot];
    any |= signatures[slot];
    if (test(signatures[slot])) {
      keep(slot);
    }
  }
  shared = all;
  some = any;
}

/// Allocator words of the rows of `capacity` entries, with the spare word that aligns them.
std::uint32_t rowWords(std::uint32_t capacity) {
  return static_cast<std::uint32_t>(capacity * kEntryBytes / sizeof(std::uint32_t)) + 1;
}

/// The allocator number of a node when it fits the 32 bits that the index keeps.
bool nodeNumber(const base::DataAllocator &allocator, const CSS::Node *node,
                std::uint32_t &number) noexcept {
  const std::uint64_t word = allocator.wordNumber(reinterpret_cast<const std::uint32_t *>(node));
  number = static_cast<std::uint32_t>(word);
  return word <= 0xffffffffu;
}

} // namespace

// ---- Finding a part's index

CSS::Node *CSS::nodeOfNumber(std::uint32_t number) const noexcept {
  return reinterpret_cast<Node *>(allocator_->wordAddress(number));
}

CSS::PartIndex *CSS::findPart(const StateKey &key, std::uint32_t hash,
                              const std::int32_t *locations) {
  for (base::HashTable::Node *chain = parts_.chainFor(hash); chain != nullptr;
       chain = chain->next) {
    auto *part = static_cast<PartIndex *>(chain);
    if (part->hash == hash &&
        discrete_->equals(locations, static_cast<std::uint32_t>(processCount_), part->locations) &&
        discrete_->equals(key.state->getVariables(), static_cast<std::uint32_t>(intCount_),
                          part->integers)) {
      return part;
    }
  }
  return nullptr;
}

CSS::PartIndex *CSS::findPart(const Node *node) const noexcept {
  for (base::HashTable::Node *chain = parts_.chainFor(node->hash); chain != nullptr;
       chain = chain->next) {
    auto *part = static_cast<PartIndex *>(chain);
    if (part->hash == node->hash && part->locations == node->locations &&
        part->integers == node->integers) {
      return part;
    }
  }
  return nullptr;
}

std::uint64_t CSS::indexWord(const PartIndex &part, const Node *node,
                             const dbm::zone_t &zone) const {
  return part.byHandle ? node->zone : dbm::inclusionSignature(zone.matrix(), zone.dimension());
}

std::uint32_t CSS::indexedEntries(const StateKey &key) {
  const PartIndex *part =
      findPart(key, entryHash(key.locationHash, key.variableHash), locationIndices(key.state));
  return part != nullptr && part->keyBits != kNotIndexed ? part->count : 0;
}

// ---- Keeping the index

std::uint32_t CSS::keyOf(const PartIndex &part, std::uint64_t signature) const noexcept {
  if (part.byHandle) {
    // Handles are word numbers of nearby blocks: a multiplicative hash spreads them.
    return part.keyBits == 0 ? 0
                             : static_cast<std::uint32_t>((signature * 0x9e3779b97f4a7c15u) >>
                                                          (64 - part.keyBits));
  }
  std::uint32_t key = 0;
  for (std::uint32_t k = 0; k < part.keyBits; ++k) {
    key |= static_cast<std::uint32_t>((signature >> part.keyBit[k]) & 1) << k;
  }
  return key;
}

bool CSS::resizeBucket(Bucket &bucket, std::uint32_t capacity) {
  if (capacity > kSlotMask + 1 || rowWords(capacity) >= base::DataAllocator::kPoolWords) {
    return false;
  }
  std::uint32_t info = 0;
  auto *signatures = static_cast<std::uint64_t *>(allocateAligned(capacity * kEntryBytes, info));
  auto *nodes = reinterpret_cast<std::uint32_t *>(signatures + capacity);
  if (bucket.capacity() != 0) {
    std::copy_n(bucket.signatures, bucket.count, signatures);
    std::copy_n(bucket.nodes(), bucket.count, nodes);
    freeRows(bucket);
  }
  bucket.signatures = signatures;
  bucket.room = capacity | (info & kShiftedWord);
  return true;
}

void CSS::freeRows(Bucket &bucket) noexcept {
  freeAligned(bucket.signatures, rowWords(bucket.capacity()) | (bucket.room & kShiftedWord));
  bucket.signatures = nullptr;
  bucket.room = 0;
}

bool CSS::reserveInBucket(Bucket &bucket) {
  // Growing by half keeps the unused rows at about a fifth of the used ones.
  return bucket.count < bucket.capacity() ||
         resizeBucket(bucket, bucket.capacity() + bucket.capacity() / 2 + 2);
}

void CSS::freeBuckets(Bucket *buckets, std::uint32_t count, std::uint32_t directoryWords) noexcept {
  for (std::uint32_t b = 0; b < count; ++b) {
    if (buckets[b].capacity() != 0) {
      freeRows(buckets[b]);
    }
  }
  freeAligned(buckets, directoryWords);
}

void CSS::dropIndex(PartIndex &part) noexcept {
  if (part.keyBits != kNotIndexed) {
    freeBuckets(part.buckets, 1u << part.keyBits, part.directoryWords);
    part.keyBits = kNotIndexed;
    part.buckets = nullptr;
  }
}

void CSS::chooseKeyBits(PartIndex &part, std::uint32_t keyBits) {
  if (part.byHandle) {
    part.keyBits = keyBits;
    return;
  }
  // Greedy: each next key bit is the signature bit that splits the buckets made so far most
  // evenly. A bit that splits nothing any more ends the choice early.
  const std::size_t count = indexed_.size();
  keys_.assign(count, 0);
  std::uint32_t chosen = 0;
  for (; chosen < keyBits; ++chosen) {
    const std::uint32_t buckets = 1u << chosen;
    tallies_.assign(std::size_t{buckets} * 65, 0);
    for (std::size_t e = 0; e < count; ++e) {
      std::uint32_t *row = &tallies_[std::size_t{keys_[e]} * 65];
      ++row[64];
      for (std::uint64_t bits = indexed_[e].signature; bits != 0; bits &= bits - 1) {
        ++row[std::countr_zero(bits)];
      }
    }
    std::uint32_t best = 0;
    std::uint64_t bestScore = 0;
    for (std::uint32_t bit = 0; bit < 64; ++bit) {
      std::uint64_t score = 0;
      for (std::uint32_t b = 0; b < buckets; ++b) {
        const std::uint32_t *row = &tallies_[std::size_t{b} * 65];
        score += std::min(row[bit], row[64] - row[bit]);
      }
      if (score > bestScore) {
        bestScore = score;
        best = bit;
      }
    }
    if (bestScore == 0) {
      break;
    }
    part.keyBit[chosen] = static_cast<std::uint8_t>(best);
    for (std::size_t e = 0; e < count; ++e) {
      keys_[e] |= static_cast<std::uint32_t>((indexed_[e].signature >> best) & 1) << chosen;
    }
  }
  part.keyBits = chosen;
}

void CSS::regroup(PartIndex &part, std::uint32_t keyBits) {
  // The new buckets are complete before the old ones go, so a failure leaves the part as it was.
  const std::uint32_t oldBits = part.keyBits;
  std::uint8_t oldKeyBit[kMostKeyBits];
  std::copy_n(part.keyBit, kMostKeyBits, oldKeyBit);
  chooseKeyBits(part, keyBits);
  const std::uint32_t bucketCount = 1u << part.keyBits;
  std::uint32_t directoryWords = 0;
  Bucket *buckets = nullptr;
  try {
    buckets = static_cast<Bucket *>(allocateAligned(bucketCount * sizeof(Bucket), directoryWords));
    std::fill_n(buckets, bucketCount, Bucket{nullptr, 0, 0, ~std::uint64_t{0}, 0});
    // Each bucket gets its rows at once, with an eighth more for the entries to come.
    for (const Indexed &entry : indexed_) {
      ++buckets[keyOf(part, entry.signature)].count;
    }
    for (std::uint32_t b = 0; b < bucketCount; ++b) {
      const std::uint32_t count = buckets[b].count;
      buckets[b].count = 0;
      if (count > 0 && !resizeBucket(buckets[b], count + count / 8 + 1)) {
        throw std::bad_alloc();
      }
    }
    for (const Indexed &entry : indexed_) {
      Bucket &bucket = buckets[keyOf(part, entry.signature)];
      bucket.signatures[bucket.count] = entry.signature;
      bucket.nodes()[bucket.count] = entry.node;
      bucket.note(entry.signature);
      ++bucket.count;
    }
  } catch (...) {
    if (buckets != nullptr) {
      freeBuckets(buckets, bucketCount, directoryWords);
    }
    part.keyBits = oldBits;
    std::copy_n(oldKeyBit, kMostKeyBits, part.keyBit);
    throw;
  }
  if (oldBits != kNotIndexed) {
    freeBuckets(part.buckets, 1u << oldBits, part.directoryWords);
  }
  part.buckets = buckets;
  part.directoryWords = directoryWords;
  for (std::uint32_t b = 0; b < bucketCount; ++b) {
    const std::uint32_t *nodes = buckets[b].nodes();
    for (std::uint32_t slot = 0; slot < buckets[b].count; ++slot) {
      spareWord(nodeOfNumber(nodes[slot])) = (b << kSlotBits) | slot;
    }
  }
  part.regroupAt = part.keyBits < mostKeyBits(part) ? 2 * part.count : ~0u;
}

CSS::PartIndex *CSS::indexPart(const Node *node, bool byHandle) {
  std::uint32_t info = 0;
  auto *part = new (allocateAligned(sizeof(PartIndex), info)) PartIndex;
  part->next = nullptr;
  part->hash = node->hash;
  part->locations = node->locations;
  part->integers = node->integers;
  part->blockWords = info;
  part->count = 0;
  part->keyBits = kNotIndexed;
  part->regroupAt = 0;
  part->directoryWords = 0;
  part->buckets = nullptr;
  part->byHandle = byHandle;
  try {
    indexed_.clear();
    bool numbered = true;
    dbm::zone_t zone;
    for (const Node *entry = table_.chainFor(node->hash); entry != nullptr; entry = entry->next) {
      if (entry->hash == node->hash && entry->locations == node->locations &&
          entry->integers == node->integers) {
        std::uint32_t number = 0;
        numbered = numbered && nodeNumber(*allocator_, entry, number);
        if (!byHandle) {
          zones_->decode(zone, entry->zone);
        }
        indexed_.push_back({indexWord(*part, entry, zone), number});
      }
    }
    part->count = static_cast<std::uint32_t>(indexed_.size());
    if (numbered) {
      regroup(*part, keyBitsFor(part->count + 1, mostKeyBits(*part)));
    }
    parts_.insert(part);
  } catch (...) {
    dropIndex(*part);
    freeAligned(part, info);
    throw;
  }
  return part;
}

void CSS::indexIfLarge(const StateKey &key, std::uint32_t walked, bool byHandle) {
  if (walked < kIndexedPartSize) {
    return;
  }
  // One record per part: a second would miss the entries stored and removed through the first
  // and hand out nodes that are gone.
  if (findPart(key, entryHash(key.locationHash, key.variableHash), locationIndices(key.state)) !=
      nullptr) {
    return;
  }
  const Iterator first = find(key, ColorSet::none());
  if (first.node == nullptr) {
    return;
  }
  try {
    indexPart(first.node, byHandle);
  } catch (const std::bad_alloc &) {
    // The index only speeds lookups up; without it the part is walked as before.
  }
}

CSS::PartIndex *CSS::reserveIndexSlot(const Node *node, const dbm::zone_t &zone,
                                      std::uint64_t &signature) {
  PartIndex *part = findPart(node);
  if (part == nullptr) {
    return nullptr;
  }
  if (part->keyBits == kNotIndexed) {
    return part;
  }
  std::uint32_t number = 0;
  if (!nodeNumber(*allocator_, node, number)) {
    // Beyond 16 GiB of records: lookups walk this part's chain from now on.
    dropIndex(*part);
    return part;
  }
  signature = indexWord(*part, node, zone);
  if (part->count + 1 >= part->regroupAt) {
    const std::uint32_t keyBits = keyBitsFor(part->count + 1, mostKeyBits(*part));
    if (keyBits > part->keyBits) {
      indexed_.clear();
      for (std::uint32_t b = 0; b < (1u << part->keyBits); ++b) {
        const Bucket &bucket = part->buckets[b];
        for (std::uint32_t slot = 0; slot < bucket.count; ++slot) {
          indexed_.push_back({bucket.signatures[slot], bucket.nodes()[slot]});
        }
      }
      regroup(*part, keyBits);
    } else {
      part->regroupAt = 2 * (part->count + 1);
    }
  }
  if (!reserveInBucket(part->buckets[keyOf(*part, signature)])) {
    // One bucket beyond what a slot number or a block holds: walk the chain instead.
    dropIndex(*part);
  }
  return part;
}

void CSS::placeInPart(PartIndex &part, Node *node, std::uint64_t signature) noexcept {
  static_assert(kMostKeyBits <= kMostHandleKeyBits && kMostHandleKeyBits + kSlotBits <= 32,
                "a bucket number and a slot share the spare word");
  ++part.count;
  if (part.keyBits == kNotIndexed) {
    return;
  }
  const std::uint32_t key = keyOf(part, signature);
  Bucket &bucket = part.buckets[key];
  std::uint32_t number = 0;
  nodeNumber(*allocator_, node, number); // checked by reserveIndexSlot
  bucket.signatures[bucket.count] = signature;
  bucket.nodes()[bucket.count] = number;
  bucket.note(signature);
  spareWord(node) = (key << kSlotBits) | bucket.count;
  ++bucket.count;
}

void CSS::removeFromPart(const Node *node) noexcept {
  PartIndex *part = findPart(node);
  if (part == nullptr) {
    return;
  }
  if (part->keyBits != kNotIndexed) {
    const std::uint32_t place = spareWord(const_cast<Node *>(node));
    Bucket &bucket = part->buckets[place >> kSlotBits];
    const std::uint32_t slot = place & kSlotMask;
    const std::uint32_t last = bucket.count - 1;
    if (slot != last) {
      bucket.signatures[slot] = bucket.signatures[last];
      bucket.nodes()[slot] = bucket.nodes()[last];
      spareWord(nodeOfNumber(bucket.nodes()[slot])) = place;
    }
    bucket.count = last;
    // A breadth-first search removes dominated entries by the thousand: rows that have lost
    // most of their entries are given back, so the index follows the entries left, not the most
    // the part ever held.
    if (last == 0) {
      freeRows(bucket);
    } else if (bucket.capacity() >= 16 && last <= bucket.capacity() / 4) {
      try {
        resizeBucket(bucket, last + last / 2 + 2);
      } catch (const std::bad_alloc &) {
        // The rows stay as they are.
      }
    }
  }
  if (--part->count == 0) {
    freePart(part);
  }
}

void CSS::freePart(PartIndex *part) noexcept {
  parts_.remove(part);
  dropIndex(*part);
  const std::uint32_t info = part->blockWords;
  part->~PartIndex();
  freeAligned(part, info);
}

// ---- Lookups through the index

void CSS::screenBucket(const PartIndex &part, std::uint32_t key, const ColorSet &covering,
                       Reach reach) {
  Bucket &bucket = part.buckets[key];
  const std::uint64_t *signatures = bucket.signatures;
  const std::uint32_t count = bucket.count;
  const std::uint64_t query = queries_[0];
  const auto keep = [&](std::uint32_t slot) {
    Node *entry = nodeOfNumber(bucket.nodes()[slot]);
    if (covering.matches(colorOf(entry))) {
      candidates_.push_back({entry, dbm::signaturesAllowInclusion(query, signatures[slot]),
                             dbm::signaturesAllowInclusion(signatures[slot], query)});
    }
  };
  if (queries_.size() == 1) {
    // An entry that covers the zone has every bit the bucket's entries share, one that the zone
    // includes has every bit of the zone's: when the bucket's summary rules a direction out,
    // its rows are not read for it.
    const bool mayCover = dbm::signaturesAllowInclusion(query, bucket.shared);
    const bool mayInclude = dbm::signaturesAllowInclusion(bucket.some, query);
    if (reach == Reach::Either) {
      reach = !mayCover ? Reach::Included : !mayInclude ? Reach::Covering : Reach::Either;
    }
    if ((reach == Reach::Covering && !mayCover) || (reach == Reach::Included && !mayInclude)) {
      return;
    }
    switch (reach) {
    case Reach::Covering:
      scanSignatures(
          signatures, count, bucket.shared, bucket.some,
          [query](std::uint64_t entry) { return dbm::signaturesAllowInclusion(query, entry); },
          keep);
      return;
    case Reach::Included:
      scanSignatures(
          signatures, count, bucket.shared, bucket.some,
          [query](std::uint64_t entry) { return dbm::signaturesAllowInclusion(entry, query); },
          keep);
      return;
    case Reach::Either:
      scanSignatures(
          signatures, count, bucket.shared, bucket.some,
          [query](std::uint64_t entry) {
            return dbm::signaturesAllowInclusion(query, entry) |
                   dbm::signaturesAllowInclusion(entry, query);
          },
          keep);
      return;
    }
  }
  const bool dominated = reach != Reach::Covering;
  bool mayRelate = false;
  for (const std::uint64_t zone : queries_) {
    mayRelate = mayRelate || dbm::signaturesAllowInclusion(zone, bucket.shared) ||
                (dominated && dbm::signaturesAllowInclusion(bucket.some, zone));
  }
  if (!mayRelate) {
    return;
  }
  bucket.shared = ~std::uint64_t{0};
  bucket.some = 0;
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    const std::uint64_t entry = signatures[slot];
    bucket.note(entry);
    for (const std::uint64_t zone : queries_) {
      if (dbm::signaturesAllowInclusion(zone, entry) ||
          (dominated && dbm::signaturesAllowInclusion(entry, zone))) {
        keep(slot);
        break;
      }
    }
  }
}

void CSS::screen(const PartIndex &part, const ColorSet &covering, bool dominated) {
  candidates_.clear();
  if (queries_.size() > 1) {
    // Several zones: their bucket sets overlap, so every bucket is screened once.
    for (std::uint32_t key = 0; key < (1u << part.keyBits); ++key) {
      screenBucket(part, key, covering, dominated ? Reach::Either : Reach::Covering);
    }
    return;
  }
  // An entry that may cover the zone has key bits among the zone's, one that the zone may
  // include has all of them: only the zone's own bucket can hold both.
  const std::uint32_t key = keyOf(part, queries_[0]);
  screenBucket(part, key, covering, dominated ? Reach::Either : Reach::Covering);
  for (std::uint32_t below = (key - 1) & key; below != key; below = (below - 1) & key) {
    screenBucket(part, below, covering, Reach::Covering);
  }
  if (dominated) {
    const std::uint32_t free = ~key & ((1u << part.keyBits) - 1);
    for (std::uint32_t extra = free; extra != 0; extra = (extra - 1) & free) {
      screenBucket(part, key | extra, covering, Reach::Included);
    }
  }
}

CSS::Screened CSS::screenCovered(const PartIndex &part, dbm::fed_t *fed, std::int32_t measure,
                                 const ColorSet &replaceable, const ColorSet &covering) {
  const std::uint32_t zones = fed->size();
  if (part.keyBits == kNotIndexed || part.byHandle || zones == 0 || zones > kMostScreenedZones) {
    return Screened::Undecided;
  }
  queries_.clear();
  for (const dbm::ZoneNode *member = fed->head(); member != nullptr; member = member->next) {
    if (member->zone.isEmpty()) {
      return Screened::Undecided;
    }
    queries_.push_back(dbm::inclusionSignature(member->zone.matrix(), member->zone.dimension()));
  }
  const bool single = zones == 1;
  if (single && replaceable.empty()) {
    // The lookup of a passed list's put: whether some entry covers the zone, nothing removed,
    // so the first covering entry answers. The zone's own bucket, where an equal zone is, first.
    const dbm::zone_t &zone = fed->head()->zone;
    const std::uint32_t key = keyOf(part, queries_[0]);
    for (std::uint32_t below = key;; below = (below - 1) & key) {
      candidates_.clear();
      screenBucket(part, below, covering, Reach::Covering);
      for (const Candidate &candidate : candidates_) {
        if (storedMeasure(candidate.entry, measure) <= measure &&
            zones_->includes(zone, candidate.entry->zone)) {
          fed->setEmpty();
          return Screened::Covered;
        }
      }
      if (below == 0) {
        return Screened::NotCovered;
      }
    }
  }
  // An entry that a zone dominates ends the comparison of the later zones with it, so with
  // several zones those entries count, as they do when they are to be removed.
  screen(part, covering, !single || !replaceable.empty());
  if (candidates_.empty()) {
    return Screened::NotCovered;
  }
  if (!single) {
    // One entry to compare with: the walk in chain order would compare with it alone.
    if (candidates_.size() > 1) {
      return Screened::Undecided;
    }
    Node *entry = candidates_[0].entry;
    const int r = relateAndEliminate(fed, measure, entry);
    if (r == 1 && replaceable.contains(colorOf(entry))) {
      removeDominated(entry, measure);
    }
    return r == 2 ? Screened::Covered : Screened::NotCovered;
  }
  // One zone: each entry alone decides whether it covers the zone (Subset or Equal, with a
  // measure at most the zone's) or is dominated by it (Superset with a measure at least the
  // zone's, or Equal with a larger one). The walk removes the dominated entries that come
  // before the first covering one; unless those are none or all, the order matters and the walk
  // decides.
  const dbm::zone_t &zone = fed->head()->zone;
  bool covered = false;
  std::size_t dominated = 0;
  for (const Candidate &candidate : candidates_) {
    Node *entry = candidate.entry;
    const std::int32_t stored = storedMeasure(entry, measure);
    if (candidate.mayCover && stored <= measure && zones_->includes(zone, entry->zone)) {
      covered = true;
      if (replaceable.empty()) {
        break;
      }
    } else if (candidate.mayBeIncluded && stored >= measure &&
               replaceable.contains(colorOf(entry))) {
      const dbm::Relation r = zones_->relation(zone, entry->zone);
      if (r == dbm::Superset || (r == dbm::Equal && measure < stored)) {
        candidates_[dominated++].entry = entry;
      }
    }
  }
  if (covered) {
    if (dominated > 0) {
      return Screened::Undecided;
    }
    fed->setEmpty();
    return Screened::Covered;
  }
  for (std::size_t k = 0; k < dominated; ++k) {
    removeDominated(candidates_[k].entry, measure);
  }
  return Screened::NotCovered;
}

bool CSS::holdsZone(const StateKey &key, const PartIndex *part, const dbm::zone_t &zone,
                    const ColorSet &set) {
  // Equal zones share one stored copy: only entries holding the zone's handle are equal.
  std::uint32_t handle = 0;
  if (!zones_->find(zone, zoneHash(zone), handle)) {
    return false;
  }
  if (part == nullptr || part->keyBits == kNotIndexed) {
    std::uint32_t walked = 0;
    for (Iterator it = find(key, set); it.node != nullptr; findNext(it), ++walked) {
      if (it.node->zone == handle) {
        return true;
      }
    }
    if (part == nullptr) {
      indexIfLarge(key, walked, true);
    }
    return false;
  }
  // Equal zones have equal signatures, hence the same key; under a handle index the handle is
  // the key's source and the word kept.
  const std::uint64_t signature =
      part->byHandle ? handle : dbm::inclusionSignature(zone.matrix(), zone.dimension());
  const Bucket &bucket = part->buckets[keyOf(*part, signature)];
  for (std::uint32_t slot = 0; slot < bucket.count; ++slot) {
    if (bucket.signatures[slot] == signature) {
      const Node *entry = nodeOfNumber(bucket.nodes()[slot]);
      if (entry->zone == handle && set.matches(colorOf(entry))) {
        return true;
      }
    }
  }
  return false;
}
