#include "base/hash_table.h"

#include <algorithm>
#include <utility>

namespace base {

namespace {
constexpr std::uint32_t kDefaultBits = 12;
constexpr std::uint32_t kMaxBits = 30;
} // namespace

HashTable::Iterator::Iterator(const HashTable &table) noexcept
    : table_(&table), nextBucket_(0), bucketCount_(table.bucketCount_), current_(nullptr) {
  skipEmptyBuckets();
}

void HashTable::Iterator::skipEmptyBuckets() noexcept {
  while (current_ == nullptr && nextBucket_ < bucketCount_) {
    current_ = table_->buckets_[nextBucket_++];
  }
}

bool HashTable::Iterator::next(Node *&node) noexcept {
  if (current_ == nullptr) {
    return false;
  }
  node = current_;
  current_ = current_->next;
  skipEmptyBuckets();
  return true;
}

HashTable::HashTable() : HashTable(kDefaultBits) {}

HashTable::HashTable(std::uint32_t k) {
  if (k > kMaxBits) {
    throw std::invalid_argument("hash table of more than 2^30 buckets");
  }
  bucketCount_ = 1u << k;
  buckets_ = std::make_unique<Node *[]>(bucketCount_);
  threshold_ = 2 * bucketCount_;
  shift_ = 32 - k;
  count_ = 0;
}

HashTable::~HashTable() = default;

void HashTable::insert(Node *node) {
  // Allocate the doubled array before linking, so that out-of-memory leaves the table as it was.
  std::unique_ptr<Node *[]> doubled;
  if (count_ + 1 > threshold_ && shift_ > 1) {
    doubled = std::make_unique<Node *[]>(2 * static_cast<std::size_t>(bucketCount_));
  }
  Node *&head = buckets_[bucketOf(node->hash)];
  node->next = head;
  head = node;
  ++count_;
  if (doubled) {
    grow(std::move(doubled));
  }
}

void HashTable::grow(std::unique_ptr<Node *[]> doubled) noexcept {
  --shift_;
  const std::uint32_t oldCount = bucketCount_;
  bucketCount_ *= 2;
  threshold_ *= 2;
  for (std::uint32_t i = 0; i < oldCount; ++i) {
    Node *node = buckets_[i];
    while (node != nullptr) {
      Node *following = node->next;
      // The next lower hash bit picks 2i or 2i + 1.
      Node *&head = doubled[bucketOf(node->hash)];
      node->next = head;
      head = node;
      node = following;
    }
  }
  buckets_ = std::move(doubled);
}

void HashTable::remove(Node *node) noexcept {
  Node **link = &buckets_[bucketOf(node->hash)];
  while (*link != node) {
    if (*link == nullptr) {
      return; // not in the table: nothing to unlink
    }
    link = &(*link)->next;
  }
  *link = node->next;
  node->next = nullptr;
  --count_;
}

void HashTable::removeAfter(Node *previous, Node *node) noexcept {
  Node **link = previous != nullptr ? &previous->next : &buckets_[bucketOf(node->hash)];
  *link = node->next;
  node->next = nullptr;
  --count_;
}

HashTable::Node *HashTable::takeBucket(std::uint32_t i) noexcept {
  Node *chain = std::exchange(buckets_[i], nullptr);
  for (Node *node = chain; node != nullptr; node = node->next) {
    --count_;
  }
  return chain;
}

void HashTable::clear() noexcept {
  std::fill(buckets_.get(), buckets_.get() + bucketCount_, nullptr);
  count_ = 0;
}

void growBuckets(HashChainEntry **&buckets, std::uint32_t &mask) {
  growBuckets(buckets, mask, [](const HashChainEntry *e) { return e->info; });
}

void growLinkedBuckets(LinkedHashChainEntry **&buckets, std::uint32_t &mask) {
  growLinkedBuckets(buckets, mask, [](const LinkedHashChainEntry *e) { return e->info; });
}

} // namespace base
