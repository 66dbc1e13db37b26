// Discrete-part storage on the exploration hot path: stores (hit and miss), comparisons and
// decoding per width class, and the pause of each table doubling.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/data_allocator.h"
#include "base/hash.h"
#include "storage/discrete_storage.h"

namespace {

constexpr std::uint32_t kLength = 24;
constexpr std::uint32_t kVectors = 4096;

/// Largest magnitude of each width class: every value 0, then 2, 4, 8, 16 and 32 bits.
constexpr std::int32_t kLimits[] = {0, 1, 7, 127, 32767, 0x7fffffff};

/// kVectors distinct vectors of kLength values within the class's range; class 0 alternates
/// between all 0 and all -1 (the uniform form, which needs no entry).
std::vector<std::vector<std::int32_t>> vectorsOf(std::int64_t widthClass) {
  std::mt19937 rng(5);
  const std::int32_t limit = kLimits[widthClass];
  std::vector<std::vector<std::int32_t>> vs;
  for (std::uint32_t k = 0; k < kVectors; ++k) {
    std::vector<std::int32_t> v(kLength);
    for (auto &x : v) {
      x = limit == 0 ? -static_cast<std::int32_t>(k % 2)
                     : static_cast<std::int32_t>(rng() % (std::uint32_t(limit) + 1));
    }
    if (limit != 0) {
      v[0] = limit; // the class's full width
      v[1] = static_cast<std::int32_t>(k % (std::uint32_t(limit) + 1));
      v[2] = static_cast<std::int32_t>(k / (std::uint32_t(limit) + 1) % (std::uint32_t(limit) + 1));
      v[3] = static_cast<std::int32_t>(k >> 12);
    }
    vs.push_back(std::move(v));
  }
  return vs;
}

std::uint32_t hashOf(const std::vector<std::int32_t> &v) {
  return base::murmurHash2(v.data(), v.size() * 4, 0);
}

/// Words of the block that allocate(1) returns (a free block must hold a pointer).
constexpr std::ptrdiff_t kProbeWords = sizeof(void *) / 4;

// Stores per second of vectors already stored (lookup hit); range(0) width class, range(1)
// storage type (1 compressed, 0 copied).
void BM_StoreHit(benchmark::State &state) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  auto s = storage::createDiscreteStorage(allocator.get(), 0, state.range(1));
  const auto vs = vectorsOf(state.range(0));
  std::vector<std::uint32_t> hashes;
  for (const auto &v : vs) {
    hashes.push_back(hashOf(v));
    s->store(v.data(), v.size(), hashes.back());
  }
  std::uint32_t i = 0;
  for (auto _ : state) {
    const auto &v = vs[i % kVectors];
    benchmark::DoNotOptimize(s->store(v.data(), v.size(), hashes[i % kVectors]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// Stores per second of new vectors (lookup miss and a new entry), and the allocator words
// each vector takes. The storage starts afresh after every kVectors stores (untimed).
void BM_StoreMiss(benchmark::State &state) {
  const auto vs = vectorsOf(state.range(0));
  std::vector<std::uint32_t> hashes;
  for (const auto &v : vs) {
    hashes.push_back(hashOf(v));
  }
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  auto s = storage::createDiscreteStorage(allocator.get(), 0, state.range(1));
  std::uint32_t *start = allocator->allocate(1);
  std::uint32_t i = 0;
  for (auto _ : state) {
    if (i == kVectors) {
      state.PauseTiming();
      std::uint32_t *end = allocator->allocate(1);
      state.counters["words_per_vector"] =
          static_cast<double>(end - start - kProbeWords) / kVectors;
      allocator = new base::DataAllocator;
      s = storage::createDiscreteStorage(allocator.get(), 0, state.range(1));
      start = allocator->allocate(1);
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(s->store(vs[i].data(), vs[i].size(), hashes[i]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// Comparisons per second of a vector with its stored copy (all values read).
void BM_Equals(benchmark::State &state) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  auto s = storage::createDiscreteStorage(allocator.get(), 0, state.range(1));
  const auto vs = vectorsOf(state.range(0));
  std::vector<std::uint32_t> handles;
  for (const auto &v : vs) {
    handles.push_back(s->store(v.data(), v.size(), hashOf(v)));
  }
  std::uint32_t i = 0;
  for (auto _ : state) {
    const auto &v = vs[i % kVectors];
    benchmark::DoNotOptimize(s->equals(v.data(), v.size(), handles[i % kVectors]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// Decodes per second of stored vectors.
void BM_Decode(benchmark::State &state) {
  base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
  auto s = storage::createDiscreteStorage(allocator.get(), 0, state.range(1));
  const auto vs = vectorsOf(state.range(0));
  std::vector<std::uint32_t> handles;
  for (const auto &v : vs) {
    handles.push_back(s->store(v.data(), v.size(), hashOf(v)));
  }
  std::vector<std::int32_t> out(kVectors + kLength);
  std::uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s->decode(out.data(), handles[i % kVectors]));
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void widthClasses(benchmark::internal::Benchmark *b) {
  for (std::int64_t type : {1, 0}) {
    for (std::int64_t c = 0; c < 6; ++c) {
      b->Args({c, type});
    }
  }
  b->ArgNames({"class", "compressed"});
}

BENCHMARK(BM_StoreHit)->Apply(widthClasses);
BENCHMARK(BM_StoreMiss)->Apply(widthClasses);
BENCHMARK(BM_Equals)->Apply(widthClasses);
BENCHMARK(BM_Decode)->Apply(widthClasses);

// The pause of each doubling of the table on the way to 2^22 entries (microseconds per
// doubling in the counters; the reported time is the sum of the pauses).
void BM_DoublingPause(benchmark::State &state) {
  for (auto _ : state) {
    base::ObjectRef<base::DataAllocator> allocator(new base::DataAllocator);
    storage::CompressIntStorage s(allocator.get(), 0);
    double total = 0;
    std::int32_t v[2];
    for (std::int32_t i = 0; i < (1 << 22); ++i) {
      v[0] = i;
      v[1] = 40000;
      const std::uint32_t hash = base::murmurHash2(v, sizeof v, 0);
      const std::uint32_t buckets = s.bucketCount();
      const auto start = std::chrono::steady_clock::now();
      s.store(v, 2, hash);
      const auto stop = std::chrono::steady_clock::now();
      if (s.bucketCount() != buckets) {
        const double us = std::chrono::duration<double, std::micro>(stop - start).count();
        total += us;
        state.counters["us_to_" + std::to_string(s.bucketCount())] = us;
      }
    }
    state.SetIterationTime(total / 1e6);
  }
}
BENCHMARK(BM_DoublingPause)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
