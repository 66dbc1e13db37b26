/*
 * Times reads, writes and evaluation of integer variables and expressions against a state backed
 * only by a vector of integers. Each benchmark builds its state and objects before the loop, so
 * the timed part is the calls that reach the vector through getVariables.
 */
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/expression.h"
#include "model/variable.h"

namespace {

/// The smallest state: integer variables only.
class IntState : public PublicState {
public:
  // Slots start at 0, and n must cover every slot used, since getVariables hands out a bare
  // pointer without a size.
  explicit IntState(std::size_t n) : ints_(n, 0) {}
  std::int32_t *getVariables() override { return ints_.data(); }
  const std::int32_t *getVariables() const override { return ints_.data(); }
  double *getDoubles() override { return nullptr; }
  const double *getDoubles() const override { return nullptr; }
  // Shares storage with the ordinary variables, so a write through either pointer shows in the
  // other.
  std::int32_t *getMetaVariables() override { return ints_.data(); }
  // Clock constraints succeed without recording anything, so clock expressions have no meaning on
  // this state.
  bool constrain(const dbm::diffconstraint_t *, std::uint32_t) override { return true; }
  bool tightenDouble(std::uint32_t, std::uint32_t, double, bool) override { return true; }
  bool satisfies(std::uint32_t, std::uint32_t, std::int32_t) const override { return true; }
  void resetClock(std::uint32_t, std::int32_t) override {}
  void copyClock(std::uint32_t, std::uint32_t) override {}
  Location *getLocation(std::uint32_t) const override { return nullptr; }
  System *getSystem() const override { return nullptr; }
  void setClockValue(std::uint32_t, double) override {}
  void getClockValue(std::uint32_t, double &value) const override { value = 0.0; }

private:
  std::vector<std::int32_t> ints_;
};

// One range-checked write and one read of a bounded integer variable.
void BM_StateVariableSetGet(benchmark::State &bench) {
  IntState state(4);
  VariableRef x(new StateVariable(0, 0, 1000, "x", 2));
  std::int32_t v = 0;
  for (auto _ : bench) {
    x->setValue(&state, v);
    benchmark::DoNotOptimize(x->getValue(&state));
    // Steps 0, 7, ..., 511, then 518 & 511 = 6; v stays within 0..511, inside the variable's range
    // 0..1000.
    v = (v + 7) & 511;
  }
}
BENCHMARK(BM_StateVariableSetGet);

// Setting and reading one bit of a packed boolean array.
void BM_BitVariableSetGet(benchmark::State &bench) {
  // Two 32-bit slots give 64 bits, enough for index 37; one would end at 31.
  IntState state(2);
  VariableRef b(new StateBitVariable("b[37]", 37, 0, 1));
  std::int32_t v = 0;
  for (auto _ : bench) {
    b->setValue(&state, v);
    benchmark::DoNotOptimize(b->getValue(&state));
    // Alternates 0 and 1, so each write after the first changes the stored bit.
    v ^= 1;
  }
}
BENCHMARK(BM_BitVariableSetGet);

// Evaluating !(-1 * x), a negated bound as the runtime builds it, through virtual dispatch.
void BM_NegatedProductEvaluate(benchmark::State &bench) {
  IntState state(1);
  VariableRef x(new StateVariable(0, -100, 100, "x", 0));
  // Nothing writes x, so each pass computes -1 * 0 = 0 and negates that.
  ExpressionRef tree(new NotExpression(ExpressionRef(new Product(new Constant(-1), x))));
  for (auto _ : bench) {
    benchmark::DoNotOptimize(tree->evaluate(&state));
  }
}
BENCHMARK(BM_NegatedProductEvaluate);

} // namespace
