// Concrete transitions per second on one core: one step of a simulated run (the delay step's
// race of drawn delays, then the transition step with the broadcast receivers) on generated
// train-gate models with 2 to 16 trains arriving after exponential times. A run that ends
// (abort or infinite delay) starts again from the initial state outside the timing.

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>

#include "../tests/smc/train_gate.h"

namespace {

void BM_ConcreteStep(benchmark::State &st) {
  std::unique_ptr<smc_test::ConcreteRun> run;
  try {
    run = std::make_unique<smc_test::ConcreteRun>(
        smc_test::trainGate(static_cast<int>(st.range(0))), 1);
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
    return;
  }
  const ConcreteState initial(*run->state);
  for (auto _ : st) {
    if (!run->step() || run->infinite) {
      st.PauseTiming();
      run->state = std::make_unique<ConcreteState>(initial);
      run->delay->resetRun();
      run->abort = false;
      run->infinite = false;
      st.ResumeTiming();
    }
  }
  st.counters["transitions/s"] =
      benchmark::Counter(static_cast<double>(run->steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConcreteStep)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

} // namespace
