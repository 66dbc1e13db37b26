#pragma once
// The model checker creates the statistical checkers without linking the library that builds
// them: that library installs its factories here at start-up.

#include <memory>

#include "exploration/filter_configuration.h"
#include "exploration/pipeline.h"

class ConcreteState;

/// One statistical checker: a stage that takes the initial concrete state in one `put`, runs
/// all its simulations there and emits one verdict to its connected sink.
using StatisticalChecker = pipeline::Filter<ConcreteState, bool>;

/// The factories of the statistical checkers, each given the stage registry and a name (which
/// it does not use). Null until installed.
struct StatisticalCheckerFactories {
  using Factory = std::unique_ptr<StatisticalChecker> (*)(FilterConfiguration &configuration,
                                                          const char *name);
  Factory proba = nullptr;      ///< probability estimation and hypothesis tests (types 7-10)
  Factory expected = nullptr;   ///< expected maximum or minimum (type 12)
  Factory comparison = nullptr; ///< comparison of two probabilities (type 11)
  Factory simulator = nullptr;  ///< simulation runs (types 13, 14)
  Factory mitl = nullptr;       ///< MITL formulas (type 15)
};

/// Installs the non-null entries of `factories`, keeping the others, so that checkers built in
/// different places can be installed one after another.
void installStatisticalCheckerFactories(const StatisticalCheckerFactories &factories);
/// The installed factories.
const StatisticalCheckerFactories &statisticalCheckerFactories();

/// The sink of a statistical set-up: keeps the checker's verdict.
class SimpleStop : public pipeline::Sink<bool> {
public:
  /// `result` := the verdict; returns it.
  bool put(bool *verdict) override {
    result = *verdict;
    return result;
  }
  bool result = false;
};
