#pragma once
// Statistical properties checked end to end through the model checker: a model text is parsed,
// the property built and compiled, and the check run with a fixed seed for the random
// generators of the concrete steps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/random_generator.h"
#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property_builder.h"
#include "smc/checker_frame.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace smc_test {

/// Hoeffding's bound: the mean of `runs` independent outcomes in [0, 1] lies farther than this
/// from its expectation with a chance of at most `chance`, the tolerance of a seeded estimate.
inline double hoeffding(double runs, double chance) {
  return std::sqrt(std::log(2.0 / chance) / (2.0 * runs));
}

inline std::string readExample(const std::string &name) {
  std::ifstream in(std::string(KARVEL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CheckJob : public AbstractJob {
public:
  explicit CheckJob(const property_t &property) : AbstractJob(property) {}
  void reset() override {}
  void tick() override { ++ticks; }
  void error(const char *text) override { errors.push_back(text); }
  std::int64_t ticks = 0;
  std::vector<std::string> errors;
};

/// The worked-figure parameters of the statistical options.
inline Options statisticalOptions() {
  Options options;
  options.storeStatisticalDefaults();
  return options;
}

/// One loaded model and its model checker; properties are checked one after another.
class StatisticalCheck {
public:
  explicit StatisticalCheck(const std::string &text, const Options &options = statisticalOptions())
      : model_(std::make_unique<VEXA::TimedAutomataSystem>()) {
    installCheckerStages();
    installStatisticalCheckers();
    EXPECT_EQ(VEXA::parseXMLBuffer(text.c_str(), model_.get(), true), 0);
    for (const auto &e : model_->getErrors()) {
      ADD_FAILURE() << e.toString();
    }
    checker_ = base::ObjectRef<ModelChecker>(new ModelChecker(model_.get(), options));
    checker_->initialise();
    for (const auto &e : model_->getErrors()) {
      ADD_FAILURE() << e.toString();
    }
  }

  /// A job for `property`, parsed and built (not checked).
  base::ObjectRef<CheckJob> job(const std::string &property) {
    base::ObjectRef<PropertyBuilder> builder = checker_->createPropertyBuilder();
    builder->parse(property.c_str());
    EXPECT_EQ(builder->getProperties().size(), 1u) << property;
    for (const auto &e : model_->getErrors()) {
      ADD_FAILURE() << property << ": " << e.toString();
    }
    return base::ObjectRef<CheckJob>(new CheckJob(builder->getProperties().front()));
  }

  /// Checks `property` with the generators seeded from `seed`; the job after the check.
  base::ObjectRef<CheckJob> check(const std::string &property, std::uint32_t seed) {
    base::ObjectRef<CheckJob> j = job(property);
    base::RandomGenerator::setSeedBase(seed);
    checker_->check(j.get());
    return j;
  }

  ModelChecker &checker() { return *checker_; }
  System &system() { return *checker_->getSystem(); }
  const VEXA::TimedAutomataSystem &model() const { return *model_; }
  std::string feedback() const { return checker_->getFeedback(); }

private:
  std::unique_ptr<VEXA::TimedAutomataSystem> model_;
  base::ObjectRef<ModelChecker> checker_;
};

} // namespace smc_test
