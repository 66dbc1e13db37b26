// Raw difference-bound-matrix operations on zones of 2 to 50 clocks. Mutating operations run
// on a fresh copy of the input each iteration; BM_CopyBaseline measures that copy alone.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dbm/raw.h"

namespace {

using dbm::diffconstraint_t;
using dbm::rawbound_t;
using Matrix = std::vector<rawbound_t>;

/// A closed, non-empty zone of dimension n with bounds on most clocks and differences,
/// drawn from a fixed seed so that every run measures the same matrices.
Matrix sampleZone(std::uint32_t n, std::uint32_t seed = 1) {
  std::mt19937 rng(seed * 7919 + n);
  std::vector<std::int32_t> point(n, 0);
  for (std::uint32_t i = 1; i < n; ++i)
    point[i] = static_cast<std::int32_t>(rng() % 60);
  Matrix m(std::size_t{n} * n);
  dbm::initUnconstrained(m.data(), n);
  for (std::uint32_t c = 0; c < 3 * n; ++c) {
    const std::uint32_t i = rng() % n, j = rng() % n;
    if (i == j)
      continue;
    const std::int32_t bound = point[i] - point[j] + static_cast<std::int32_t>(rng() % 8);
    const diffconstraint_t constraint{i, j, dbm::makeRaw(bound, rng() % 2 == 0)};
    Matrix next = m;
    if (dbm::constrainMany(next.data(), n, &constraint, 1))
      m = next; // keep it non-empty
  }
  return m;
}

/// The same zone before closure: its constraints only.
Matrix unclosedZone(std::uint32_t n) {
  Matrix m = sampleZone(n);
  // Drop every entry that a path through another clock implies.
  Matrix out(m.size());
  dbm::initUnconstrained(out.data(), n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if ((i + 2 * j) % 3 == 0 && i != j)
        out[std::size_t{i} * n + j] = m[std::size_t{i} * n + j];
  return out;
}

std::vector<std::int32_t> maxBounds(std::uint32_t n, std::int32_t value) {
  std::vector<std::int32_t> max(n, value);
  max[0] = 0;
  for (std::uint32_t i = 1; i < n; i += 5)
    max[i] = dbm::BOUND_MINUS_INFINITY;
  return max;
}

void dimensions(benchmark::internal::Benchmark *b) {
  for (int n : {3, 6, 11, 21, 51})
    b->Arg(n);
}

// The n*n copy that every mutating benchmark below includes.
void BM_CopyBaseline(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix zone = sampleZone(n);
  Matrix work(zone.size());
  for (auto _ : state) {
    work = zone;
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_CopyBaseline)->Apply(dimensions);

// Full O(n^3) closure of a matrix holding a third of its entries.
void BM_CloseMatrix(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix input = unclosedZone(n);
  Matrix work(input.size());
  for (auto _ : state) {
    work = input;
    benchmark::DoNotOptimize(dbm::closeMatrix(work.data(), n));
  }
}
BENCHMARK(BM_CloseMatrix)->Apply(dimensions);

// O(n^2) re-closure after tightening the upper bound of clock 1.
void BM_CloseOneEntry(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix zone = sampleZone(n);
  Matrix work(zone.size());
  const std::size_t entry = std::size_t{1} * n; // (1, 0)
  const rawbound_t tighter = zone[entry] == dbm::RAW_UNBOUNDED ? 121 : zone[entry] - 2;
  for (auto _ : state) {
    work = zone;
    work[entry] = tighter;
    dbm::closeOneEntry(work.data(), n, 1, 0);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_CloseOneEntry)->Apply(dimensions);

// constrainMany with 1, 3 or 10 constraints that all tighten the zone.
void BM_ConstrainMany(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  const Matrix zone = sampleZone(n);
  // Upper bounds of successive clocks, each lowered by one but kept above the lower bound,
  // so that no constraint empties the zone.
  std::vector<diffconstraint_t> cs;
  for (std::uint32_t c = 0, i = 1; cs.size() < count && c < 4 * n; ++c, i = i % (n - 1) + 1) {
    const rawbound_t cur = zone[std::size_t{i} * n], low = zone[i];
    const rawbound_t tighter = cur == dbm::RAW_UNBOUNDED ? 201 : cur - 1 - (c / (n - 1));
    if (!dbm::contradicts(tighter, low) && tighter > 2 - low)
      cs.push_back({i, 0, tighter});
  }
  Matrix work(zone.size());
  for (auto _ : state) {
    work = zone;
    benchmark::DoNotOptimize(dbm::constrainMany(work.data(), n, cs.data(), cs.size()));
  }
}
BENCHMARK(BM_ConstrainMany)->ArgsProduct({{3, 6, 11, 21, 51}, {1, 3, 10}});

// Time elapse: every upper bound removed (O(n)).
void BM_Delay(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix zone = sampleZone(n);
  Matrix work(zone.size());
  for (auto _ : state) {
    work = zone;
    dbm::delayMatrix(work.data(), n);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_Delay)->Apply(dimensions);

// Reset of clock 1 to 3 (O(n)).
void BM_Reset(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix zone = sampleZone(n);
  Matrix work(zone.size());
  for (auto _ : state) {
    work = zone;
    dbm::assignClockValue(work.data(), n, 1, 3);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_Reset)->Apply(dimensions);

// Each extrapolation with maxima 20 (every fifth clock unused), re-closure included.
template <int Kind> void BM_Extrapolate(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix zone = sampleZone(n);
  const std::vector<std::int32_t> lower = maxBounds(n, 20), upper = maxBounds(n, 30);
  Matrix work(zone.size());
  for (auto _ : state) {
    work = zone;
    switch (Kind) {
    case 0:
      dbm::extrapolateMaxBounds(work.data(), n, lower.data());
      break;
    case 1:
      dbm::extrapolateMaxBoundsPlus(work.data(), n, lower.data());
      break;
    case 2:
      dbm::extrapolateLowerUpper(work.data(), n, lower.data(), upper.data());
      break;
    default:
      dbm::extrapolateLowerUpperPlus(work.data(), n, lower.data(), upper.data());
    }
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_Extrapolate<0>)->Name("BM_ExtrapolateMaxBounds")->Apply(dimensions);
BENCHMARK(BM_Extrapolate<1>)->Name("BM_ExtrapolateMaxBoundsPlus")->Apply(dimensions);
BENCHMARK(BM_Extrapolate<2>)->Name("BM_ExtrapolateLowerUpper")->Apply(dimensions);
BENCHMARK(BM_Extrapolate<3>)->Name("BM_ExtrapolateLowerUpperPlus")->Apply(dimensions);

// Relation of two zones that differ only in their last off-diagonal entry (a full scan).
void BM_CompareMatrices(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const Matrix a = sampleZone(n);
  Matrix b = a;
  b[std::size_t{n} * n - 2] = dbm::RAW_UNBOUNDED;
  for (auto _ : state)
    benchmark::DoNotOptimize(dbm::compareMatrices(a.data(), b.data(), n));
}
BENCHMARK(BM_CompareMatrices)->Apply(dimensions);

} // namespace
