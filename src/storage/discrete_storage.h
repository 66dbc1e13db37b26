#pragma once
// Hash-consed storage of the discrete parts of stored states (location vectors, integer and
// meta variables): every distinct vector is kept once, named by a 32-bit handle, and can be
// compared with a stored copy without decoding it.
//
// Handles are 32-bit words; 0 is the empty vector. A table entry is named by the number of its
// header word in the shared `base::DataAllocator` (never by a truncated address). Entries,
// in allocator words: a pointer-sized link to the next entry of the chain, the header (the
// caller's hash with its low 16 bits cleared, OR a length field), an optional long-length
// word, then the values. Stored vectors stay until the storage is destroyed.

#include <cstdint>
#include <vector>

#include "base/data_allocator.h"
#include "base/object.h"
#include "storage/chain_table.h"

namespace storage {

/// A record of the chains that `decodeLinks` follows: a key and the next record.
struct LinkRecord {
  std::int32_t key;
  LinkRecord *next;
};

/// Interface of the discrete storages. The caller computes the hashes; equal vectors must be
/// given equal hashes. Handles are trusted: one that no store of this storage returned is not
/// detected. Every operation allocates nothing but the stored entry once warm.
class DiscreteStorage : public base::Object {
public:
  /// Takes a reference to the allocator from which every entry is taken.
  explicit DiscreteStorage(base::DataAllocator *allocator);
  ~DiscreteStorage() override;

  /// For every stored value v, follows the chain that starts at records[v] and writes each
  /// record's address at position `key` of `out`.
  virtual void decodeLinks(LinkRecord **out, LinkRecord *records, std::uint32_t handle) const = 0;
  /// Location vectors: indices into the location table, which a storage may keep as
  /// differences from the previous index. Same contracts as decode/store/equals.
  virtual std::uint32_t decodeLocations(std::int32_t *out, std::uint32_t handle) const = 0;
  virtual std::uint32_t storeLocations(const std::int32_t *indices, std::uint32_t n,
                                       std::uint32_t hash) = 0;
  virtual bool equalsLocations(const std::int32_t *indices, std::uint32_t n,
                               std::uint32_t handle) const = 0;
  /// Writes the stored vector into `out` and returns its length (0 for the handle 0).
  virtual std::uint32_t decode(std::int32_t *out, std::uint32_t handle) const = 0;
  /// The handle of a stored copy of the n values, found or made.
  virtual std::uint32_t store(const std::int32_t *values, std::uint32_t n, std::uint32_t hash) = 0;
  /// True when the stored vector has length n and the same values; the handle 0 equals exactly
  /// the empty vector.
  virtual bool equals(const std::int32_t *values, std::uint32_t n, std::uint32_t handle) const = 0;
  /// Masked forms: only the positions whose bit is set in `mask` (bit i of word i / 32) are
  /// stored and compared. `decodeMasked` writes the stored values, in order, to the selected
  /// positions among the first n and 0 to the others, and returns the stored length (`out`
  /// needs room for n values, and the first n positions must select all stored values).
  virtual std::uint32_t decodeMasked(std::int32_t *out, std::uint32_t n, std::uint32_t handle,
                                     const std::uint32_t *mask) const;
  virtual std::uint32_t storeMasked(const std::int32_t *values, const std::uint32_t *mask,
                                    std::uint32_t maskWords, std::uint32_t hash);
  virtual bool equalsMasked(const std::int32_t *values, std::uint32_t handle,
                            const std::uint32_t *mask, std::uint32_t maskWords) const;
  /// Forgets every entry (count 0, buckets empty); their words stay with the allocator.
  virtual void clear() = 0;
  /// Does nothing: stored vectors stay until the storage is destroyed.
  virtual void release(std::uint32_t handle);
  /// The counted-object release stays reachable beside the handle release.
  using base::Object::release;
  /// The stored length, 0 for the handle 0.
  virtual std::uint32_t length(std::uint32_t handle) const = 0;

  base::DataAllocator &allocator() const noexcept { return *allocator_; }

protected:
  /// The selected values of a masked vector, gathered into `gather_`; returns their number.
  std::uint32_t gatherMasked(const std::int32_t *values, const std::uint32_t *mask,
                             std::uint32_t maskWords) const;

  base::ObjectRef<base::DataAllocator> allocator_;
  /// Work space of the masked and link operations; grows to the longest vector seen.
  mutable std::vector<std::int32_t> gather_;
};

/// Keeps the values as they are. Header length field: n below 32768, else 32768 and the length
/// in the following word.
class CopyIntStorage : public DiscreteStorage {
public:
  CopyIntStorage(base::DataAllocator *allocator, std::uint32_t growthShift);
  ~CopyIntStorage() override;

  void decodeLinks(LinkRecord **out, LinkRecord *records, std::uint32_t handle) const override;
  std::uint32_t decodeLocations(std::int32_t *out, std::uint32_t handle) const override;
  std::uint32_t storeLocations(const std::int32_t *indices, std::uint32_t n,
                               std::uint32_t hash) override;
  bool equalsLocations(const std::int32_t *indices, std::uint32_t n,
                       std::uint32_t handle) const override;
  std::uint32_t decode(std::int32_t *out, std::uint32_t handle) const override;
  std::uint32_t store(const std::int32_t *values, std::uint32_t n, std::uint32_t hash) override;
  bool equals(const std::int32_t *values, std::uint32_t n, std::uint32_t handle) const override;
  void clear() override;
  std::uint32_t length(std::uint32_t handle) const override;

  /// Number of table entries (inline handles of subclasses never count).
  std::uint32_t count() const noexcept { return table_.count(); }
  std::uint32_t bucketCount() const noexcept { return table_.bucketCount(); }
  bool growable() const noexcept { return table_.growable(); }

protected:
  /// Header word of the entry named by a table handle.
  const std::uint32_t *headerOf(std::uint32_t wordNumber) const noexcept {
    return allocator_->wordAddress(wordNumber);
  }
  /// Allocates an entry of `words` words after its link, numbers its header word and pushes
  /// it at the front of the chain of `hash` (growing the table first when due); returns the
  /// header word. When the number exceeds `limit` (the handle space is exhausted) the entry
  /// is given back and std::bad_alloc thrown, with the table unchanged.
  std::uint32_t *newEntry(std::uint32_t hash, std::uint32_t words, std::uint64_t limit,
                          std::uint32_t &number);

  detail::ChainTable table_;
};

/// Encodes each vector in the narrowest of several forms; short vectors fit in the handle.
/// Handle tags (low 2 bits): 00 table entry (header word number << 2), 01 uniform (bits 2-30 n,
/// bit 31 set when every value is -1, else all are 0), 10 packed in the handle, 11 packed
/// differences of a location vector. Packed: bits 2-3 k (values of 2^k bits), bits 4..(8 - k)
/// the count c, values from bit 9 - k; c = 0 holds one 26-bit value in bits 6-31. Table header
/// length field: (n < 2048 ? n << 5 : bit 3 and the length in the next word) OR the width code
/// f (bits 0-2: 2^f bits per value) OR bit 4 for differences.
class CompressIntStorage : public CopyIntStorage {
public:
  CompressIntStorage(base::DataAllocator *allocator, std::uint32_t growthShift);
  ~CompressIntStorage() override;

  void decodeLinks(LinkRecord **out, LinkRecord *records, std::uint32_t handle) const override;
  std::uint32_t decodeLocations(std::int32_t *out, std::uint32_t handle) const override;
  std::uint32_t storeLocations(const std::int32_t *indices, std::uint32_t n,
                               std::uint32_t hash) override;
  bool equalsLocations(const std::int32_t *indices, std::uint32_t n,
                       std::uint32_t handle) const override;
  std::uint32_t decode(std::int32_t *out, std::uint32_t handle) const override;
  std::uint32_t store(const std::int32_t *values, std::uint32_t n, std::uint32_t hash) override;
  bool equals(const std::int32_t *values, std::uint32_t n, std::uint32_t handle) const override;
  std::uint32_t length(std::uint32_t handle) const override;

private:
  template <bool Delta>
  std::uint32_t storeTable(const std::int32_t *values, std::uint32_t n, std::uint32_t hash,
                           std::uint32_t magnitude);
};

/// A new `CompressIntStorage` for type 1, a `CopyIntStorage` for any other type.
base::ObjectRef<DiscreteStorage> createDiscreteStorage(base::DataAllocator *allocator,
                                                       std::uint32_t growthShift,
                                                       std::uint32_t type);

} // namespace storage
