#include "base/data_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kBlocks = 1024;

// Allocating then freeing 1024 blocks of N words (freed oldest first, so they go through the
// free lists and come back from them on the next round).
void BM_DataAllocatorAllocFree(benchmark::State &state) {
  const auto words = static_cast<std::uint32_t>(state.range(0));
  base::DataAllocator allocator;
  std::vector<std::uint32_t *> blocks(kBlocks);
  for (auto _ : state) {
    for (auto &block : blocks) {
      block = allocator.allocate(words);
      block[0] = 1;
    }
    for (auto *block : blocks) {
      allocator.deallocate(block, words);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_DataAllocatorAllocFree)->Arg(3)->Arg(12)->Arg(100);

// The same traffic through malloc/free, as the reference.
void BM_MallocFree(benchmark::State &state) {
  const auto words = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t *> blocks(kBlocks);
  for (auto _ : state) {
    for (auto &block : blocks) {
      block = static_cast<std::uint32_t *>(std::malloc(words * 4));
      block[0] = 1;
    }
    for (auto *block : blocks) {
      std::free(block);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_MallocFree)->Arg(3)->Arg(12)->Arg(100);

// One allocate immediately undone (the bump-pointer fast path).
void BM_DataAllocatorBumpUndo(benchmark::State &state) {
  base::DataAllocator allocator;
  for (auto _ : state) {
    std::uint32_t *block = allocator.allocate(5);
    benchmark::DoNotOptimize(block);
    allocator.deallocate(block, 5);
  }
}
BENCHMARK(BM_DataAllocatorBumpUndo);

} // namespace
