/*
 * Supplies the singly linked chain handling on top of the shared bucket array: the walk over all
 * nodes, insertion at the head, unlinking, and growth for entries that keep their hash bits in
 * info.
 */
#include "base/hash_table.h"

namespace base {

HashTable::Iterator::Iterator(const HashTable &table) noexcept
    : table_(&table), nextBucket_(0), bucketCount_(table.bucketCount()), current_(nullptr) {
  skipEmptyBuckets();
}

void HashTable::Iterator::skipEmptyBuckets() noexcept {
  // Afterwards a null current_ means that no node is left, which is what next() tests.
  while (current_ == nullptr && nextBucket_ < bucketCount_) {
    current_ = table_->bucket(nextBucket_++);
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

void HashTable::insert(Node *node) {
  insertWith(node, [](Node *&head, Node *pushed) noexcept {
    pushed->next = head;
    head = pushed;
  });
}

void HashTable::remove(Node *node) noexcept {
  // link addresses the pointer that leads to the node, bucket slot or next field, so the first
  // node needs no special case.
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
  // Nothing is searched or checked: node must directly follow previous, or head its bucket when
  // previous is null.
  Node **link = previous != nullptr ? &previous->next : &buckets_[bucketOf(node->hash)];
  *link = node->next;
  node->next = nullptr;
  --count_;
}

void growBuckets(HashChainEntry **&buckets, std::uint32_t &mask) {
  growBuckets(buckets, mask, [](const HashChainEntry *e) { return e->info; });
}

void growLinkedBuckets(LinkedHashChainEntry **&buckets, std::uint32_t &mask) {
  growLinkedBuckets(buckets, mask, [](const LinkedHashChainEntry *e) { return e->info; });
}

} // namespace base
