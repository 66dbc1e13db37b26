// Expected values near the ends of the double range: the mean of finite values is finite and
// keeps the bits it has at ordinary magnitudes, its interval too; an observed value that passes
// the double range is refused as a simulation of it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/exceptions.h"
#include "smc/plots.h"
#include "statistical_check.h"
#include "test_seed.h"

namespace {

using smc_test::StatisticalCheck;

/// P leaves A at a time drawn uniformly from [0, 1] and stops its clock x in B: the largest
/// value of `d * P.x` along a run of 2 time units is d times a uniform draw. `d` holds the
/// double text `d`.
std::string uniformModel(const std::string &d) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>double d = )" +
         d + R"(;</declaration>
  <template><name>P</name><declaration>clock x;</declaration>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 1</label></location>
    <location id="b"><name>B</name><label kind="invariant">x' == 0</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/></transition>
  </template>
  <system>system P;</system>
</nta>
)";
}

/// P leaves A (x <= 5) for B at x >= 2, and B holds it up to x = 10: `1e308 * P.x` passes the
/// double range in every run before the first move.
const char *const kOverflowModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>double d = 1e308;</declaration>
  <template><name>P</name><declaration>clock x;</declaration>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 5</label></location>
    <location id="b"><name>B</name><label kind="invariant">x &lt;= 10</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 2</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

struct Mean {
  double estimate;
  double halfWidth;
};

Mean expected(const std::string &d, const std::string &property, std::uint32_t seed) {
  const Options options = smc_test::statisticalOptions();
  StatisticalCheck c(uniformModel(d), options);
  base::ObjectRef<smc_test::CheckJob> job = c.check(property, seed);
  EXPECT_EQ(job->status, AbstractJob::SATISFIED) << d << ": " << c.feedback();
  return {job->estimate, meanHalfWidth(job->histogram, options.alpha)};
}

// The same runs observed at d = 1 and at d a power of two from 2^-900 to 2^1020 give the same
// mean and interval scaled by d, to the bit: at 2^1020 the plain sum of the values passes the
// largest double, at 2^-900 their squares fall below the smallest. At d = 1 the mean of the
// uniform draws is 1/2 and their standard deviation 1/sqrt(12).
TEST(ExpectedValue, MeansAndIntervalsKeepToTheDoubleRange) {
  constexpr int kRuns = 400;
  const std::string property = "E[<=2; " + std::to_string(kRuns) + "] (max: d * P.x)";
  const std::uint32_t seed = karvel::test::seed(9103);
  const Mean unit = expected("1.0", property, seed);
  // Five standard errors: a chance failure below one in a million.
  const double error = 1 / std::sqrt(12.0 * kRuns);
  EXPECT_NEAR(unit.estimate, 0.5, 5 * error) << "seed " << seed;
  // The half width is t(0.975; 399) = 1.966 standard errors; the sample deviation of 400 uniform
  // draws lies within 12% of the true one but for a chance below one in a million.
  EXPECT_NEAR(unit.halfWidth, 1.966 * error, 0.12 * 1.966 * error) << "seed " << seed;
  const struct {
    const char *d;
    int exponent;
  } scales[] = {{"1.1235582092889474e307", 1020}, {"1.1830521861667747e-271", -900}};
  for (const auto &scale : scales) {
    ASSERT_EQ(std::strtod(scale.d, nullptr), std::scalbn(1.0, scale.exponent)) << scale.d;
    const Mean scaled = expected(scale.d, property, seed);
    EXPECT_EQ(scaled.estimate, std::scalbn(unit.estimate, scale.exponent)) << scale.d;
    EXPECT_EQ(scaled.halfWidth, std::scalbn(unit.halfWidth, scale.exponent)) << scale.d;
  }
  // Not a power of two: the mean of d times the draws is d times their mean, up to rounding.
  const Mean large = expected("1e307", property, seed);
  EXPECT_NEAR(large.estimate, 1e307 * unit.estimate, 1e307 * 1e-14);
  EXPECT_NEAR(large.halfWidth, 1e307 * unit.halfWidth, 1e307 * 1e-14);
}

// Every run gives the same value: the mean is that value and its interval has no width, however
// close the value lies to the largest double.
TEST(ExpectedValue, EqualValuesNearTheLargestDoubleHaveThemAsTheirMean) {
  for (const char *property : {"E[<=2; 2] (max: d * 0.9)", "E[<=2; 25] (min: d * 0.9)",
                               "E[<=2; 10] (max: d * 1.7976931348623157)"}) {
    const Mean mean = expected("1e308", property, karvel::test::seed(9104));
    const double value = std::string(property).find("0.9") != std::string::npos
                             ? 1e308 * 0.9
                             : 1e308 * 1.7976931348623157;
    EXPECT_EQ(mean.estimate, value) << property;
    EXPECT_EQ(mean.halfWidth, 0) << property;
  }
}

// An observed value that passes the double range on the way (here once the clock passes 1.8) has
// no place in a mean, whether it would be the extreme of its run or not: every query answers it
// as a simulation of the expression does.
TEST(ExpectedValue, AnObservedValueThatOverflowsIsRefusedAsInSimulations) {
  const struct {
    const char *property;
    const char *message;
  } cases[] = {
      {"E[<=5; 10] (max: d * P.x)", "Overflow on observed variable: d * P.x"},
      {"E[<=5; 10] (min: d * P.x)", "Overflow on observed variable: d * P.x"},
      {"E[#<=3; 10] (max: d * P.x)", "Overflow on observed variable: d * P.x"},
      {"E[<=5; 10] (min: -d * P.x)", "Overflow on observed variable: -d * P.x"},
      {"simulate 2 [<=5] { d * P.x }", "Overflow on observed variable: d * P.x"},
  };
  for (const auto &c : cases) {
    StatisticalCheck check(kOverflowModel);
    base::ObjectRef<smc_test::CheckJob> job = check.job(c.property);
    check.checker().check(job.get());
    EXPECT_EQ(job->status, AbstractJob::ERROR) << c.property;
    ASSERT_FALSE(check.model().getErrors().empty()) << c.property;
    EXPECT_EQ(check.model().getErrors().back().message, c.message) << c.property;
  }
}

} // namespace
