// A statistical check runs concrete states only: the zone representation, the extrapolation and
// the trace options of the symbolic searches change nothing in its answer. Under one seed every
// setting gives the same runs, so the same status, numbers and text; a run that meets an error
// of the model ends the check with that error, and no second batch of runs hides it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statistical_check.h"

namespace {

using smc_test::StatisticalCheck;

// Every step, within x <= 1, either resets v or adds 1 to it (or, with `alwaysAdd`, only adds):
// six additions in a row leave int[0,5].
std::string resetOrAdd(bool alwaysAdd) {
  const std::string reset = alwaysAdd ? "" : R"(<transition><source ref="a"/><target ref="a"/>
    <label kind="assignment">v = 0, x = 0</label></transition>)";
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int[0,5] v = 0;</declaration>
<template><name>M</name><declaration>clock x;</declaration>
  <location id="a"><name>A</name><label kind="invariant">x &lt;= 1</label></location>
  <init ref="a"/>)" +
         reset + R"(
  <transition><source ref="a"/><target ref="a"/>
    <label kind="assignment">v = v + 1, x = 0</label></transition>
</template><system>system M;</system></nta>)";
}

const char *const kProperties[] = {
    "Pr[<=4] (<> M.x > 2)",
    "Pr[<=4] ([] v < 4)",
    "Pr[<=4] (<> v == 4) >= 0.2",
    "Pr[#<=8] (<> v == 3)",
    "Pr[<=4] (<> v == 3) >= Pr[<=4] (<> v == 4)",
    "E[<=4; 30] (max: v)",
    "simulate 6 [<=4] { v, M.x }",
    "Pr (<>[0,4] v == 4)",
};

struct Answer {
  AbstractJob::Status status;
  double estimate;
  double lowerBound;
  double upperBound;
  std::string feedback;
  std::string error;
  bool operator==(const Answer &) const = default;
};

Answer answer(const std::string &model, const Options &options, const char *property,
              std::uint32_t seed) {
  StatisticalCheck c(model, options);
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  const auto &errors = c.model().getErrors();
  return Answer{job->status,     job->estimate, job->lowerBound,
                job->upperBound, c.feedback(),  errors.empty() ? "" : errors.back().message};
}

std::vector<Options> everySetting() {
  std::vector<Options> settings;
  for (std::int32_t representation = 0; representation <= 3; ++representation) {
    for (std::int32_t trace = 0; trace <= 1; ++trace) {
      for (std::int32_t extrapolation : {0, 4}) {
        Options options = smc_test::statisticalOptions();
        options.smcParametric = false;
        options.representation = representation;
        options.traceKind = trace;
        options.extrapolation = extrapolation;
        settings.push_back(options);
      }
    }
  }
  return settings;
}

// The same runs under every setting: each answer equals the one of the plain setting. The seeds
// give runs that meet the error of the model and runs that do not; both kinds are required.
TEST(StatisticalOptions, AnswersDoNotDependOnTheSymbolicOptions) {
  const std::string model = resetOrAdd(false);
  const std::vector<Options> settings = everySetting();
  bool sawError = false;
  bool sawAnswer = false;
  for (const char *property : kProperties) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const Answer plain = answer(model, settings.front(), property, seed);
      sawError = sawError || plain.status == AbstractJob::ERROR;
      sawAnswer = sawAnswer || plain.status == AbstractJob::SATISFIED;
      EXPECT_NE(plain.status, AbstractJob::MAYBE_SATISFIED) << property;
      EXPECT_NE(plain.status, AbstractJob::MAYBE_NOT_SATISFIED) << property;
      if (plain.status == AbstractJob::ERROR) {
        EXPECT_EQ(plain.error, "Assignment of value '6' to variable 'v' is out of range")
            << property << " seed " << seed;
      }
      for (std::size_t k = 1; k < settings.size(); ++k) {
        const Options &o = settings[k];
        EXPECT_TRUE(answer(model, o, property, seed) == plain)
            << property << " seed " << seed << ": representation " << o.representation << ", trace "
            << o.traceKind << ", extrapolation " << o.extrapolation;
      }
    }
  }
  EXPECT_TRUE(sawError);
  EXPECT_TRUE(sawAnswer);
}

// Where every run meets the error (six steps take at most 6 time units; no goal is reached
// first), every kind of check answers with it under every setting.
TEST(StatisticalOptions, ARunThatMeetsAnErrorAnswersTheCheck) {
  const char *const properties[] = {
      "Pr[<=10] (<> M.x > 2)",
      "Pr[<=10] ([] v < 6)",
      "Pr[<=10] (<> M.x > 2) >= 0.2",
      "Pr[#<=8] (<> M.x > 2)",
      "Pr[<=10] (<> M.x > 2) >= Pr[<=10] (<> M.x > 3)",
      "E[<=10; 30] (max: v)",
      "simulate 6 [<=10] { v, M.x }",
      "Pr (<>[0,10] M.x > 2)",
  };
  const std::string model = resetOrAdd(true);
  for (const Options &options : everySetting()) {
    for (const char *property : properties) {
      const Answer a = answer(model, options, property, 3);
      EXPECT_EQ(a.status, AbstractJob::ERROR)
          << property << ": representation " << options.representation;
      EXPECT_EQ(a.error, "Assignment of value '6' to variable 'v' is out of range") << property;
    }
  }
}

} // namespace
