#pragma once
// An intrusive chained hash table whose chains are linked both ways, so that a record leaves its
// chain at constant cost wherever it sits in it. Meant for tables whose records share a hash by
// the thousand (every zone of one discrete part, say) and are removed one at a time from the
// middle of their chains.

#include <cstdint>

#include "base/hash_table.h"

namespace base {

/// 2^k buckets indexed by the top k bits of each record's hash, like `HashTable`, and with the
/// same chain order and growth. The table owns only its bucket array.
///
/// `Node` is the record type; it has the fields `Node *next`, `Node **back` (the link that points
/// to the record: its bucket slot or the `next` of the record before it; null once removed) and
/// `std::uint32_t hash` (set by the owner before insertion, unchanged while in the table). The
/// record lays them out itself, so that they pack with its own fields.
template <typename Node> class LinkedHashTable : public TopBitsBuckets<Node> {
public:
  /// 2^k empty buckets; k must be at most 30 (std::invalid_argument otherwise).
  explicit LinkedHashTable(std::uint32_t k = 12) : TopBitsBuckets<Node>(k) {}

  /// Pushes `node` at the head of its bucket; no duplicate check. On out-of-memory (while the
  /// table doubles) the table is left unchanged.
  void insert(Node *node) {
    this->insertWith(node, [](Node *&head, Node *pushed) noexcept {
      pushed->next = head;
      pushed->back = &head;
      if (head != nullptr) {
        head->back = &pushed->next;
      }
      head = pushed;
    });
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
    --this->count_;
  }
};

} // namespace base
