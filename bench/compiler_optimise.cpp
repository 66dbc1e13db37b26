#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "vexa/kind.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

namespace {

const VEXA::position_t kPos(10, 20);

struct Instruction {
  Program::Opcode op;
  std::int32_t operands[3];
  std::int32_t count;
};

// Compiler-like straight-line code, seeded: constant arithmetic, array reads with constant and
// variable indices, stores of constants, double arithmetic and the counted loads and stores,
// each expression closed by halt.
std::vector<Instruction> generate(std::int64_t instructions) {
  std::mt19937 rng(17);
  std::vector<Instruction> code;
  code.reserve(static_cast<std::size_t>(instructions) + 8);
  const auto add = [&](Program::Opcode op, std::int32_t a = 0, std::int32_t b = 0,
                       std::int32_t count = 0) {
    code.push_back({op, {a, b, 0}, count});
  };
  while (static_cast<std::int64_t>(code.size()) < instructions) {
    switch (rng() % 6) {
    case 0: // 2 * 3 + a
      add(Program::push, 2, 0, 1);
      add(Program::push, 3, 0, 1);
      add(Program::mult);
      add(Program::lid, 4, 0, 1);
      add(Program::plus);
      break;
    case 1: // a[2] with a constant base
      add(Program::push, 10, 0, 1);
      add(Program::push, 2, 0, 1);
      add(Program::array, 5, 1, 2);
      add(Program::load);
      break;
    case 2: // x := 3;
      add(Program::push, 7, 0, 1);
      add(Program::push, 3, 0, 1);
      add(Program::store);
      add(Program::pop);
      break;
    case 3: // d := e ^ 2.0 * 1.0
      add(Program::push, 8, 0, 1);
      add(Program::push, 9, 0, 1);
      add(Program::doubleLoad);
      add(Program::doublePush, bytecode::splitDouble(2.0).low, bytecode::splitDouble(2.0).high, 2);
      add(Program::doublePow);
      add(Program::doubleStore);
      break;
    case 4: // r := s for a record of three fields
      add(Program::push, 1, 0, 1);
      add(Program::push, 4, 0, 1);
      add(Program::loadN, 3, 0, 1);
      add(Program::storeN, 3, 0, 1);
      break;
    default: // a[i] < 5, nothing to fold
      add(Program::lid, 3, 0, 1);
      add(Program::lid, 9, 0, 1);
      add(Program::array, 4, 1, 2);
      add(Program::load);
      add(Program::push, 5, 0, 1);
      add(Program::lt);
      break;
    }
    add(Program::halt);
  }
  return code;
}

// Emit-and-optimise throughput over generated code of 10^4 to 10^6 instructions; counters give
// the code size in words before and after optimisation.
void BM_EmitAndOptimise(benchmark::State &bench) {
  const std::vector<Instruction> code = generate(bench.range(0));
  std::int64_t plainWords = 0;
  for (const Instruction &i : code) {
    plainWords += 1 + i.count;
  }
  std::int64_t optimisedWords = 0;
  for (auto _ : bench) {
    ProgramRef p(new Program(nullptr));
    p->setOptimising(true);
    for (const Instruction &i : code) {
      p->emit(kPos, i.op, std::span<const std::int32_t>(i.operands, i.count));
    }
    optimisedWords = p->getCodeSize();
    benchmark::DoNotOptimize(p->getCode().data());
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(code.size()));
  bench.counters["words_before"] = static_cast<double>(plainWords);
  bench.counters["words_after"] = static_cast<double>(optimisedWords);
}
BENCHMARK(BM_EmitAndOptimise)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Symbol::lookup from a function's node of each of 10^4 globals, found by walking the globals.
void BM_SymbolLookup(benchmark::State &bench) {
  const auto globals = static_cast<std::uint32_t>(bench.range(0));
  VEXA::frame_t frame = VEXA::frame_t::createFrame();
  const VEXA::type_t intType = VEXA::type_t::createPrimitive(VEXA::INT);
  for (std::uint32_t i = 0; i < globals; ++i) {
    frame.addSymbol("v" + std::to_string(i), intType);
  }
  SymbolRef root(new Symbol());
  root->declareFrame(frame);
  Symbol *scope = root->addChild("f", intType);
  std::uint32_t next = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(scope->lookup(frame[next]));
    next = next + 1 == globals ? 0 : next + 1;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_SymbolLookup)->Arg(10000);

} // namespace
