#pragma once
// Hash-consed storage of zones in the compact stored form: equal zones are kept once with a
// reference count, and a stored zone can be compared with a zone, decoded back or used to
// widen one, mostly without decoding thanks to a small cache of decoded matrices.
//
// Handles are 32-bit words: the allocator word number of the compact form (never a truncated
// address); 0 is the zone of dimension 1 (the reference clock alone). An entry, in allocator
// words: a pointer-sized link to the next entry of its chain, a pointer-sized back link (the
// address of the link that points to it), the header (the hash's high 16 bits OR the reference
// count; 65535 means saturated: never freed), then the compact form.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/data_allocator.h"
#include "base/object.h"
#include "dbm/compact.h"
#include "dbm/zone.h"
#include "storage/chain_table.h"

namespace storage {

/// Interface of the zone storages. The caller computes the hashes; equal zones of equal
/// dimension must get equal hashes. Handles are trusted: one that no store of this storage
/// returned (or that was released for good) is not detected.
class ZoneStorage : public base::Object {
public:
  ~ZoneStorage() override;

  /// zone := the stored zone (made private to `zone`); returns its dimension.
  virtual std::uint32_t decode(dbm::zone_t &zone, std::uint32_t handle) = 0;
  /// True when the stored zone holds the valuation where every clock is 0.
  virtual bool containsOrigin(std::uint32_t handle) const = 0;
  /// The handle of the stored copy of the zone, found (one more reference) or made (count 1).
  /// An empty zone raises RuntimeException.
  virtual std::uint32_t store(const dbm::zone_t &zone, std::uint32_t hash) = 0;
  /// The handle of the stored copy of the zone (given the hash `store` would be given), without
  /// storing anything; false when no stored zone equals it. An empty zone is never stored.
  virtual bool find(const dbm::zone_t &zone, std::uint32_t hash, std::uint32_t &handle) = 0;
  /// Drops one reference; the last one gives the entry's words back to the allocator.
  virtual void release(std::uint32_t handle) = 0;
  /// The counted-object release stays reachable beside the handle release.
  using base::Object::release;
  /// Gives every entry back to the allocator and empties the cache.
  virtual void clear() = 0;
  /// Relation of the zone (first) to the stored zone; exact. An empty zone is a Subset of any
  /// stored zone of its dimension.
  virtual dbm::Relation relation(const dbm::zone_t &zone, std::uint32_t handle) = 0;
  /// True when the zone lies inside the stored zone (relation Subset or Equal). Reads the stored
  /// form in place: cheaper than `relation`, which must decode it to tell Equal from Subset.
  virtual bool includes(const dbm::zone_t &zone, std::uint32_t handle) = 0;
  /// Relations are always exact here.
  virtual bool isExactRelation() const = 0;
  /// zone := convex union of itself and the stored zone (same dimension); an empty zone
  /// becomes the stored zone.
  virtual void convexUnion(dbm::zone_t &zone, std::uint32_t handle) = 0;
  /// Dimension of the stored zone, 1 for the handle 0.
  virtual std::uint32_t dimension(std::uint32_t handle) const = 0;
};

/// The table, the reference counts, the decode cache and the scratch matrix; subclasses choose
/// how a zone is written and matched.
class AbstractZoneStorage : public ZoneStorage {
public:
  /// Slots of the decode cache: slot = handle mod kCacheSlots.
  static constexpr std::uint32_t kCacheSlots = 373;
  /// Words in front of each compact form: the two links and the header.
  static constexpr std::uint32_t kReservedWords = 2 * detail::kLinkWords + 1;

  AbstractZoneStorage(base::DataAllocator *allocator, std::uint32_t growthShift, bool allow16);
  ~AbstractZoneStorage() override;

  std::uint32_t decode(dbm::zone_t &zone, std::uint32_t handle) override;
  bool containsOrigin(std::uint32_t handle) const override;
  void release(std::uint32_t handle) override;
  using ZoneStorage::release;
  void clear() override;
  dbm::Relation relation(const dbm::zone_t &zone, std::uint32_t handle) override;
  bool includes(const dbm::zone_t &zone, std::uint32_t handle) override;
  bool isExactRelation() const override { return true; }
  void convexUnion(dbm::zone_t &zone, std::uint32_t handle) override;
  std::uint32_t dimension(std::uint32_t handle) const override;

  /// Number of stored zones, bucket count, growth state.
  std::uint32_t count() const noexcept { return table_.count(); }
  std::uint32_t bucketCount() const noexcept { return table_.bucketCount(); }
  bool allows16() const noexcept { return allow16_; }
  /// Reference count of a stored zone (65535: saturated); 0 for the handle 0.
  std::uint32_t referenceCount(std::uint32_t handle) const noexcept;
  /// True when the cache slot of the handle holds its decoded matrix.
  bool isCached(std::uint32_t handle) const noexcept {
    return handle != 0 && cache_[handle % kCacheSlots].handle == handle;
  }
  /// Dimension the scratch matrix can hold.
  std::uint32_t scratchCapacity() const noexcept { return scratchCapacity_; }

protected:
  /// The stored entry whose form `matches` the zone, null when none: the lookup shared by
  /// `store` and `find`.
  template <typename Matches> std::uint32_t *findEntry(std::uint32_t hash, Matches &&matches) const;
  /// `find` over `findEntry`, with the zones that are never or always stored handled.
  template <typename Matches>
  bool findWith(const dbm::zone_t &zone, std::uint32_t hash, std::uint32_t &handle,
                Matches &&matches) const;
  /// The store shared by the subclasses: `matches(form)` tells whether a stored form is the
  /// zone, `write()` writes a new entry with kReservedWords in front and returns its block.
  template <typename Matches, typename Write>
  std::uint32_t storeWith(const dbm::zone_t &zone, std::uint32_t hash, Matches &&matches,
                          Write &&write);

  base::ObjectRef<base::DataAllocator> allocator_;
  bool allow16_;

private:
  struct CacheSlot {
    std::uint32_t handle = 0; ///< 0: empty
    std::uint32_t n = 0;
    std::uint32_t capacity = 0; ///< entries the matrix can hold (kept when emptied)
    std::unique_ptr<dbm::rawbound_t[]> matrix;
  };

  const dbm::compact_t *formOf(std::uint32_t handle) const noexcept {
    return allocator_->wordAddress(handle);
  }
  void cachePut(std::uint32_t handle, const dbm::rawbound_t *matrix, std::uint32_t n);
  dbm::rawbound_t *scratchFor(std::uint32_t n);

  detail::ChainTable table_;
  std::uint32_t scratchCapacity_;
  std::unique_ptr<dbm::rawbound_t[]> scratch_;
  std::array<CacheSlot, kCacheSlots> cache_;
};

/// Stores the matrix without its diagonal.
class DBMStorage : public AbstractZoneStorage {
public:
  DBMStorage(base::DataAllocator *allocator, std::uint32_t growthShift, bool allow16);
  ~DBMStorage() override;
  std::uint32_t store(const dbm::zone_t &zone, std::uint32_t hash) override;
  bool find(const dbm::zone_t &zone, std::uint32_t hash, std::uint32_t &handle) override;
};

/// Stores only the constraints of the zone's minimal constraint graph (or a full copy when
/// that is smaller).
class MinDBMStorage : public DBMStorage {
public:
  MinDBMStorage(base::DataAllocator *allocator, std::uint32_t growthShift, bool allow16);
  ~MinDBMStorage() override;
  std::uint32_t store(const dbm::zone_t &zone, std::uint32_t hash) override;
  bool find(const dbm::zone_t &zone, std::uint32_t hash, std::uint32_t &handle) override;

private:
  /// The minimal graph of the zone (non-empty, dimension above 1) in graph_; `count` receives
  /// its size.
  std::uint32_t *graphOf(const dbm::zone_t &zone, std::uint32_t &count);

  std::vector<std::uint32_t> graph_; ///< graph bit matrix of the zone being stored
};

/// Type 0: `DBMStorage`; 1: `DBMStorage` with 16-bit values; 2: `MinDBMStorage`;
/// 3: `MinDBMStorage` with 16-bit values; any other type as 1.
base::ObjectRef<ZoneStorage> createZoneStorage(base::DataAllocator *allocator,
                                               std::uint32_t growthShift, std::uint32_t type);

} // namespace storage
