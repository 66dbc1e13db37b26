#pragma once
// The Fischer and CSMA/CD models that bench/exploration_models.sh writes, compiled for the
// exploration benchmarks, which skip themselves with the reason when that fails.

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "../tests/exploration/generated_models.h"
#include "../tests/exploration/model_loader.h"

namespace bench {

/// The model for `arguments` ("fischer 8"), compiled into `model`; false, with the benchmark
/// skipped for the reason, when the generator does not run or the compiler does not build it.
inline bool loadGenerated(benchmark::State &st, const std::string &arguments,
                          exploration_test::LoadedModel &model) {
  const std::string text = exploration_test::generatedModel(arguments);
  if (text.empty()) {
    st.SkipWithError("the model generator did not run");
    return false;
  }
  try {
    model = exploration_test::compileModelText(text, arguments);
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

} // namespace bench
