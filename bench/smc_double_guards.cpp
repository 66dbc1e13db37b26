// Time per step of a random run (delay step, then transition step) through clock guards over
// doubles against the same model with integer guards: N processes, each going round A (x <= 5)
// and B (x <= 4) by guards x >= 2 and x >= 1 that reset x. BM_GuardSteps/kind/N: kind 0 integer
// guards and invariants, 1 guards over doubles (x > d, e <= x), 2 invariants over doubles too.

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>

#include "../tests/smc/concrete_run.h"

namespace {

std::string cycle(int kind, int processes) {
  const bool doubleGuards = kind >= 1;
  const bool doubleInvariants = kind >= 2;
  using smc_test::Arc;
  using smc_test::Loc;
  const std::string p =
      smc_test::automaton("P",
                          {{"A", doubleInvariants ? "x <= a" : "x <= 5"},
                           {"B", doubleInvariants ? "b >= x" : "x <= 4"}},
                          {{"A", "B", doubleGuards ? "x > d" : "x >= 2", "", "x = 0"},
                           {"B", "A", doubleGuards ? "e <= x" : "x >= 1", "", "x = 0"}},
                          "clock x;");
  std::string system = "system ";
  std::string instances;
  for (int k = 0; k < processes; ++k) {
    instances += "P" + std::to_string(k) + " = P();\n";
    system += (k > 0 ? ", P" : "P") + std::to_string(k);
  }
  return smc_test::document(
      "double d = 2.0; double e = 1.0; const double a = 5.0; const double b = 4.0;", p,
      instances + system + ";");
}

void BM_GuardSteps(benchmark::State &st) {
  std::unique_ptr<smc_test::ConcreteRun> run;
  try {
    run = std::make_unique<smc_test::ConcreteRun>(
        cycle(static_cast<int>(st.range(0)), static_cast<int>(st.range(1))), 1);
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
    return;
  }
  for (auto _ : st) {
    if (!run->step() || run->abort || run->infinite) {
      st.SkipWithError("the run stopped");
      return;
    }
  }
  st.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuardSteps)->ArgsProduct({{0, 1, 2}, {1, 4, 16}});

} // namespace
