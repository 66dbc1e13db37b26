// Symbolic-state operations of every successor of a search: clock constraints on federations, the
// state pool, copies and delays; and the cost of collecting extrapolation bounds.

#include <benchmark/benchmark.h>

#include <string>

#include "model/constraint_expression.h"
#include "model/extrapolation_info.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

namespace {

ExpressionRef number(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// x_i - x_j <= c; with `perCall` the bound is not a plain constant, so it is evaluated each time.
ExpressionRef constraint(std::int32_t i, std::int32_t j, std::int32_t c, bool perCall) {
  Constraint k;
  k.left = number(i);
  k.right = number(j);
  k.bound = perCall ? ExpressionRef(new Product(number(1), number(c))) : number(c);
  k.lower = c;
  k.upper = c;
  if (i != 0) {
    k.leftClocks = {i};
  }
  if (j != 0) {
    k.rightClocks = {j};
  }
  return ExpressionRef(new ClockExpr(k));
}

/// A system of `clocks` clocks and one process whose only location stops clock 1 when `rates`.
struct Fixture {
  SystemRef system{new System()};
  SymbolicState *state = nullptr;

  Fixture(std::int32_t clocks, bool rates) {
    System &s = *system;
    s.addClock("t(0)", 0.0, false);
    Variable *first = nullptr;
    for (std::int32_t k = 1; k <= clocks; ++k) {
      Variable *clock = s.addClock("x" + std::to_string(k), 0.0, false);
      first = first != nullptr ? first : clock;
    }
    s.reserveLocations(1);
    ProcessRef process(new Process(1, "P"));
    s.addProcess(process, false);
    Location *location = s.getLocationTable().addLocation(0, 0, "L", false, false, false);
    process->setLocation(0, location);
    process->setInitialLocation(location);
    if (rates) {
      location->addRate(first, ExpressionRef(new DoubleConstant(0.0)), true);
      s.setStopWatches(true);
    }
    state = s.getInitialState(nullptr);
    state->delay();
  }
  ~Fixture() { state->recycle(); }

  /// `count` constraints over the clocks that keep the delayed origin non-empty.
  ExpressionRef conjunction(std::int32_t count, std::int32_t clocks, bool perCall) const {
    ExpressionRef e;
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t i = 1 + k % clocks;
      const std::int32_t j = (k / clocks) % 2 == 0 ? 0 : 1 + (k + 1) % clocks;
      e = makeConjunction(e, constraint(i, i == j ? 0 : j, 50 + k, perCall));
    }
    return e;
  }
};

void runConstraints(benchmark::State &bench, bool perCall) {
  const auto count = static_cast<std::int32_t>(bench.range(0));
  const auto clocks = static_cast<std::int32_t>(bench.range(1));
  Fixture f(clocks, false);
  const ExpressionRef guard = f.conjunction(count, clocks, perCall);
  SymbolicState *work = f.state->clone();
  for (auto _ : bench) {
    work->getZone() = f.state->getZone();
    benchmark::DoNotOptimize(guard->evaluate(work));
  }
  work->recycle();
  bench.SetItemsProcessed(bench.iterations());
}

// One evaluation of a conjunction of constant constraints (cached array) on a shared zone.
void BM_ClockExprCached(benchmark::State &bench) { runConstraints(bench, false); }
BENCHMARK(BM_ClockExprCached)->ArgsProduct({{1, 4, 16}, {3, 8, 20}});

// The same conjunction with bounds evaluated on every call.
void BM_ClockExprPerCall(benchmark::State &bench) { runConstraints(bench, true); }
BENCHMARK(BM_ClockExprPerCall)->ArgsProduct({{1, 4, 16}, {3, 8, 20}});

// A disjunction of two constraints on a symbolic state: two narrowings and a union.
void BM_OrExpr(benchmark::State &bench) {
  const auto clocks = static_cast<std::int32_t>(bench.range(0));
  Fixture f(clocks, false);
  const ExpressionRef either(new OrExpr(constraint(1, 0, 3, false), constraint(0, 1, -10, false)));
  SymbolicState *work = f.state->clone();
  for (auto _ : bench) {
    work->getZone() = f.state->getZone();
    benchmark::DoNotOptimize(either->evaluate(work));
  }
  work->recycle();
}
BENCHMARK(BM_OrExpr)->Arg(3)->Arg(8)->Arg(20);

// A state taken from the pool and given back.
void BM_NewSymbolicStateRecycle(benchmark::State &bench) {
  Fixture f(3, false);
  for (auto _ : bench) {
    SymbolicState *state = f.system->newSymbolicState();
    benchmark::DoNotOptimize(state);
    state->recycle();
  }
}
BENCHMARK(BM_NewSymbolicStateRecycle);

// A full copy from the pool (the zone shared) and its return.
void BM_Clone(benchmark::State &bench) {
  Fixture f(static_cast<std::int32_t>(bench.range(0)), false);
  for (auto _ : bench) {
    SymbolicState *copy = f.state->clone();
    benchmark::DoNotOptimize(copy);
    copy->recycle();
  }
}
BENCHMARK(BM_Clone)->Arg(3)->Arg(20);

// A delay of a bounded zone, without clock rates and with one stopped clock.
void BM_Delay(benchmark::State &bench) {
  const auto clocks = static_cast<std::int32_t>(bench.range(0));
  Fixture f(clocks, bench.range(1) != 0);
  const ExpressionRef bound = f.conjunction(clocks, clocks, false);
  SymbolicState *bounded = f.state->clone();
  bound->evaluate(bounded);
  SymbolicState *work = bounded->clone();
  for (auto _ : bench) {
    work->getZone() = bounded->getZone();
    work->delay();
  }
  work->recycle();
  bounded->recycle();
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_Delay)->ArgsProduct({{3, 8, 20}, {0, 1}});

// Extrapolation bounds of one difference constraint whose bound ranges over [0, width]: one
// difference constraint per value and direction, so the cost grows with the width.
void BM_ExtrapolationDifferenceRange(benchmark::State &bench) {
  Constraint k;
  k.left = number(1);
  k.right = number(2);
  k.bound = number(0);
  k.leftClocks = {1};
  k.rightClocks = {2};
  k.lower = 0;
  k.upper = static_cast<std::int32_t>(bench.range(0));
  const ExpressionRef e(new ClockExpr(k));
  for (auto _ : bench) {
    ExtrapolationInfo info;
    e->accept(info);
    benchmark::DoNotOptimize(info.getDifferenceConstraints().size());
  }
}
BENCHMARK(BM_ExtrapolationDifferenceRange)->Arg(10)->Arg(1000)->Arg(100000);

} // namespace

