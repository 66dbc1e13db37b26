#include <cstdint>

#include <benchmark/benchmark.h>

#include "compiler/program.h"

namespace {

const VEXA::position_t kPos(10, 20);

// The code of a guard "a[i] < 5 && x == y" as the compiler emits it: ten instructions.
void emitGuard(Program &p) {
  p.emit(kPos, Program::push, 3);
  p.emit(kPos, Program::lid, 9);
  p.emit(kPos, Program::array, 4, 1);
  p.emit(kPos, Program::load);
  p.emit(kPos, Program::push, 5);
  p.emit(kPos, Program::lt);
  p.emit(kPos, Program::lid, 1);
  p.emit(kPos, Program::lid, 2);
  p.emit(kPos, Program::eq);
  p.emit(kPos, Program::opAnd);
}

// Emit throughput of plain code (optimiser off): 100 guards appended, then removed by a rewind.
void BM_EmitPlain(benchmark::State &bench) {
  Program p(nullptr);
  p.setOptimising(false);
  const std::int32_t start = p.mark();
  for (auto _ : bench) {
    for (int k = 0; k < 100; ++k) {
      emitGuard(p);
      p.emit(kPos, Program::halt);
    }
    benchmark::DoNotOptimize(p.getCode().data());
    p.rewind(start);
    p.mark();
  }
  bench.SetItemsProcessed(bench.iterations() * 100 * 11);
}
BENCHMARK(BM_EmitPlain);

// Emit throughput with the optimiser as configured at start-up.
void BM_EmitOptimised(benchmark::State &bench) {
  Program p(nullptr);
  const std::int32_t start = p.mark();
  for (auto _ : bench) {
    for (int k = 0; k < 100; ++k) {
      emitGuard(p);
      p.emit(kPos, Program::halt);
    }
    benchmark::DoNotOptimize(p.getCode().data());
    p.rewind(start);
    p.mark();
  }
  bench.SetItemsProcessed(bench.iterations() * 100 * 11);
}
BENCHMARK(BM_EmitOptimised);

// One compile-time evaluation bracket inside an open expression: mark, emit push push plus
// halt, rewind (the interpreter run in between is not included).
void BM_MarkEmitRewind(benchmark::State &bench) {
  Program p(nullptr);
  p.setOptimising(false);
  p.emit(kPos, Program::lid, 4);
  for (auto _ : bench) {
    const std::int32_t a = p.mark();
    p.emit(kPos, Program::push, 2);
    p.emit(kPos, Program::push, 3);
    p.emit(kPos, Program::plus);
    p.emit(kPos, Program::halt);
    p.rewind(a);
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_MarkEmitRewind);

// Forward jumps: reserve two words, emit a body, patch the jump to the next address.
void BM_ReserveAndPatch(benchmark::State &bench) {
  Program p(nullptr);
  p.setOptimising(false);
  const std::int32_t start = p.mark();
  for (auto _ : bench) {
    for (int k = 0; k < 100; ++k) {
      const std::int32_t jump = p.reserve(kPos, 2);
      p.emit(kPos, Program::push, k);
      p.emit(kPos, Program::pop);
      p.setOpcode(jump, Program::jmpz);
      p.setOperand(jump + 1, p.getAddress());
    }
    p.rewind(start);
    p.mark();
  }
  bench.SetItemsProcessed(bench.iterations() * 100);
}
BENCHMARK(BM_ReserveAndPatch);

} // namespace
