#pragma once
// An intrusive chained hash table whose chains are linked both ways, so that a record leaves its
// chain at constant cost wherever it sits in it. Meant for tables whose records share a hash by
// the thousand (every zone of one discrete part, say) and are removed one at a time from the
// middle of their chains.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace base {

/// 2^k buckets indexed by the top k bits of each record's hash, like `HashTable`, and with the
/// same chain order: a record goes to the head of its bucket, and doubling (when the count
/// exceeds twice the bucket count) walks each old chain in order and pushes its records at the
/// heads of their new buckets, without re-hashing. The table owns only its bucket array.
///
/// `Node` is the record type; it has the fields `Node *next`, `Node **back` (the link that points
/// to the record: its bucket slot or the `next` of the record before it; null once removed) and
/// `std::uint32_t hash` (set by the owner before insertion, unchanged while in the table). The
/// record lays them out itself, so that they pack with its own fields.
template <typename Node> class LinkedHashTable {
public:
  /// 2^k empty buckets; k must be at most 30 (std::invalid_argument otherwise).
  explicit LinkedHashTable(std::uint32_t k = 12) {
    if (k > kMostBits) {
      throw std::invalid_argument("hash table of more than 2^30 buckets");
    }
    bucketCount_ = 1u << k;
    buckets_ = std::make_unique<Node *[]>(bucketCount_);
    threshold_ = 2 * bucketCount_;
    shift_ = 32 - k;
  }
  LinkedHashTable(const LinkedHashTable &) = delete;
  LinkedHashTable &operator=(const LinkedHashTable &) = delete;

  /// Pushes `node` at the head of its bucket; no duplicate check. On out-of-memory (while the
  /// table doubles) the table is left unchanged.
  void insert(Node *node) {
    std::unique_ptr<Node *[]> doubled;
    if (count_ + 1 > threshold_ && shift_ > 1) {
      doubled = std::make_unique<Node *[]>(2 * static_cast<std::size_t>(bucketCount_));
    }
    pushFront(buckets_[bucketOf(node->hash)], node);
    ++count_;
    if (doubled) {
      grow(std::move(doubled));
    }
  }

  /// Unlinks `node` (in this table) at constant cost and sets its `next` and `back` to null. A
  /// node already removed (`back` null) is left alone.
  void remove(Node *node) noexcept {
    if (node->back == nullptr) {
      return;
    }
    *node->back = node->next;
    if (node->next != nullptr) {
      node->next->back = node->back;
    }
    node->next = nullptr;
    node->back = nullptr;
    --count_;
  }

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
    for (std::uint32_t i = 0; i < bucketCount_; ++i) {
      buckets_[i] = nullptr;
    }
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

private:
  static constexpr std::uint32_t kMostBits = 30;

  static void pushFront(Node *&head, Node *node) noexcept {
    node->next = head;
    node->back = &head;
    if (head != nullptr) {
      head->back = &node->next;
    }
    head = node;
  }

  void grow(std::unique_ptr<Node *[]> doubled) noexcept {
    --shift_;
    const std::uint32_t oldCount = bucketCount_;
    bucketCount_ *= 2;
    threshold_ *= 2;
    for (std::uint32_t i = 0; i < oldCount; ++i) {
      Node *node = buckets_[i];
      while (node != nullptr) {
        Node *following = node->next;
        // The next lower hash bit picks 2i or 2i + 1.
        pushFront(doubled[bucketOf(node->hash)], node);
        node = following;
      }
    }
    buckets_ = std::move(doubled);
  }

  std::unique_ptr<Node *[]> buckets_;
  std::uint32_t bucketCount_ = 0;
  std::uint32_t threshold_ = 0;
  std::uint32_t shift_ = 0; ///< 32 - k
  std::uint32_t count_ = 0;
};

} // namespace base
