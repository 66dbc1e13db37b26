#include "model/transition.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "base/hash.h"
#include "base/hash_table.h"
#include "model/edge.h"

namespace {

// One stored array: the chain link and hash, followed by the copied edge pointers with their
// terminator. Allocated in one block with the C allocator.
struct TransitionNode : base::HashTable::Node {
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

// The table frees its stored arrays when the program ends.
struct TransitionTable {
  base::HashTable table{12};

  TransitionTable() = default;
  TransitionTable(const TransitionTable &) = delete;
  TransitionTable &operator=(const TransitionTable &) = delete;
  ~TransitionTable() { clear(); }

  void clear() {
    for (std::uint32_t i = 0; i < table.bucketCount(); ++i) {
      freeChain(table.takeBucket(i));
    }
    table.clear();
  }
};

TransitionTable &transitions() {
  static TransitionTable table;
  return table;
}

} // namespace

Transition Transition::intern(Edge *const *edges) {
  const std::size_t n = countEntries(edges);
  const std::size_t bytes = n * sizeof(Edge *);
  const std::uint32_t hash = base::murmurHash2(edges, bytes, 0);
  base::HashTable &table = transitions().table;
  for (base::HashTable::Node *node = table.chainFor(hash); node != nullptr; node = node->next) {
    if (node->hash == hash &&
        std::memcmp(static_cast<TransitionNode *>(node)->edges(), edges, bytes) == 0) {
      return Transition(static_cast<TransitionNode *>(node)->edges());
    }
  }
  void *block = std::malloc(sizeof(TransitionNode) + bytes);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  auto *node = new (block) TransitionNode();
  node->next = nullptr;
  node->hash = hash;
  std::memcpy(node->edges(), edges, bytes);
  try {
    table.insert(node);
  } catch (...) {
    std::free(block);
    throw;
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

void printTransition(std::ostream &out, Transition transition) {
  for (Edge *const *edge = transition.edges(); *edge != nullptr; ++edge) {
    (*edge)->print(out, 0);
    out << "\n";
  }
}
