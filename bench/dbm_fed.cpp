// Federations on the exploration hot path: union and relations against the member count,
// subtraction and the convex merge of member pairs, the past with clocks standing still, for
// dimensions 3, 6 and 11.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dbm/federation.h"
#include "dbm/raw.h"

namespace {

using dbm::fed_t;
using dbm::rawbound_t;
using dbm::zone_t;

/// A bounded zone of dimension n with a lower and an upper bound on every clock and some clock
/// differences, as exploration produces them.
zone_t typicalZone(std::mt19937 &rng, std::uint32_t n) {
  std::vector<rawbound_t> m(std::size_t{n} * n);
  dbm::initUnconstrained(m.data(), n);
  std::uniform_int_distribution<std::int32_t> value(0, 60);
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::int32_t low = value(rng);
    dbm::constrainOne(m.data(), n, 0, i, dbm::makeRaw(-low, true));
    dbm::constrainOne(m.data(), n, i, 0, dbm::makeRaw(low + 1 + value(rng), i % 3 != 0));
    if (i > 1 && i % 2 == 0)
      dbm::constrainOne(m.data(), n, i, i - 1, dbm::makeRaw(value(rng) / 4, true));
  }
  zone_t z(n);
  z.assignMatrix(m.data(), n);
  return z;
}

/// A federation of `members` random zones (no pruning: overlaps stay).
fed_t typicalFed(std::mt19937 &rng, std::uint32_t n, std::uint32_t members) {
  fed_t f(n);
  for (std::uint32_t k = 0; k < members; ++k) {
    fed_t one(typicalZone(rng, n));
    f.stealToFront(one);
  }
  return f;
}

void dimensionsAndMembers(benchmark::internal::Benchmark *b) {
  for (int n : {3, 6, 11})
    for (int members : {1, 4, 16, 64})
      b->Args({n, members});
}

// Time to copy a stored federation and unite another one of the same size into it (inclusion
// pruning against every member).
void BM_FedUnionWith(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto members = static_cast<std::uint32_t>(state.range(1));
  std::mt19937 rng(21);
  const fed_t stored = typicalFed(rng, n, members);
  const fed_t added = typicalFed(rng, n, members);
  std::uint64_t resultMembers = 0;
  for (auto _ : state) {
    fed_t f = stored;
    f.unionWith(added);
    resultMembers += f.size();
    benchmark::DoNotOptimize(f.size());
  }
  state.counters["members_after"] =
      benchmark::Counter(static_cast<double>(resultMembers), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FedUnionWith)->Apply(dimensionsAndMembers);

// Time of the cheap relation of two federations whose answer needs every member compared:
// the second holds the first's members and one more.
void BM_FedRelationTo(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto members = static_cast<std::uint32_t>(state.range(1));
  std::mt19937 rng(22);
  const fed_t a = typicalFed(rng, n, members);
  fed_t b = a;
  fed_t extra(typicalZone(rng, n));
  b.stealToBack(extra);
  for (auto _ : state)
    benchmark::DoNotOptimize(a.relationTo(b));
}
BENCHMARK(BM_FedRelationTo)->Apply(dimensionsAndMembers);

// Time and pieces per subtraction of a zone that lies strictly inside a one-member federation
// (the worst case: every constraint of the subtracted zone cuts).
void BM_FedSubtractZone(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<rawbound_t> outer(std::size_t{n} * n), inner(std::size_t{n} * n);
  dbm::initUnconstrained(outer.data(), n);
  dbm::initUnconstrained(inner.data(), n);
  for (std::uint32_t i = 1; i < n; ++i) {
    dbm::constrainOne(outer.data(), n, i, 0, dbm::makeRaw(100, true));
    dbm::constrainOne(inner.data(), n, 0, i, dbm::makeRaw(-10 - static_cast<int>(i), true));
    dbm::constrainOne(inner.data(), n, i, 0, dbm::makeRaw(50 + static_cast<int>(i), false));
  }
  zone_t a(n), b(n);
  a.assignMatrix(outer.data(), n);
  b.assignMatrix(inner.data(), n);
  const fed_t stored(a);
  std::uint64_t pieces = 0;
  for (auto _ : state) {
    fed_t f = stored;
    f.subtractZone(b);
    pieces += f.size();
    benchmark::DoNotOptimize(f.size());
  }
  state.counters["pieces"] =
      benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FedSubtractZone)->Arg(3)->Arg(6)->Arg(11);

// Time of the pair-only convex merge of a box split into pieces by subtracting an inner box,
// completed with the inner box again, with members before and after.
void BM_FedMergeConvexPairs(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<rawbound_t> outer(std::size_t{n} * n), inner(std::size_t{n} * n);
  dbm::initUnconstrained(outer.data(), n);
  dbm::initUnconstrained(inner.data(), n);
  for (std::uint32_t i = 1; i < n; ++i) {
    dbm::constrainOne(outer.data(), n, i, 0, dbm::makeRaw(100, true));
    dbm::constrainOne(inner.data(), n, 0, i, dbm::makeRaw(-10, true));
    dbm::constrainOne(inner.data(), n, i, 0, dbm::makeRaw(50, true));
  }
  fed_t pieces(n);
  pieces.assignMatrix(outer.data());
  pieces.subtractMatrix(inner.data());
  pieces.unionWithMatrix(inner.data());
  std::uint64_t after = 0;
  for (auto _ : state) {
    fed_t f = pieces;
    f.mergeConvexPairs();
    after += f.size();
    benchmark::DoNotOptimize(f.size());
  }
  state.counters["members_before"] = static_cast<double>(pieces.size());
  state.counters["members_after"] =
      benchmark::Counter(static_cast<double>(after), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FedMergeConvexPairs)->Arg(3)->Arg(6)->Arg(11);

// Successor-like chains per second on a four-member federation: copy a stored federation,
// delay, constrain, reset a clock and extrapolate by maximal bounds.
void BM_FedSuccessorChain(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::mt19937 rng(24);
  const fed_t stored = typicalFed(rng, n, 4);
  std::vector<std::int32_t> maxBounds(n, 40);
  maxBounds[0] = 0;
  std::uint32_t it = 0;
  for (auto _ : state) {
    fed_t f = stored;
    f.future();
    if (f.addConstraint(1, 0, dbm::makeRaw(70 + static_cast<std::int32_t>(it % 7), true))) {
      f.assignClock(1 + it % (n - 1), 0);
      f.extrapolateByMax(maxBounds.data());
    }
    benchmark::DoNotOptimize(f.size());
    ++it;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FedSuccessorChain)->Arg(3)->Arg(6)->Arg(11);

} // namespace

// Time to take the past of a federation of 4 zones with every other clock standing still: the
// plain zone past (mode 0) against the same past taken only once each member's past is known to
// be exactly a zone (mode 1; it stops at the first member whose past is not), the test the
// deadlock predicate makes before it turns to polyhedra.
void BM_FedPastWithStopped(benchmark::State &state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const bool checked = state.range(1) == 1;
  std::mt19937 rng(27);
  const fed_t stored = typicalFed(rng, n, 4);
  std::uint32_t stopped[1] = {0};
  for (std::uint32_t i = 2; i < n; i += 2)
    stopped[0] |= 1U << i;
  for (auto _ : state) {
    fed_t f = stored;
    if (checked)
      benchmark::DoNotOptimize(f.pastWithStoppedIfExact(stopped));
    else
      f.pastWithStopped(stopped);
    benchmark::DoNotOptimize(f.head());
  }
}
BENCHMARK(BM_FedPastWithStopped)->ArgsProduct({{3, 6, 11}, {0, 1}});

BENCHMARK_MAIN();
