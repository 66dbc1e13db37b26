/*
 * Stores zones once each by letting DBMStorage and MinDBMStorage hand two callbacks, one that
 * matches a stored form and one that writes it, to the templates that own the hash chains, the
 * reference counts and the handles. A handle from store then goes into decode, relation, includes
 * or convexUnion, which look first in the cache slot of that handle and fall back on the compact
 * form. Storing and decoding fill the cache, and release empties a slot before the entry's words
 * can be reused. Each store needs its own release, while clear drops entries whatever their
 * counts. The cache, the scratch matrix and the graph buffer change without locking, so concurrent
 * calls on one storage must be serialized by the caller.
 */
#include "storage/zone_storage.h"

#include <new>

#include "base/exceptions.h"
#include "base/int_array.h"
#include "dbm/compact.h"
#include "dbm/mingraph.h"
#include "dbm/raw.h"

namespace storage {

using detail::kLinkWords;
using detail::loadLink;
using detail::storeLink;

namespace {

// The header follows the two links and is the last reserved word, so it sits directly in front of
// the compact form, at form[-1].
constexpr std::uint32_t kHeaderWord = 2 * kLinkWords;
constexpr std::uint32_t kHashBits = 0xffff0000u;
// Doubles as the mask of the reference count and as its largest value.
constexpr std::uint32_t kSaturated = 0xffffu;
constexpr std::uint32_t kInitialScratch = 13;

/// Makes `zone` an exclusive block of dimension n, reusing its block when it already is one,
/// and returns its matrix for the caller to overwrite.
dbm::rawbound_t *privateMatrix(dbm::zone_t &zone, std::uint32_t n) {
  // Assigning a new zone leaves the other holders of a shared block with their matrix; writing in
  // place would change their zones too.
  if (zone.dimension() != n || zone.shareCount() > 1) {
    zone = dbm::zone_t(n);
  }
  return zone.writableMatrix();
}

/// An empty zone has no matrix to store; the state store never offers one.
void requireNonEmpty(const dbm::zone_t &zone) {
  if (zone.isEmpty()) {
    throw RuntimeException("an empty zone of dimension %u cannot be stored", zone.dimension());
  }
}

} // namespace

ZoneStorage::~ZoneStorage() = default;

// ---- AbstractZoneStorage

AbstractZoneStorage::AbstractZoneStorage(base::DataAllocator *allocator, std::uint32_t growthShift,
                                         bool allow16)
    : allocator_(allocator), allow16_(allow16), table_(growthShift),
      scratchCapacity_(kInitialScratch),
      scratch_(new dbm::rawbound_t[kInitialScratch * kInitialScratch]) {}

AbstractZoneStorage::~AbstractZoneStorage() = default;

// The old contents are lost on growth. The two spare rows and columns save reallocations:
// dimension 14 gives a 16 by 16 matrix, which also serves 15 and 16.
dbm::rawbound_t *AbstractZoneStorage::scratchFor(std::uint32_t n) {
  if (scratchCapacity_ < n) {
    const std::uint32_t capacity = n + 2;
    scratch_.reset(new dbm::rawbound_t[std::size_t{capacity} * capacity]);
    scratchCapacity_ = capacity;
  }
  return scratch_.get();
}

// The handle must not be 0, which marks an empty slot. Handles that differ by a multiple of
// kCacheSlots evict each other: 5 and 378 share slot 5.
void AbstractZoneStorage::cachePut(std::uint32_t handle, const dbm::rawbound_t *matrix,
                                   std::uint32_t n) {
  CacheSlot &slot = cache_[handle % kCacheSlots];
  // The matrix behind a live handle never changes, so a slot that already names it needs no copy.
  // This relies on release emptying the slot of a freed handle.
  if (slot.handle == handle) {
    return;
  }
  const std::uint32_t size = n * n;
  // The allocation comes before the handle is changed, so if it throws, the slot still describes
  // its previous matrix correctly.
  if (slot.capacity < size) {
    slot.matrix.reset(new dbm::rawbound_t[size]);
    slot.capacity = size;
  }
  slot.handle = handle;
  slot.n = n;
  base::copyInts(slot.matrix.get(), matrix, size);
}

template <typename Matches>
std::uint32_t *AbstractZoneStorage::findEntry(std::uint32_t hash, Matches &&matches) const {
  for (std::uint32_t *e = table_.first(hash); e != nullptr; e = loadLink<std::uint32_t>(e)) {
    // The XOR is masked so that the reference count takes no part. With hash 0x12345678 and header
    // 0x12340003 it gives 0x0000567b, whose high half is 0, so the full match runs. Equal high
    // bits alone prove nothing; `matches` decides.
    if (((e[kHeaderWord] ^ hash) & kHashBits) == 0 && matches(e + kReservedWords)) {
      return e;
    }
  }
  return nullptr;
}

template <typename Matches>
bool AbstractZoneStorage::findWith(const dbm::zone_t &zone, std::uint32_t hash,
                                   std::uint32_t &handle, Matches &&matches) const {
  // A failed lookup also leaves 0 here, which is a valid handle as well, so callers must go by the
  // returned bool. No reference is added on success.
  handle = 0;
  if (zone.isEmpty() || zone.dimension() == 1) {
    // The zone of the reference clock alone is always there, as the handle 0.
    return !zone.isEmpty();
  }
  const std::uint32_t *e = findEntry(hash, matches);
  if (e != nullptr) {
    handle = static_cast<std::uint32_t>(allocator_->wordNumber(e + kReservedWords));
  }
  return e != nullptr;
}

template <typename Matches, typename Write>
std::uint32_t AbstractZoneStorage::storeWith(const dbm::zone_t &zone, std::uint32_t hash,
                                             Matches &&matches, Write &&write) {
  requireNonEmpty(zone);
  const std::uint32_t n = zone.dimension();
  if (n == 1) {
    return 0;
  }
  const dbm::rawbound_t *m = zone.matrix();
  if (std::uint32_t *e = findEntry(hash, matches)) {
    const std::uint32_t header = e[kHeaderWord];
    const auto handle = static_cast<std::uint32_t>(allocator_->wordNumber(e + kReservedWords));
    // Filling the cache can throw on allocation, so it precedes the increment: a failed store must
    // not leave a reference that nobody will release.
    cachePut(handle, m, n);
    // Counting stops at 65535, because one more increment would carry into the hash bits. A count
    // of 65534 still becomes 65535 and then stays there.
    if ((header & kSaturated) != kSaturated) {
      e[kHeaderWord] = header + 1;
    }
    return handle;
  }
  // Everything that can fail comes before the entry is linked in.
  if (table_.wantsGrowth()) {
    // Growth must come before the bucket address is taken below, since that address is written
    // into the new entry as its back link.
    table_.grow(kHeaderWord, true);
  }
  std::uint32_t *entry = write();
  const std::uint32_t *form = entry + kReservedWords;
  const std::uint32_t words = kReservedWords + dbm::compactSizeWords(form);
  const std::uint64_t number = allocator_->wordNumber(form);
  try {
    // The word number must fit in a 32-bit handle; truncating it would make the handle name some
    // other entry. The block is still unlinked here, so the handler can simply give it back.
    if (number > 0xffffffffu) {
      throw std::bad_alloc();
    }
    cachePut(static_cast<std::uint32_t>(number), m, n);
  } catch (...) {
    allocator_->deallocate(entry, words);
    throw;
  }
  std::uint32_t **head = table_.slot(hash);
  std::uint32_t *next = *head;
  storeLink(entry, next);
  // The back link holds the address of the link that leads here: the bucket for the first entry,
  // else the start of the preceding entry, whose first words are its next link. The old first
  // entry is therefore pointed back at `entry` itself.
  storeLink(entry + kLinkWords, head);
  if (next != nullptr) {
    storeLink(next + kLinkWords, entry);
  }
  *head = entry;
  // The low 16 bits start as a count of 1, the reference handed to the caller.
  entry[kHeaderWord] = (hash & kHashBits) | 1;
  table_.added();
  return static_cast<std::uint32_t>(number);
}

void AbstractZoneStorage::release(std::uint32_t handle) {
  if (handle == 0) {
    return;
  }
  const dbm::compact_t *form = formOf(handle);
  std::uint32_t *entry = const_cast<std::uint32_t *>(form) - kReservedWords;
  const std::uint32_t header = entry[kHeaderWord];
  const std::uint32_t references = header & kSaturated;
  // A saturated count no longer tells how many references exist, so the entry is kept until clear.
  if (references == kSaturated) {
    return;
  }
  if (references > 1) {
    entry[kHeaderWord] = header - 1;
    return;
  }
  std::uint32_t *next = loadLink<std::uint32_t>(entry);
  void *back = loadLink<void>(entry + kLinkWords);
  // Writing through the back link unlinks the entry without searching its chain, and works alike
  // whether the predecessor is a bucket or another entry.
  storeLink(back, next);
  if (next != nullptr) {
    storeLink(next + kLinkWords, back);
  }
  table_.removed();
  CacheSlot &slot = cache_[handle % kCacheSlots];
  // The allocator may give the same words to a later zone, which would then get the same handle. A
  // slot left filled would answer for it with the old matrix.
  if (slot.handle == handle) {
    slot.handle = 0; // the matrix memory stays for the next handle of this slot
  }
  allocator_->deallocate(entry, kReservedWords + dbm::compactSizeWords(form));
}

std::uint32_t AbstractZoneStorage::referenceCount(std::uint32_t handle) const noexcept {
  return handle == 0 ? 0 : formOf(handle)[-1] & kSaturated;
}

// Frees entries whatever their counts, saturated ones included, so all handles other than 0 become
// invalid. Unlike release, it also frees the cached matrices.
void AbstractZoneStorage::clear() {
  std::uint32_t **buckets = table_.bucketArray();
  for (std::uint32_t i = 0; i < table_.bucketCount(); ++i) {
    for (std::uint32_t *e = buckets[i]; e != nullptr;) {
      // The link lies inside the block, so it has to be read before the block is given back.
      std::uint32_t *next = loadLink<std::uint32_t>(e);
      allocator_->deallocate(e, kReservedWords + dbm::compactSizeWords(e + kReservedWords));
      e = next;
    }
  }
  table_.clear();
  for (CacheSlot &slot : cache_) {
    slot = CacheSlot{};
  }
}

std::uint32_t AbstractZoneStorage::decode(dbm::zone_t &zone, std::uint32_t handle) {
  if (handle == 0) {
    zone = dbm::zone_t::unit();
    return 1;
  }
  const CacheSlot &slot = cache_[handle % kCacheSlots];
  if (slot.handle == handle) {
    base::copyInts(privateMatrix(zone, slot.n), slot.matrix.get(), slot.n * slot.n);
    return slot.n;
  }
  const dbm::compact_t *form = formOf(handle);
  const std::uint32_t n = dbm::compactDimension(form);
  dbm::rawbound_t *m = privateMatrix(zone, n);
  dbm::decodeCompact(m, form);
  cachePut(handle, m, n);
  return n;
}

bool AbstractZoneStorage::containsOrigin(std::uint32_t handle) const {
  // The zone of the reference clock alone is that one valuation.
  return handle == 0 || dbm::compactHasOrigin(formOf(handle));
}

std::uint32_t AbstractZoneStorage::dimension(std::uint32_t handle) const {
  return handle == 0 ? 1 : dbm::compactDimension(formOf(handle));
}

dbm::Relation AbstractZoneStorage::relation(const dbm::zone_t &zone, std::uint32_t handle) {
  const std::uint32_t n = zone.dimension();
  if (handle == 0) {
    return n == 1 ? dbm::Equal : dbm::Different;
  }
  if (zone.isEmpty()) {
    // The empty set lies in every zone of its dimension.
    return dimension(handle) == n ? dbm::Subset : dbm::Different;
  }
  const CacheSlot &slot = cache_[handle % kCacheSlots];
  if (slot.handle == handle) {
    return slot.n == n ? dbm::compareMatrices(zone.matrix(), slot.matrix.get(), n) : dbm::Different;
  }
  dbm::rawbound_t *scratch = scratchFor(n);
  // A decoded matrix has 1 in its first entry. Clearing it first keeps a matrix left over from an
  // earlier call from passing the test below and being cached under the wrong handle.
  scratch[0] = 0;
  const dbm::Relation r = dbm::compareWithCompact(zone.matrix(), n, formOf(handle), scratch);
  if (scratch[0] == 1) {
    // The stored zone had to be decoded: keep it for the next question about this handle.
    cachePut(handle, scratch, n);
  }
  return r;
}

bool AbstractZoneStorage::includes(const dbm::zone_t &zone, std::uint32_t handle) {
  const std::uint32_t n = zone.dimension();
  if (handle == 0) {
    return n == 1;
  }
  if (zone.isEmpty()) {
    return dimension(handle) == n;
  }
  const CacheSlot &slot = cache_[handle % kCacheSlots];
  if (slot.handle == handle) {
    return slot.n == n && dbm::matrixIsSubset(zone.matrix(), slot.matrix.get(), n);
  }
  // Without a scratch matrix the comparison never decodes: the stored bounds alone tell
  // whether the zone satisfies them.
  return dbm::compareWithCompact(zone.matrix(), n, formOf(handle), nullptr) == dbm::Subset;
}

// The stored zone must have the dimension of a non-empty `zone`: both paths work with the zone's
// own n, and the cached one does not compare it with slot.n.
void AbstractZoneStorage::convexUnion(dbm::zone_t &zone, std::uint32_t handle) {
  if (handle == 0) {
    return;
  }
  if (zone.isEmpty()) {
    decode(zone, handle); // the union of nothing and the stored zone
    return;
  }
  const std::uint32_t n = zone.dimension();
  const CacheSlot &slot = cache_[handle % kCacheSlots];
  if (slot.handle == handle) {
    dbm::convexUnionMatrix(zone.writableMatrix(), slot.matrix.get(), n);
    return;
  }
  dbm::rawbound_t *scratch = scratchFor(n);
  dbm::convexUnionCompact(zone.writableMatrix(), n, formOf(handle), scratch);
}

// ---- DBMStorage and MinDBMStorage

DBMStorage::DBMStorage(base::DataAllocator *allocator, std::uint32_t growthShift, bool allow16)
    : AbstractZoneStorage(allocator, growthShift, allow16) {}

DBMStorage::~DBMStorage() = default;

std::uint32_t DBMStorage::store(const dbm::zone_t &zone, std::uint32_t hash) {
  const std::uint32_t n = zone.dimension();
  // The null pointer never reaches the callbacks: storeWith throws for an empty zone and returns 0
  // for dimension 1 before calling either.
  const dbm::rawbound_t *m = n > 1 && !zone.isEmpty() ? zone.matrix() : nullptr;
  return storeWith(
      zone, hash, [&](const dbm::compact_t *form) { return dbm::equalsCompact(m, n, form); },
      [&] {
        return dbm::writeCompact(m, n, false, allow16_, allocator_.get(), base::allocateFromPool,
                                 base::releaseToPool, kReservedWords);
      });
}

bool DBMStorage::find(const dbm::zone_t &zone, std::uint32_t hash, std::uint32_t &handle) {
  const std::uint32_t n = zone.dimension();
  return findWith(zone, hash, handle, [&](const dbm::compact_t *form) {
    return dbm::equalsCompact(zone.matrix(), n, form);
  });
}

MinDBMStorage::MinDBMStorage(base::DataAllocator *allocator, std::uint32_t growthShift,
                             bool allow16)
    : DBMStorage(allocator, growthShift, allow16) {}

MinDBMStorage::~MinDBMStorage() = default;

// The buffer only grows and is overwritten by the next call, so the returned pointer is good only
// for the operation in progress.
std::uint32_t *MinDBMStorage::graphOf(const dbm::zone_t &zone, std::uint32_t &count) {
  const std::uint32_t n = zone.dimension();
  if (graph_.size() < dbm::graphWords(n)) {
    graph_.resize(dbm::graphWords(n));
  }
  count = dbm::analyzeMinimalGraph(zone.matrix(), n, graph_.data());
  return graph_.data();
}

std::uint32_t MinDBMStorage::store(const dbm::zone_t &zone, std::uint32_t hash) {
  // These checks repeat those of storeWith because the graph is computed before it is called, and
  // graphOf needs a non-empty zone of dimension above 1.
  requireNonEmpty(zone);
  const std::uint32_t n = zone.dimension();
  if (n == 1) {
    return 0;
  }
  const dbm::rawbound_t *m = zone.matrix();
  std::uint32_t count = 0;
  std::uint32_t *bits = graphOf(zone, count);
  return storeWith(
      zone, hash,
      [&](const dbm::compact_t *form) {
        return dbm::equalsCompactWithGraph(m, n, bits, count, form);
      },
      [&] {
        return dbm::writeCompactWithGraph(m, n, bits, count, allow16_, allocator_.get(),
                                          base::allocateFromPool, base::releaseToPool,
                                          kReservedWords);
      });
}

bool MinDBMStorage::find(const dbm::zone_t &zone, std::uint32_t hash, std::uint32_t &handle) {
  const std::uint32_t n = zone.dimension();
  std::uint32_t count = 0;
  // Both variables outlive the single callback calls, so one analysis serves every candidate in
  // the chain, and a lookup without a candidate costs none.
  std::uint32_t *bits = nullptr;
  return findWith(zone, hash, handle, [&](const dbm::compact_t *form) {
    if (bits == nullptr) {
      bits = graphOf(zone, count); // only once a stored zone's hash bits match
    }
    return dbm::equalsCompactWithGraph(zone.matrix(), n, bits, count, form);
  });
}

// ---- Creation

base::ObjectRef<ZoneStorage> createZoneStorage(base::DataAllocator *allocator,
                                               std::uint32_t growthShift, std::uint32_t type) {
  switch (type) {
  case 0:
    return base::ObjectRef<ZoneStorage>(new DBMStorage(allocator, growthShift, false));
  case 2:
    return base::ObjectRef<ZoneStorage>(new MinDBMStorage(allocator, growthShift, false));
  case 3:
    return base::ObjectRef<ZoneStorage>(new MinDBMStorage(allocator, growthShift, true));
  default:
    return base::ObjectRef<ZoneStorage>(new DBMStorage(allocator, growthShift, true));
  }
}

} // namespace storage
