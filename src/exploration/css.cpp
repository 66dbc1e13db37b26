/*
 * Stores symbolic states as records that hold handles to shared vectors and zones, chained in a
 * hash table by locations and integer variables. Each record carries a colour, which lets several
 * lists share one store and select only their own entries; colour 0 marks a record that is no
 * longer stored. A caller makes a key from a state, uses it to thin a federation against the
 * stored zones, and inserts what it wants kept, since insertion itself looks for no duplicate.
 * Lookups share scratch vectors, so they must not overlap.
 */
#include "exploration/css.h"

#include <algorithm>
#include <new>

#include "base/hash.h"
#include "dbm/raw_inclusion.h"
#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

// Top bit of a record's block info, set when the record starts one word into its block. The
// remaining bits hold the size of the block in words.
constexpr std::uint32_t kShiftedBit = 1u << 31;
/// Records and index arrays start on this boundary; blocks are word-aligned, so one spare word
/// is enough to get there.
constexpr std::uintptr_t kRecordAlign = 8;

// The storages receive these hashes along with the vectors, so a key and a later store of the same
// vector must both hash through here.
std::uint32_t hashWords(const std::int32_t *words, std::int32_t n) noexcept {
  return base::murmurHash2(words, static_cast<std::size_t>(n) * sizeof(std::int32_t), 0);
}

} // namespace

// ---- ColorSet

CSS::ColorSet::ColorSet(std::initializer_list<std::uint32_t> colours) {
  for (std::uint32_t c : colours) {
    insert(c);
  }
}

// Keeps the colours sorted and free of duplicates, which the binary search relies on; inserting a
// colour twice changes nothing.
void CSS::ColorSet::insert(std::uint32_t colour) {
  auto at = std::lower_bound(colours_.begin(), colours_.end(), colour);
  if (at == colours_.end() || *at != colour) {
    colours_.insert(at, colour);
  }
}

const CSS::ColorSet &CSS::ColorSet::none() noexcept {
  static const ColorSet empty;
  return empty;
}

// ---- Construction

CSS::CSS(System *system, bool compact)
    : system_(system), processCount_(system->getProcessCount()), intCount_(system->getIntSlots()),
      metaCount_(system->getMetaSlots()), counters_{-1}, parts_(6) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator());
  discrete_ = storage::createDiscreteStorage(allocator.get(), 0, compact ? 1 : 0);
  zones_ = storage::createZoneStorage(allocator.get(), 0, compact ? 3 : 1);
  allocator_ = allocator.get();

  // Flattens the location lists of all processes into one table. With 3 and 2 locations the starts
  // are 0 and 3, so index 1 of the second process is entry 4. `getState` depends on a location's
  // local index being its position in its process's list.
  locationStart_.reserve(static_cast<std::size_t>(processCount_));
  for (std::int32_t p = 0; p < processCount_; ++p) {
    const Process &process = *system->getProcesses()[static_cast<std::size_t>(p)];
    locationStart_.push_back(static_cast<std::uint32_t>(locationTable_.size()));
    locationTable_.insert(locationTable_.end(), process.getLocations().begin(),
                          process.getLocations().end());
  }
  locations_.resize(static_cast<std::size_t>(processCount_));
}

CSS::~CSS() {
  for (std::uint32_t b = 0; b < parts_.bucketCount(); ++b) {
    base::HashTable::Node *chain = parts_.takeBucket(b);
    while (chain != nullptr) {
      auto *part = static_cast<PartIndex *>(chain);
      // The link is read before the record that holds it is freed.
      chain = chain->next;
      dropIndex(*part);
      freeAligned(part, part->blockWords);
    }
  }
  for (std::uint32_t b = 0; b < table_.bucketCount(); ++b) {
    Node *chain = table_.takeBucket(b);
    while (chain != nullptr) {
      Node *node = chain;
      chain = chain->next;
      releaseHandles(node);
      freeNode(node);
    }
  }
}

// ---- Colours

std::uint32_t CSS::newColor() {
  // The counters start out with one entry for colour 0, so the first colour handed out is 1.
  const auto colour = static_cast<std::uint32_t>(counters_.size());
  // A colour has to fit in the masked bits of a record's colour word, which it shares with the
  // queued bit.
  if (colour > kColorMask) {
    throw Bug("CSS: no colour left");
  }
  counters_.push_back(0);
  return colour;
}

// Accepts colours from 1 up to the last one handed out. Colour 0 is refused because it means that
// an entry is gone.
void CSS::checkColor(std::uint32_t colour) const {
  if (colour == 0 || colour >= counters_.size()) {
    throw Bug("CSS: colour not handed out by this store");
  }
}

// ---- Node memory

void *CSS::allocateAligned(std::size_t bytes, std::uint32_t &info) {
  static_assert(alignof(Node) <= kRecordAlign && alignof(PartIndex) <= kRecordAlign &&
                kRecordAlign == 2 * sizeof(std::uint32_t));
  // Blocks are word-aligned; one spare word lets the record start on the boundary.
  const std::size_t words = (bytes + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t) + 1;
  // Checked before the size is narrowed to 32 bits, so an oversized request fails instead of
  // wrapping to a small block.
  if (words >= base::DataAllocator::kPoolWords) {
    throw std::bad_alloc();
  }
  std::uint32_t *block = allocator_->allocate(static_cast<std::uint32_t>(words));
  const bool shifted = reinterpret_cast<std::uintptr_t>(block) % kRecordAlign != 0;
  info = static_cast<std::uint32_t>(words) | (shifted ? kShiftedBit : 0);
  return shifted ? block + 1 : block;
}

// Undoes `allocateAligned`: steps back over the spare word if the record was shifted, then returns
// the block with its size alone. `info` must be the value that the allocation gave for this
// record.
void CSS::freeAligned(void *record, std::uint32_t info) noexcept {
  std::uint32_t *block = static_cast<std::uint32_t *>(record) - ((info & kShiftedBit) ? 1 : 0);
  allocator_->deallocate(block, info & ~kShiftedBit);
}

// The back link of the chain fills what was padding behind the node's words: a stored state costs
// no more for its constant-cost removal.
static_assert(sizeof(CSS::Node) == 2 * sizeof(void *) + 8 * sizeof(std::uint32_t));

// Never allocates less than a whole node, even if a smaller record size is asked for. The block
// info is kept in the node itself, because freeing it later needs both the size and the shift.
CSS::Node *CSS::allocateNode(std::size_t recordBytes) {
  std::uint32_t info = 0;
  void *memory = allocateAligned(std::max(recordBytes, sizeof(Node)), info);
  Node *node = new (memory) Node;
  node->blockWords = info;
  return node;
}

void CSS::freeNode(Node *node) noexcept {
  // Copied out first, since the node's fields may not be read once its destructor has run.
  const std::uint32_t info = node->blockWords;
  node->~Node();
  freeAligned(node, info);
}

// With 8-byte pointers a node takes 48 bytes, that is 12 words in a block of 13. Shifted, the
// spare word is the one just before the node; unshifted, it is word 12, just after it.
std::uint32_t &CSS::spareWord(Node *node) noexcept {
  // The record fills its block but for one word: the first when the record was shifted onto the
  // boundary, else the last.
  const std::uint32_t info = node->blockWords;
  auto *words = reinterpret_cast<std::uint32_t *>(node);
  return (info & kShiftedBit) != 0 ? words[-1] : words[(info & ~kShiftedBit) - 1];
}

// ---- Keys and hashes

std::uint32_t CSS::entryHash(std::uint32_t a, std::uint32_t b) noexcept {
  std::uint32_t c = 0;
  a = (a - b - c) ^ (c >> 13);
  b = (b - c - a) ^ (a << 8);
  c = (c - a - b) ^ (b >> 13);
  a = (a - b - c) ^ (c >> 12);
  b = (b - c - a) ^ (a << 16);
  c = (c - a - b) ^ (b >> 5);
  a = (a - b - c) ^ (c >> 3);
  b = (b - c - a) ^ (a << 10);
  c = (c - a - b) ^ (b >> 15);
  return c;
}

std::uint32_t CSS::zoneHash(const dbm::zone_t &zone) noexcept {
  const std::uint32_t n = zone.dimension();
  // An empty zone is hashed by its dimension alone, without touching its matrix. Otherwise all n *
  // n bounds count, 9 of them for dimension 3.
  if (zone.isEmpty()) {
    return n;
  }
  return base::murmurHash2(zone.matrix(), std::size_t{n} * n * sizeof(dbm::rawbound_t), 0);
}

// Fills the shared scratch vector with the local index of each process's location, or -1 for a
// process without one. The result is valid only until the next call for another state or the next
// `getState`, which overwrite the same vector.
const std::int32_t *CSS::locationIndices(const SymbolicState *state) {
  for (std::int32_t p = 0; p < processCount_; ++p) {
    const Location *location = state->getLocation(static_cast<std::uint32_t>(p));
    locations_[static_cast<std::size_t>(p)] = location != nullptr ? location->getLocalIndex() : -1;
  }
  return locations_.data();
}

// The key keeps a pointer to the state beside the hashes, not a copy. The state must therefore
// stay alive, with its locations and variables unchanged, for as long as the key is used.
CSS::StateKey CSS::makeKey(const SymbolicState *state) {
  return StateKey{hashWords(locationIndices(state), processCount_),
                  hashWords(state->getVariables(), intCount_), state};
}

// ---- Entries

void CSS::insert(const StateKey &key, const dbm::zone_t &zone, std::uint32_t colour, Node *node) {
  // Refuses a bad colour before any handle is taken, so this failure leaves nothing to undo.
  checkColor(colour);
  const SymbolicState *state = key.state;
  const std::int32_t *metas = state->getMetaVariables();
  // Handles are taken one by one; a failure half-way leaves stored vectors behind, which the
  // discrete storage keeps anyway, and no zone reference.
  node->integers = discrete_->store(state->getVariables(), static_cast<std::uint32_t>(intCount_),
                                    key.variableHash);
  node->metas =
      discrete_->store(metas, static_cast<std::uint32_t>(metaCount_), hashWords(metas, metaCount_));
  node->locations = discrete_->store(locationIndices(state),
                                     static_cast<std::uint32_t>(processCount_), key.locationHash);
  node->zone = zones_->store(zone, zoneHash(zone));
  node->measure = SymbolicState::getMeasure(state);
  // A new entry starts out queued, so removing it from the store does not free its record while
  // the bit is set.
  node->colorWord = (colour & kColorMask) | kQueuedBit;
  node->hash = entryHash(key.locationHash, key.variableHash);
  std::uint64_t signature = 0;
  PartIndex *part = nullptr;
  try {
    // The index slot is reserved before the node is linked and filled only afterwards, so the
    // steps guarded here are those that may fail. On failure the zone reference is given back, but
    // the node itself is not freed here.
    part = reserveIndexSlot(node, zone, signature);
    table_.insert(node);
  } catch (...) {
    zones_->release(node->zone);
    throw;
  }
  if (part != nullptr) {
    placeInPart(*part, node, signature);
  }
  // Counted last, so a failed insertion leaves the colour's count as it was.
  ++counters_[colour];
}

void CSS::releaseHandles(Node *node) {
  discrete_->release(node->integers);
  discrete_->release(node->metas);
  discrete_->release(node->locations);
  zones_->release(node->zone);
}

void CSS::unlinkAndRelease(Node *node) {
  // The count must drop while the colour is still in the record, as the queued case below clears
  // it.
  --counters_[colorOf(node)];
  table_.remove(node);
  removeFromPart(node);
  releaseHandles(node);
  // A queued record is still referred to from outside the table, so it stays allocated with colour
  // 0 as its mark. Any other record is freed, and the caller's pointer is dead after this call.
  if ((node->colorWord & kQueuedBit) != 0) {
    node->colorWord &= ~kColorMask;
  } else {
    freeNode(node);
  }
}

void CSS::remove(Node *node) {
  // Colour 0 means that the entry was taken out before, so removing a queued record twice is
  // harmless to the counts and handles.
  if (colorOf(node) != 0) {
    unlinkAndRelease(node);
  }
}

// Moves an entry from one colour to another and adjusts both counts. Colour 0 means removal, after
// which the record may be gone. An entry that has already been removed cannot be given a colour
// again, since its handles are released.
void CSS::setColor(Node *node, std::uint32_t colour) {
  const std::uint32_t old = colorOf(node);
  if (colour == 0) {
    remove(node);
    return;
  }
  if (colour == old) {
    return;
  }
  checkColor(colour);
  if (old == 0) {
    throw Bug("CSS: recolouring an entry that is no longer stored");
  }
  --counters_[old];
  ++counters_[colour];
  // Replaces only the colour bits, so the queued bit survives.
  node->colorWord = (node->colorWord & ~kColorMask) | colour;
}

void CSS::recolor(const ColorSet &set, std::uint32_t colour) {
  if (set.empty()) {
    return;
  }
  if (colour != 0) {
    checkColor(colour);
  }
  // The walk ends once it has met every entry it changes: a list that empties itself in a store
  // shared with a larger one does not walk the other's entries.
  std::int64_t left = 0;
  // Entries that already have the target colour are not counted, as the walk skips them.
  // Recolouring {1, 2} to 2 with five entries of colour 1 makes `left` 5.
  for (const std::uint32_t c : set.colours()) {
    if (c != colour) {
      left += entryCount64(c);
    }
  }
  for (std::uint32_t b = 0; b < table_.bucketCount() && left > 0; ++b) {
    Node *chain = table_.bucket(b);
    while (chain != nullptr) {
      Node *node = chain;
      // Advances first, because a removal below may free the node.
      chain = chain->next;
      const std::uint32_t old = colorOf(node);
      if (old == colour || !set.contains(old)) {
        continue;
      }
      --left;
      if (colour == 0) {
        unlinkAndRelease(node);
      } else {
        setColor(node, colour);
      }
    }
  }
}

// ---- Lookups

bool CSS::sameDiscretePart(const Node *node, const SymbolicState *state,
                           const std::int32_t *locations) const {
  // Meta variables and the zone are left out: states that differ only in those belong to the same
  // discrete part.
  return discrete_->equals(locations, static_cast<std::uint32_t>(processCount_), node->locations) &&
         discrete_->equals(state->getVariables(), static_cast<std::uint32_t>(intCount_),
                           node->integers);
}

// Finds the first entry in the chain with the key's discrete part and a matching colour; the node
// is null if there is none. Stored hashes are compared first to spare most vector comparisons. The
// iterator points to `set`, which must outlive it.
CSS::Iterator CSS::find(const StateKey &key, const ColorSet &set) {
  const std::uint32_t hash = entryHash(key.locationHash, key.variableHash);
  const std::int32_t *locations = locationIndices(key.state);
  for (Node *node = table_.chainFor(hash); node != nullptr; node = node->next) {
    if (node->hash == hash && set.matches(colorOf(node)) &&
        sameDiscretePart(node, key.state, locations)) {
      return Iterator{&set, node};
    }
  }
  return Iterator{&set, nullptr};
}

// Goes on from the current node down the same chain. That node must be non-null and still linked,
// so a caller that may remove an entry has to advance past it first.
void CSS::findNext(Iterator &iterator) noexcept {
  const Node *current = iterator.node;
  for (Node *node = current->next; node != nullptr; node = node->next) {
    // Equal handles mean equal vectors: the storages keep one copy of each.
    if (node->locations == current->locations && node->integers == current->integers &&
        iterator.set->matches(colorOf(node))) {
      iterator.node = node;
      return;
    }
  }
  iterator.node = nullptr;
}

CSS::Iterator CSS::first(const ColorSet &set) const noexcept {
  for (std::uint32_t b = 0; b < table_.bucketCount(); ++b) {
    for (Node *node = table_.bucket(b); node != nullptr; node = node->next) {
      if (set.matches(colorOf(node))) {
        return Iterator{&set, node};
      }
    }
  }
  return Iterator{&set, nullptr};
}

void CSS::next(Iterator &iterator) const noexcept {
  // The iterator holds no bucket number; it is worked out again from the node's hash. The node
  // must therefore be non-null and still in the table.
  const std::uint32_t bucket = table_.bucketOf(iterator.node->hash);
  for (Node *node = iterator.node->next; node != nullptr; node = node->next) {
    if (iterator.set->matches(colorOf(node))) {
      iterator.node = node;
      return;
    }
  }
  for (std::uint32_t b = bucket + 1; b < table_.bucketCount(); ++b) {
    for (Node *node = table_.bucket(b); node != nullptr; node = node->next) {
      if (iterator.set->matches(colorOf(node))) {
        iterator.node = node;
        return;
      }
    }
  }
  iterator.node = nullptr;
}

// ---- Reading and changing stored entries

void CSS::getState(void *key, SymbolicState *state) {
  // Rebuilds the state from the handles. Location indices are decoded into the shared scratch
  // vector, which invalidates any earlier result of `locationIndices`.
  const Node *node = nodeOf(key);
  discrete_->decode(locations_.data(), node->locations);
  for (std::int32_t p = 0; p < processCount_; ++p) {
    const std::int32_t index = locations_[static_cast<std::size_t>(p)];
    state->setLocation(static_cast<std::uint32_t>(p),
                       index < 0 ? nullptr
                                 : locationTable_[locationStart_[static_cast<std::size_t>(p)] +
                                                  static_cast<std::uint32_t>(index)]);
  }
  discrete_->decode(state->getVariables(), node->integers);
  // After `dropMetaVariables` the handle is 0, and the meta variables of the target state keep
  // whatever values they had.
  if (node->metas != 0) {
    discrete_->decode(state->getMetaVariables(), node->metas);
  }
  dbm::zone_t zone;
  zones_->decode(zone, node->zone);
  state->getZone().assignZone(zone);
  state->zoneChanged();
}

void CSS::dropMetaVariables(void *key) {
  Node *node = nodeOf(key);
  discrete_->release(node->metas);
  node->metas = 0;
}

void CSS::mergeHull(dbm::fed_t *fed, void *key) {
  const Node *node = nodeOf(key);
  // Leaves at most one member, which is why a single pointer is enough to detach it below.
  fed->convexHull();
  if (fed->isEmpty()) {
    // The hull of nothing widened by the stored zone is the stored zone.
    dbm::zone_t zone;
    zones_->decode(zone, node->zone);
    fed->assignZone(zone);
    return;
  }
  dbm::ZoneNode *member = nullptr;
  fed->detachNodes(&member);
  try {
    zones_->convexUnion(member->zone, node->zone);
  } catch (...) {
    // The widened zone goes back on the failure path too; otherwise the federation would lose its
    // only member.
    fed->attachNodes(&member, 1);
    throw;
  }
  fed->attachNodes(&member, 1);
}

namespace {

/// What `siftMembers` does with a member: keeps it, releases it, or keeps it and every later
/// member without asking.
enum class Sift { Keep, Drop, KeepRest };

/// Gives the members of `fed` (made unshared), in list order, to `sift` and keeps what it keeps;
/// `members` is scratch. A throwing `sift` leaves every member not yet sifted in `fed`. Returns
/// the number of members kept.
template <typename Sifter>
std::uint32_t siftMembers(dbm::fed_t *fed, std::vector<dbm::ZoneNode *> &scratch, Sifter &&sift) {
  // The scratch grows before anything is detached, so a failed allocation leaves the federation
  // intact.
  if (scratch.size() < fed->size()) {
    scratch.resize(fed->size());
  }
  dbm::ZoneNode **members = scratch.data();
  const std::uint32_t count = fed->detachNodes(members);
  // Kept members are packed to the front of the same array. As `kept` never exceeds `i`, no member
  // still to be sifted is overwritten.
  std::uint32_t kept = 0;
  std::uint32_t i = 0;
  try {
    for (; i < count; ++i) {
      dbm::ZoneNode *member = members[i];
      const Sift what = sift(member->zone);
      if (what == Sift::Drop) {
        dbm::fed_t::releaseNode(member);
      } else {
        members[kept++] = member;
      }
      if (what == Sift::KeepRest) {
        // This member has just been kept, so it is stepped over before the rest is appended. Of
        // four members, dropping the first and answering `KeepRest` on the second keeps three.
        ++i;
        break;
      }
    }
  } catch (...) {
    // Nothing is lost: the members not yet sifted go back with the ones kept.
    for (; i < count; ++i) {
      members[kept++] = members[i];
    }
    if (kept > 0) {
      fed->attachNodes(members, kept);
    }
    throw;
  }
  for (; i < count; ++i) {
    members[kept++] = members[i];
  }
  if (kept > 0) {
    fed->attachNodes(members, kept);
  }
  return kept;
}

} // namespace

// Compares each zone of `fed` with one stored zone, where the lower measure is the better one.
// Returns 1 if some member makes the entry redundant, 2 if no member is left, and 0 otherwise. An
// empty `fed` gives 2.
int CSS::relateAndEliminate(dbm::fed_t *fed, std::int32_t measure, Node *node) {
  const std::int32_t stored = storedMeasure(node, measure);
  int result = 0;
  const std::uint32_t kept = siftMembers(fed, members_, [&](const dbm::zone_t &zone) {
    switch (zones_->relation(zone, node->zone)) {
    case dbm::Different:
      return Sift::Keep;
    case dbm::Superset:
      // A larger zone displaces the entry on a tie as well: 5 against 5 gives 1, while 6 against 5
      // keeps both. Members dropped before this point lie inside the stored zone and so inside
      // this one.
      result = measure > stored ? 0 : 1;
      return result == 1 ? Sift::KeepRest : Sift::Keep;
    case dbm::Subset:
      return stored > measure ? Sift::Keep : Sift::Drop;
    case dbm::Equal:
      // For equal zones a tie favours the stored entry, and the new member is dropped; only a
      // strictly lower measure displaces it.
      if (measure < stored) {
        result = 1;
        return Sift::KeepRest;
      }
      return Sift::Drop;
    default:
      throw Bug("Invalid relation in CSS::relateAndEliminate");
    }
  });
  if (result == 1) {
    return 1;
  }
  return kept == 0 ? 2 : 0;
}

void CSS::removeDominated(Node *entry, std::int32_t measure) {
  // Counts queued entries that had the lower measure yet give way in zones-only mode. This has to
  // be read before the removal, which may free the entry.
  if (zonesOnly_ && entry->measure < measure && (entry->colorWord & kQueuedBit) != 0) {
    ++displacedBetter_;
  }
  remove(entry);
}

// Drops from `fed` each zone that the store already holds for this discrete part under a colour of
// `set`. Returns true if nothing is left, which includes a federation that was empty from the
// start.
bool CSS::eliminateEqual(const StateKey &key, dbm::fed_t *fed, const ColorSet &set) {
  if (fed->isEmpty()) {
    return true;
  }
  const std::uint32_t hash = entryHash(key.locationHash, key.variableHash);
  const std::int32_t *locations = locationIndices(key.state);
  return siftMembers(fed, members_, [&](const dbm::zone_t &zone) {
           // Looked up per zone: the walk for one zone may index the part, and the next zone
           // must then go through that index rather than index the part a second time.
           return holdsZone(key, findPart(key, hash, locations), zone, set) ? Sift::Drop
                                                                              : Sift::Keep;
         }) == 0;
}

// Thins `fed` by the entries that `covering` selects and returns true once nothing of it remains.
// On the way it removes entries that `fed` dominates, provided their colour is in `replaceable`;
// others stay. If the result is false, `fed` holds the members still to be explored or stored.
bool CSS::checkCovered(const StateKey &key, dbm::fed_t *fed, const ColorSet &replaceable,
                       const ColorSet &covering) {
  const std::int32_t measure = SymbolicState::getMeasure(key.state);
  const PartIndex *part =
      findPart(key, entryHash(key.locationHash, key.variableHash), locationIndices(key.state));
  // An index over the part may settle the question without a walk; if it cannot, every selected
  // entry is compared in turn.
  if (part != nullptr) {
    switch (screenCovered(*part, fed, measure, replaceable, covering)) {
    case Screened::NotCovered:
      return false;
    case Screened::Covered:
      return true;
    case Screened::Undecided:
      break;
    }
  }
  bool covered = false;
  std::uint32_t walked = 0;
  for (Iterator it = find(key, covering); it.node != nullptr && !covered; ++walked) {
    Node *entry = it.node;
    // Advances before the comparison, since a dominated entry may be removed and freed below.
    findNext(it);
    switch (relateAndEliminate(fed, measure, entry)) {
    // The walk goes on after a removal, as further entries may be dominated by the same
    // federation.
    case 1:
      if (replaceable.contains(colorOf(entry))) {
        removeDominated(entry, measure);
      }
      break;
    case 2:
      covered = true;
      break;
    default:
      break;
    }
  }
  // Only a part without an index is offered for indexing, with the number of entries this walk
  // visited as the measure of its size.
  if (part == nullptr) {
    indexIfLarge(key, walked, false);
  }
  return covered;
}
