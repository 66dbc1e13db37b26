#include "model/transition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "base/hash.h"
#include "base/hash_table.h"
#include "model/edge.h"
#include "model/exceptions.h"

namespace {

// One stored array: the chain link and hash, followed by the copied edge pointers with their
// terminator. Allocated in one block with the C allocator.
struct TransitionNode : base::HashTable::Node {
  /// 0 for the empty array, else the order of first storing.
  std::uint32_t index;
  Edge **edges() { return reinterpret_cast<Edge **>(this + 1); }
};

static_assert(sizeof(TransitionNode) % alignof(Edge *) == 0);

std::size_t countEntries(Edge *const *edges) {
  std::size_t n = 0;
  while (edges[n] != nullptr) {
    ++n;
  }
  return n + 1;
}

void freeChain(base::HashTable::Node *node) {
  while (node != nullptr) {
    base::HashTable::Node *next = node->next;
    std::free(node);
    node = next;
  }
}

// The table frees its stored arrays when the program ends. `byIndex` maps each index to its
// node; slot 0 is the empty array, null until it is stored.
struct TransitionTable {
  base::HashTable table{12};
  std::vector<TransitionNode *> byIndex{nullptr};

  TransitionTable() = default;
  TransitionTable(const TransitionTable &) = delete;
  TransitionTable &operator=(const TransitionTable &) = delete;
  ~TransitionTable() { clear(); }

  void clear() {
    for (std::uint32_t i = 0; i < table.bucketCount(); ++i) {
      freeChain(table.takeBucket(i));
    }
    table.clear();
    byIndex.assign(1, nullptr);
  }
};

Edge *const kNoEdges[] = {nullptr};

TransitionTable &transitions() {
  static TransitionTable table;
  return table;
}

} // namespace

Transition Transition::intern(Edge *const *edges) {
  const std::size_t n = countEntries(edges);
  const std::size_t bytes = n * sizeof(Edge *);
  const std::uint32_t hash = base::murmurHash2(edges, bytes, 0);
  TransitionTable &stored = transitions();
  base::HashTable &table = stored.table;
  for (base::HashTable::Node *node = table.chainFor(hash); node != nullptr; node = node->next) {
    if (node->hash == hash &&
        std::memcmp(static_cast<TransitionNode *>(node)->edges(), edges, bytes) == 0) {
      return Transition(static_cast<TransitionNode *>(node)->edges());
    }
  }
  const bool empty = n == 1;
  if (!empty && stored.byIndex.size() == stored.byIndex.capacity()) {
    // Room for the new index is made before anything changes, so that running out of memory
    // leaves the table as it was; the capacity doubles, or every new transition would copy the
    // whole index of those stored before it.
    stored.byIndex.reserve(std::max<std::size_t>(2 * stored.byIndex.capacity(), 16));
  }
  void *block = std::malloc(sizeof(TransitionNode) + bytes);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  auto *node = new (block) TransitionNode();
  node->next = nullptr;
  node->hash = hash;
  node->index = empty ? 0 : static_cast<std::uint32_t>(stored.byIndex.size());
  std::memcpy(node->edges(), edges, bytes);
  try {
    table.insert(node);
  } catch (...) {
    std::free(block);
    throw;
  }
  if (empty) {
    stored.byIndex[0] = node;
  } else {
    stored.byIndex.push_back(node);
  }
  return Transition(node->edges());
}

std::size_t Transition::length(Transition transition) { return countEntries(transition.edges_); }

bool Transition::equals(Transition transition, Edge *const *edges) {
  if (transition.edges_ == edges) {
    return true;
  }
  std::size_t k = 0;
  for (; transition.edges_[k] != nullptr; ++k) {
    if (transition.edges_[k] != edges[k]) {
      return false;
    }
  }
  return edges[k] == nullptr;
}

bool Transition::allControllable(Transition transition) {
  for (Edge *const *edge = transition.edges_; *edge != nullptr; ++edge) {
    if (!(*edge)->isControllable()) {
      return false;
    }
  }
  return true;
}

void Transition::clearTable() { transitions().clear(); }

std::uint32_t Transition::tableSize() { return transitions().table.count(); }

std::uint32_t Transition::nextIndex() {
  return static_cast<std::uint32_t>(transitions().byIndex.size());
}

void Transition::dropSince(std::uint32_t index) {
  TransitionTable &stored = transitions();
  while (stored.byIndex.size() > std::max<std::size_t>(index, 1)) {
    TransitionNode *node = stored.byIndex.back();
    stored.byIndex.pop_back();
    stored.table.remove(node);
    std::free(node);
  }
}

Transition Transition::fromIndex(std::uint32_t index) {
  TransitionTable &stored = transitions();
  if (index >= stored.byIndex.size()) {
    throw Bug("Transition::fromIndex: no transition of that index");
  }
  if (index == 0 && stored.byIndex[0] == nullptr) {
    return intern(kNoEdges);
  }
  return Transition(stored.byIndex[index]->edges());
}

std::uint32_t Transition::index() const noexcept {
  if (edges_ == nullptr) {
    return 0;
  }
  // The edge array sits right behind its node.
  const auto *node = reinterpret_cast<const TransitionNode *>(edges_) - 1;
  return node->index;
}

void printTransition(std::ostream &out, Transition transition) {
  for (Edge *const *edge = transition.edges(); *edge != nullptr; ++edge) {
    (*edge)->print(out, 0);
    out << "\n";
  }
}
