#include "base/int_array.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Copying an n x n matrix of 32-bit bounds word by word (n = 5, 10, 20 clocks).
void BM_CopyInts(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0) * state.range(0));
  std::vector<std::int32_t> src(n, 7), dst(n);
  for (auto _ : state) {
    base::copyInts(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyInts)->Arg(5)->Arg(10)->Arg(20);

// Comparing two equal n x n matrices (the worst case: every word is read).
void BM_EqualInts(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0) * state.range(0));
  std::vector<std::int32_t> a(n, 7), b(n, 7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::equalInts(a.data(), b.data(), n));
  }
}
BENCHMARK(BM_EqualInts)->Arg(5)->Arg(10)->Arg(20);

// Testing whether every word of an n x n matrix holds one value.
void BM_AnyDiffers(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0) * state.range(0));
  std::vector<std::int32_t> a(n, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::anyDiffers(a.data(), n, 1));
  }
}
BENCHMARK(BM_AnyDiffers)->Arg(10);

} // namespace
