#pragma once
// A model checker over a model text that compiles one statistical property into a job, and a
// driver that runs a statistical checker on it the way the set-ups do: verdict sink, settings,
// prepare, one put of the initial concrete state, finish.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/random_generator.h"
#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property_builder.h"
#include "compiler/compiler.h"
#include "exploration/property_keys.h"
#include "model/concrete_state.h"
#include "model/expression.h"
#include "model/system.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace smc_test {

class KitJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override { ++ticks; }
  void error(const char *text) override { ADD_FAILURE() << text; }
  std::int32_t ticks = 0;
};

/// Keeps the checker's verdict.
struct VerdictSink : pipeline::Sink<bool> {
  bool result = false;
  std::int32_t count = 0;
  bool put(bool *verdict) override {
    result = *verdict;
    ++count;
    return result;
  }
};

/// One model and one compiled statistical property.
struct StatisticalKit {
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  Options options;
  base::ObjectRef<ModelChecker> checker;
  base::ObjectRef<KitJob> job;
  std::string feedback;
  VerdictSink verdict;

  StatisticalKit(const std::string &model, const std::string &property) {
    installCheckerStages();
    EXPECT_EQ(VEXA::parseXMLBuffer(model.c_str(), parsed.get(), true), 0);
    for (const auto &e : parsed->getErrors()) {
      ADD_FAILURE() << e.toString();
    }
    options.storeStatisticalDefaults();
    options.progress = false;
    checker = base::ObjectRef<ModelChecker>(new ModelChecker(parsed.get(), options));
    checker->initialise();
    base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(property.c_str());
    for (const auto &e : parsed->getErrors()) {
      ADD_FAILURE() << property << ": " << e.toString();
    }
    if (builder->getProperties().size() != 1) {
      throw std::runtime_error("not one property: " + property);
    }
    job = base::ObjectRef<KitJob>(new KitJob(builder->getProperties().front()));
    checker->compileProperty(job.get());
  }
  ~StatisticalKit() {
    if (job) {
      job->releaseCompiled();
    }
  }

  System &system() { return *checker->getSystem(); }

  /// Sends `keys` (pairs of key and value) after the keys every statistical set-up sends, then
  /// prepares the stage, puts the initial concrete state, finishes. Returns the verdict.
  template <typename Stage>
  bool run(Stage &stage, const std::vector<std::pair<const char *, const void *>> &keys,
           ConcreteState *initial = nullptr) {
    const bool silent = true;
    stage.connect(&verdict);
    stage.setProperty(verifier::SYSTEM, &system());
    stage.setProperty(verifier::SILENT, &silent);
    stage.setProperty(verifier::JOB, job.get());
    for (const auto &[key, value] : keys) {
      stage.setProperty(key, value);
    }
    stage.setProperty(verifier::FEEDBACK, &feedback);
    stage.prepare();
    std::unique_ptr<ConcreteState> start;
    if (initial == nullptr) {
      start = system().getInitialConcreteState();
      initial = start.get();
    }
    struct Finish {
      Stage &stage;
      ~Finish() { stage.finish(); }
    } finish{stage};
    return stage.put(initial);
  }
};

} // namespace smc_test
