// Instances of a dynamic template on a concrete state: a first spawn, which compiles the
// instance and grows the state, against a spawn that takes an ended instance's process; and the
// code of a sum over 10 to 1,000 live instances reading a member of each. Reports the time per
// spawn and per summed instance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/expression.h"
#include "model/transition.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"

namespace {

const char *kModel = R"(
dynamic T(int a);
int n;
process T(int a) {
  int x = 5;
  int y[4];
  clock c;
  state A, B;
  init A;
  trans A -> B { assign x = x + a, n = n + a; },
        B -> A { assign exit(); };
}
process P() { state L; init L; }
system P;
)";

class QueryBuilder : public VEXA::SystemBuilder {
public:
  using VEXA::SystemBuilder::SystemBuilder;
  void property() override { queries.push_back(fragments.take()); }
  std::vector<VEXA::expression_t> queries;
};

/// The model compiled, with a fresh initial concrete state to spawn into.
struct Fixture {
  VEXA::TimedAutomataSystem model;
  QueryBuilder builder{&model};
  CompilerRef compiler;
  SystemRef system;
  std::unique_ptr<ConcreteState> state;

  Fixture() {
    clearChannels();
    Transition::clearTable();
    if (VEXA::parseTextModelBuffer(kModel, &builder, true) != 0 || model.hasErrors()) {
      throw std::runtime_error("the model does not build");
    }
    VEXA::TypeChecker checker(&model);
    model.accept(checker);
    compiler = CompilerRef(new Compiler(&model));
    system = compiler->compile();
    state = system->getInitialConcreteState();
  }
  ~Fixture() {
    state.reset();
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }
  Fixture(const Fixture &) = delete;
  Fixture &operator=(const Fixture &) = delete;

  /// The integer code of `text`, compiled as a query expression is.
  ExpressionRef code(const std::string &text) {
    VEXA::parsePropertyBuffer(("E<> " + text).c_str(), &builder);
    VEXA::expression_t e = builder.queries.back()[0];
    VEXA::TypeChecker checker(&model);
    checker.checkProperty(builder.queries.back());
    return compiler->compileUpdate(e);
  }
  void spawn(std::int32_t argument) { compiler->spawnProcess(0, {&argument, 1}, *state); }
  /// Ends the live instances, processes first to first + count - 1.
  void exitAll(std::int32_t first, std::int32_t count) {
    for (std::int32_t p = first; p < first + count; ++p) {
      compiler->exitProcess(p, *state);
    }
  }
};

constexpr std::int32_t kBatch = 100;

void perSpawn(benchmark::State &state) {
  state.counters["per_spawn"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Each spawn of a batch finds every compiled process live, so it compiles a new one.
void BM_FirstSpawn(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fixture>();
    state.ResumeTiming();
    for (std::int32_t i = 0; i < kBatch; ++i) {
      f->spawn(i);
    }
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  perSpawn(state);
}
BENCHMARK(BM_FirstSpawn)->Unit(benchmark::kMicrosecond);

/// Each spawn of a batch takes the process of an instance of the previous batch, which ended.
void BM_ReusedSpawn(benchmark::State &state) {
  Fixture f;
  const std::int32_t first = f.system->getProcessCount();
  for (std::int32_t i = 0; i < kBatch; ++i) {
    f.spawn(i);
  }
  f.exitAll(first, kBatch);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < kBatch; ++i) {
      f.spawn(i);
    }
    state.PauseTiming();
    f.exitAll(first, kBatch);
    state.ResumeTiming();
  }
  if (f.system->getDynamicTemplates().size() != static_cast<std::size_t>(kBatch)) {
    state.SkipWithError("a spawn compiled instead of reusing");
  }
  perSpawn(state);
}
BENCHMARK(BM_ReusedSpawn)->Unit(benchmark::kMicrosecond);

/// sum (p : T) (p.x) over range(0) live instances.
void BM_DynamicSum(benchmark::State &state) {
  Fixture f;
  ExpressionRef sum = f.code("sum (p : T) (p.x)");
  const auto live = static_cast<std::int32_t>(state.range(0));
  for (std::int32_t i = 0; i < live; ++i) {
    f.spawn(i);
  }
  std::int32_t value = 0;
  for (auto _ : state) {
    value = sum->evaluate(f.state.get());
    benchmark::DoNotOptimize(value);
  }
  if (value != 5 * live) {
    state.SkipWithError("wrong sum");
  }
  state.counters["per_instance"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(live),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DynamicSum)->Arg(10)->Arg(100)->Arg(1000);

} // namespace
