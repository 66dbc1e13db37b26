// The interpreter on realistic compiled code: instructions and evaluations per second.
#include <cstdint>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "model/public_state.h"
#include "model/system.h"
#include "model/variable.h"

namespace {

const VEXA::position_t kPos(10, 20);

// A state over plain arrays; `concrete` decides whether double code runs on it.
class ArrayState : public PublicState {
public:
  explicit ArrayState(bool concrete) : concrete_(concrete), ints_(16, 1), doubles_(4, 1.5) {}
  std::int32_t *getVariables() override { return ints_.data(); }
  const std::int32_t *getVariables() const override { return ints_.data(); }
  double *getDoubles() override { return doubles_.data(); }
  const double *getDoubles() const override { return doubles_.data(); }
  std::int32_t *getMetaVariables() override { return ints_.data(); }
  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  Location *getLocation(std::uint32_t) const override { return nullptr; }
  System *getSystem() const override { return nullptr; }
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t, double &value) const override { value = 0.0; }
  // Only tested for null by the interpreter.
  ConcreteState *asConcrete() override {
    return concrete_ ? reinterpret_cast<ConcreteState *>(this) : nullptr;
  }

private:
  bool concrete_;
  std::vector<std::int32_t> ints_;
  std::vector<double> doubles_;
};

// Variables: 0..7 ints a[0..7] in [-1000, 1000] (int slots 0..7), 8 i in [0, 7] (slot 8),
// 9 d and 10 e doubles, 11 the address of a function.
struct Bench {
  SystemRef system{new System()};
  ProgramRef program;
  Variable *function = nullptr;

  Bench() {
    for (int k = 0; k < 8; ++k) {
      system->addStateVariable("a", -1000, 1000, 1, false);
    }
    system->addStateVariable("i", 0, 7, 1, false);
    system->addFPVariable("d", 1.5, false);
    system->addFPVariable("e", 2.5, false);
    function = system->addConstant(0, false);
    program = ProgramRef(new Program(system.get()));
    program->setOptimising(false);
  }

  ExpressionRef finish(std::int32_t start) {
    program->emit(kPos, Program::halt);
    return ExpressionRef(program->makeExpression(start, {}, {}));
  }

  // a[i + 1] < 5 && a[i] == a[2] && i <= 6: 16 instructions.
  ExpressionRef guard() {
    Program &p = *program;
    const std::int32_t start = p.getAddress();
    p.emit(kPos, Program::push, 0);
    p.emit(kPos, Program::lid, 8);
    p.emit(kPos, Program::push, 1);
    p.emit(kPos, Program::plus);
    p.emit(kPos, Program::array, 8, 1);
    p.emit(kPos, Program::load);
    p.emit(kPos, Program::push, 5);
    p.emit(kPos, Program::lt);
    p.emit(kPos, Program::push, 0);
    p.emit(kPos, Program::lid, 8);
    p.emit(kPos, Program::array, 8, 1);
    p.emit(kPos, Program::load);
    p.emit(kPos, Program::lid, 2);
    p.emit(kPos, Program::eq);
    p.emit(kPos, Program::opAnd);
    return finish(start);
  }

  // a[3] := a[i] + 1, call f (f: a[4] := a[3] * 2; a[5] := 7), i := 1: 16 instructions.
  ExpressionRef update() {
    Program &p = *program;
    const std::int32_t f = p.getAddress();
    p.emit(kPos, Program::push, 4);
    p.emit(kPos, Program::lid, 3);
    p.emit(kPos, Program::push, 2);
    p.emit(kPos, Program::mult);
    p.emit(kPos, Program::store);
    p.emit(kPos, Program::pop);
    p.emit(kPos, Program::storeIPop, 5, 7);
    p.emit(kPos, Program::opReturn);
    function->assignInitial(nullptr, f);
    const std::int32_t start = p.getAddress();
    p.emit(kPos, Program::push, 3);
    p.emit(kPos, Program::push, 0);
    p.emit(kPos, Program::lid, 8);
    p.emit(kPos, Program::array, 8, 1);
    p.emit(kPos, Program::load);
    p.emit(kPos, Program::push, 1);
    p.emit(kPos, Program::plus);
    p.emit(kPos, Program::store);
    p.emit(kPos, Program::pop);
    p.emit(kPos, Program::push, 11);
    p.emit(kPos, Program::call);
    p.emit(kPos, Program::storeIPop, 8, 1);
    return finish(start);
  }

  // d * 2.5 + sqrt(e) < e * e, then the value of d / e returned: 13 instructions.
  ExpressionRef doubles() {
    Program &p = *program;
    const std::int32_t start = p.getAddress();
    const bytecode::DoubleWords two = bytecode::splitDouble(2.5);
    p.emit(kPos, Program::push, 9);
    p.emit(kPos, Program::doubleLoad);
    p.emit(kPos, Program::doublePush, two.low, two.high);
    p.emit(kPos, Program::doubleMul);
    p.emit(kPos, Program::push, 10);
    p.emit(kPos, Program::doubleLoad);
    p.emit(kPos, Program::doubleSqrt);
    p.emit(kPos, Program::doublePlus);
    p.emit(kPos, Program::push, 10);
    p.emit(kPos, Program::doubleLoadN, 1);
    p.emit(kPos, Program::doublePush, two.low, two.high);
    p.emit(kPos, Program::doubleMul);
    p.emit(kPos, Program::doubleLT);
    return finish(start);
  }
};

void run(benchmark::State &bench, Expression &e, PublicState &state, int instructions) {
  for (auto _ : bench) {
    benchmark::DoNotOptimize(e.evaluate(&state));
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.counters["instructions/s"] = benchmark::Counter(
      static_cast<double>(bench.iterations()) * instructions, benchmark::Counter::kIsRate);
}

// Evaluations per second of a guard with array indexing and a conjunction.
void BM_GuardArrayConjunction(benchmark::State &bench) {
  Bench b;
  ExpressionRef e = b.guard();
  ArrayState state(false);
  run(bench, *e, state, 16);
}
BENCHMARK(BM_GuardArrayConjunction);

// Evaluations per second of an update with stores and a function call.
void BM_UpdateStoresAndCall(benchmark::State &bench) {
  Bench b;
  ExpressionRef e = b.update();
  ArrayState state(false);
  run(bench, *e, state, 21);
}
BENCHMARK(BM_UpdateStoresAndCall);

// Evaluations per second of double code on a concrete state (it runs).
void BM_DoubleCodeConcrete(benchmark::State &bench) {
  Bench b;
  ExpressionRef e = b.doubles();
  ArrayState state(true);
  run(bench, *e, state, 14);
}
BENCHMARK(BM_DoubleCodeConcrete);

// Evaluations per second of the same double code on a symbolic state (each instruction skipped).
void BM_DoubleCodeSkippedSymbolic(benchmark::State &bench) {
  Bench b;
  ExpressionRef e = b.doubles();
  ArrayState state(false);
  run(bench, *e, state, 14);
}
BENCHMARK(BM_DoubleCodeSkippedSymbolic);

// Dispatch cost alone: a chain of 65 integer instructions (push, plus, div by -1, mod) that
// include the guarded division, per instruction.
void BM_ArithmeticChain(benchmark::State &bench) {
  Bench b;
  Program &p = *b.program;
  const std::int32_t start = p.getAddress();
  p.emit(kPos, Program::push, 12345);
  for (int k = 0; k < 21; ++k) {
    p.emit(kPos, Program::push, k % 2 == 0 ? -1 : 7);
    p.emit(kPos, k % 3 == 0 ? Program::plus : (k % 3 == 1 ? Program::div : Program::mod));
    p.emit(kPos, Program::uminus);
  }
  ExpressionRef e = b.finish(start);
  ArrayState state(false);
  run(bench, *e, state, 65);
}
BENCHMARK(BM_ArithmeticChain);

// A loop of 1000 turns that counts a[0] down, per instruction: the cost of the jumps back, each
// of which takes a step of the run's budget.
void BM_CountingLoop(benchmark::State &bench) {
  Bench b;
  Program &p = *b.program;
  const std::int32_t start = p.getAddress();
  p.emit(kPos, Program::storeIPop, 0, 1000);
  const std::int32_t loop = p.getAddress();
  p.emit(kPos, Program::lid, 0);
  p.emit(kPos, Program::jmpz, loop + 12);
  p.emit(kPos, Program::push, 0);
  p.emit(kPos, Program::push, -1);
  p.emit(kPos, Program::increment);
  p.emit(kPos, Program::pop);
  p.emit(kPos, Program::jmp, loop);
  ExpressionRef e = b.finish(start);
  ArrayState state(false);
  run(bench, *e, state, 1 + 7 * 1000 + 2 + 1);
}
BENCHMARK(BM_CountingLoop);

} // namespace
