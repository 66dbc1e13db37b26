#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace base {

/// The bucket array of the intrusive chained tables: 2^k chain heads indexed by the top k bits
/// of each node's hash. It doubles, without re-hashing, when the count exceeds twice the bucket
/// count: each old chain is walked in order and its nodes are pushed at the heads of their new
/// buckets. The tables add how a node is linked into a chain (`Node` has at least `Node *next`
/// and `std::uint32_t hash`, set by the owner before insertion and unchanged while in a table).
template <typename Node> class TopBitsBuckets {
public:
  /// 2^k empty buckets; k must be at most 30 (std::invalid_argument otherwise).
  explicit TopBitsBuckets(std::uint32_t k) {
    if (k > kMostBits) {
      throw std::invalid_argument("hash table of more than 2^30 buckets");
    }
    bucketCount_ = 1u << k;
    buckets_ = std::make_unique<Node *[]>(bucketCount_);
    threshold_ = 2 * bucketCount_;
    shift_ = 32 - k;
  }
  TopBitsBuckets(const TopBitsBuckets &) = delete;
  TopBitsBuckets &operator=(const TopBitsBuckets &) = delete;

  /// Detaches the whole chain of bucket `i` and returns its first node (null when empty). The
  /// nodes keep their links to each other; they are no longer in the table.
  Node *takeBucket(std::uint32_t i) noexcept {
    Node *chain = buckets_[i];
    buckets_[i] = nullptr;
    for (Node *node = chain; node != nullptr; node = node->next) {
      --count_;
    }
    return chain;
  }
  /// Empties every bucket; the nodes are not touched.
  void clear() noexcept {
    std::fill(buckets_.get(), buckets_.get() + bucketCount_, nullptr);
    count_ = 0;
  }

  /// Index of the bucket that holds nodes of hash `hash` (its top k bits).
  std::uint32_t bucketOf(std::uint32_t hash) const noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> shift_);
  }
  /// First node of bucket `i`; owners look records up by walking this chain themselves.
  Node *bucket(std::uint32_t i) const noexcept { return buckets_[i]; }
  /// First node of the bucket where a node of hash `hash` would be.
  Node *chainFor(std::uint32_t hash) const noexcept { return buckets_[bucketOf(hash)]; }
  std::uint32_t bucketCount() const noexcept { return bucketCount_; }
  std::uint32_t count() const noexcept { return count_; }

protected:
  /// Links `node` at the head of its bucket with `pushFront(head, node)`, then doubles the array
  /// when the count exceeds the threshold. The doubled array is allocated before anything is
  /// linked, so that out-of-memory leaves the table as it was.
  template <typename PushFront> void insertWith(Node *node, PushFront pushFront) {
    std::unique_ptr<Node *[]> doubled;
    if (count_ + 1 > threshold_ && shift_ > 1) {
      doubled = std::make_unique<Node *[]>(2 * static_cast<std::size_t>(bucketCount_));
    }
    pushFront(buckets_[bucketOf(node->hash)], node);
    ++count_;
    if (!doubled) {
      return;
    }
    --shift_;
    const std::uint32_t oldCount = bucketCount_;
    bucketCount_ *= 2;
    threshold_ *= 2;
    for (std::uint32_t i = 0; i < oldCount; ++i) {
      Node *moved = buckets_[i];
      while (moved != nullptr) {
        Node *following = moved->next;
        // The next lower hash bit picks 2i or 2i + 1.
        pushFront(doubled[bucketOf(moved->hash)], moved);
        moved = following;
      }
    }
    buckets_ = std::move(doubled);
  }

  std::unique_ptr<Node *[]> buckets_;
  std::uint32_t count_ = 0;

private:
  static constexpr std::uint32_t kMostBits = 30;

  std::uint32_t bucketCount_ = 0;
  std::uint32_t threshold_ = 0;
  std::uint32_t shift_ = 0; ///< 32 - k
};

/// A node of a `HashTable`.
struct HashTableNode {
  HashTableNode *next; ///< next node of the same bucket, null at the end
  std::uint32_t hash;  ///< set by the owner before insertion, unchanged while in a table
};

/// Intrusive chained hash table of 2^k buckets indexed by the top k bits of each node's hash,
/// with singly linked chains. Records stored in it begin with a `HashTable::Node` (derive from it
/// or make it the first member); the table owns only its bucket array and never frees a node.
class HashTable : public TopBitsBuckets<HashTableNode> {
public:
  using Node = HashTableNode;

  /// Walks every node, bucket by bucket. The table must not change during the walk.
  class Iterator {
  public:
    explicit Iterator(const HashTable &table) noexcept;
    /// False at the end; otherwise stores the current node in `node` and advances.
    bool next(Node *&node) noexcept;

  private:
    void skipEmptyBuckets() noexcept;

    const HashTable *table_;
    std::uint32_t nextBucket_;
    std::uint32_t bucketCount_;
    Node *current_;
  };

  /// 4096 buckets (k = 12).
  HashTable() : HashTable(12) {}
  /// 2^k empty buckets; k must be at most 30 (std::invalid_argument otherwise).
  explicit HashTable(std::uint32_t k) : TopBitsBuckets(k) {}

  /// Pushes `node` at the head of its bucket; no duplicate check. When the count then exceeds
  /// twice the bucket count the table doubles. On out-of-memory the table is left unchanged.
  void insert(Node *node);
  /// Unlinks `node` and sets its next to null. Cost: its chain. A node that is not in the table
  /// is left alone (and the count unchanged).
  void remove(Node *node) noexcept;
  /// `remove` for a caller walking the chain: `previous` is the node before `node` in its chain
  /// (null when `node` is the first). Constant cost.
  void removeAfter(Node *previous, Node *node) noexcept;
};

/// Chain entry of a mask-indexed table (bucket = hash AND mask) with singly linked chains.
/// `info` holds hash bits in their own positions, at least every bit that growth will test.
struct HashChainEntry {
  HashChainEntry *next;
  std::uint32_t info;
};

/// Chain entry of a mask-indexed table with doubly linked chains: `back` points to the link
/// that points to the entry (the bucket slot or the previous entry's `next`).
struct LinkedHashChainEntry {
  LinkedHashChainEntry *next;
  LinkedHashChainEntry **back;
  std::uint32_t info;
};

/// A zeroed bucket array of `count` chain heads, as `growBuckets` and `growLinkedBuckets` expect;
/// release it with `freeBucketArray`.
template <typename Entry> Entry **newBucketArray(std::size_t count) { return new Entry *[count](); }
template <typename Entry> void freeBucketArray(Entry **buckets) noexcept { delete[] buckets; }

/// Doubles a mask-indexed table of singly linked chains (mask = 2^m - 1). Entries have a `next`
/// field; `hashBits(entry)` returns a word holding the entry's hash bits in place. Old bucket i
/// splits into i and i + (mask + 1) by the hash bit of value mask + 1; entries are pushed at the
/// heads of their new chains. The old array (from `newBucketArray`) is freed. On out-of-memory
/// nothing changes. Never re-hashes.
template <typename Entry, typename HashBits>
void growBuckets(Entry **&buckets, std::uint32_t &mask, HashBits hashBits) {
  if (mask >= 0x7fffffffu) {
    throw std::length_error("hash table bucket array cannot double further");
  }
  const std::uint32_t size = mask + 1;
  Entry **doubled = newBucketArray<Entry>(2 * static_cast<std::size_t>(size));
  for (std::uint32_t i = 0; i < size; ++i) {
    Entry *entry = buckets[i];
    while (entry != nullptr) {
      Entry *following = entry->next;
      Entry **head = &doubled[(hashBits(entry) & size) == 0 ? i : i + size];
      entry->next = *head;
      *head = entry;
      entry = following;
    }
  }
  freeBucketArray(buckets);
  buckets = doubled;
  mask = 2 * size - 1;
}

/// The same for doubly linked chains: entries have `next` and `back` (Entry**), and the back
/// links are rewritten to the new bucket slots and `next` fields.
template <typename Entry, typename HashBits>
void growLinkedBuckets(Entry **&buckets, std::uint32_t &mask, HashBits hashBits) {
  if (mask >= 0x7fffffffu) {
    throw std::length_error("hash table bucket array cannot double further");
  }
  const std::uint32_t size = mask + 1;
  Entry **doubled = newBucketArray<Entry>(2 * static_cast<std::size_t>(size));
  for (std::uint32_t i = 0; i < size; ++i) {
    Entry *entry = buckets[i];
    while (entry != nullptr) {
      Entry *following = entry->next;
      Entry **head = &doubled[(hashBits(entry) & size) == 0 ? i : i + size];
      entry->next = *head;
      entry->back = head;
      if (*head != nullptr) {
        (*head)->back = &entry->next;
      }
      *head = entry;
      entry = following;
    }
  }
  freeBucketArray(buckets);
  buckets = doubled;
  mask = 2 * size - 1;
}

/// `growBuckets` for plain `HashChainEntry` chains (hash bits in `info`).
void growBuckets(HashChainEntry **&buckets, std::uint32_t &mask);
/// `growLinkedBuckets` for plain `LinkedHashChainEntry` chains (hash bits in `info`).
void growLinkedBuckets(LinkedHashChainEntry **&buckets, std::uint32_t &mask);

} // namespace base
