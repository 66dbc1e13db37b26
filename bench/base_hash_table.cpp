#include "base/hash.h"
#include "base/hash_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using Node = base::HashTable::Node;

std::vector<Node> makeNodes(std::size_t n) {
  std::vector<Node> nodes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto word = static_cast<std::uint32_t>(i);
    nodes[i] = Node{nullptr, base::murmurHash2(&word, sizeof word, 0)};
  }
  return nodes;
}

// Inserting 10^6 nodes into a default table, growth from 4096 buckets included.
void BM_HashTableInsert(benchmark::State &state) {
  std::vector<Node> nodes = makeNodes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    base::HashTable table;
    for (Node &node : nodes) {
      table.insert(&node);
    }
    benchmark::DoNotOptimize(table.count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashTableInsert)->Arg(1000000);

// Looking every one of 10^6 stored nodes up by its hash (walking its chain, hashes first).
void BM_HashTableLookup(benchmark::State &state) {
  std::vector<Node> nodes = makeNodes(static_cast<std::size_t>(state.range(0)));
  base::HashTable table;
  for (Node &node : nodes) {
    table.insert(&node);
  }
  for (auto _ : state) {
    std::size_t found = 0;
    for (const Node &wanted : nodes) {
      for (Node *n = table.chainFor(wanted.hash); n != nullptr; n = n->next) {
        if (n->hash == wanted.hash && n == &wanted) {
          ++found;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashTableLookup)->Arg(1000000);

// MurmurHash2 of a 10x10 matrix of 32-bit words, the size of a typical zone.
void BM_MurmurHash2Matrix(benchmark::State &state) {
  std::vector<std::uint32_t> words(100, 0x7ffffffeu);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::murmurHash2(words.data(), words.size() * 4, 0));
  }
}
BENCHMARK(BM_MurmurHash2Matrix);

} // namespace
