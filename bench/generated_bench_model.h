#pragma once
// The models the exploration benchmarks compile, among them the Fischer and CSMA/CD models that
// bench/exploration_models.sh writes; a benchmark skips itself with the reason when that fails.

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "../tests/exploration/generated_models.h"
#include "../tests/exploration/model_loader.h"

namespace bench {

/// The model `load()` returns, in `model`; false, with the benchmark skipped for the reason, when
/// it throws or the compiler does not build the whole model.
template <typename Load>
bool loadModel(benchmark::State &st, exploration_test::LoadedModel &model, Load load) {
  try {
    model = load();
  } catch (const std::exception &e) {
    st.SkipWithError(e.what());
    return false;
  }
  if (!model.complete()) {
    st.SkipWithError("the compiler does not build whole models");
    return false;
  }
  return true;
}

/// The model for `arguments` ("fischer 8"), compiled into `model`; false, with the benchmark
/// skipped for the reason, when the generator does not run or the compiler does not build it.
inline bool loadGenerated(benchmark::State &st, const std::string &arguments,
                          exploration_test::LoadedModel &model) {
  const std::string text = exploration_test::generatedModel(arguments);
  if (text.empty()) {
    st.SkipWithError("the model generator did not run");
    return false;
  }
  return loadModel(st, model, [&] { return exploration_test::compileModelText(text, arguments); });
}

/// The model of a row whose first argument chooses Fischer's protocol (0) or CSMA/CD (1) and
/// whose second is the number of processes or stations, as loadGenerated loads it.
inline bool loadFischerOrCsmaCd(benchmark::State &st, exploration_test::LoadedModel &model) {
  return loadGenerated(
      st, std::string(st.range(0) == 0 ? "fischer " : "csmacd ") + std::to_string(st.range(1)),
      model);
}

} // namespace bench
