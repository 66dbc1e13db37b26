/*
 * Compares the probabilities of two path formulas by simulating them in pairs, one run of each per
 * round, without estimating either. put derives the test limits, takes each side's bound, clock
 * and formula from the job and calls runOnce for both sides. The two calls share one delay step
 * and one query, so runOnce has to set them up again each time. Each pair of outcomes then updates
 * a row of Points, one or many, and rounds go on until each Point has a final status or the check
 * is stopped or aborted.
 */
#include "smc/proba_compare_checker.h"

#include <cmath>
#include <vector>

#include "checker/user_fault.h"
#include "exploration/property_keys.h"
#include "model/exceptions.h"
#include "vexa/kind.h"

namespace {

double copied(const void *value, double fallback) {
  return value != nullptr ? *static_cast<const double *>(value) : fallback;
}

/// The two sequential tests at one point of the curve.
struct Point {
  std::int32_t discordant = 0;
  std::int32_t firstOnly = 0;
  std::int32_t concordant = 0;
  double lowerLine = 0;
  double upperLine = 0;
  // Log-likelihood sum of the test for a difference of either sign: a concordant pair pulls it
  // down, a discordant one pushes it up.
  double indifference = 0;
  /// 0 undecided; 1 the probabilities differ; 2 indistinguishable; 3 the first is greater;
  /// 4 the first is smaller.
  std::int32_t status = 0;
};

} // namespace

ProbaCompareChecker::ProbaCompareChecker()
    : StatisticalFrame(std::make_unique<ConcreteQuery>(), false) {
  query_ = static_cast<ConcreteQuery *>(terminal_);
  query_->decided = &decided_;
  query_->satisfied = &satisfied_;
}

void ProbaCompareChecker::setProperty(const char *key, const void *value) {
  if (test_.take(key, value)) {
    // The test's own parameters; the members get every key below as well.
  } else if (key == verifier::RATIO_U0) {
    u0_ = copied(value, u0_);
  } else if (key == verifier::RATIO_U1) {
    u1_ = copied(value, u1_);
  } else if (key == verifier::CMPPARAM) {
    curve_ = value != nullptr && *static_cast<const bool *>(value);
  }
  StatisticalFrame::setProperty(key, value);
}

bool ProbaCompareChecker::runOnce(const ConcreteState &initial,
                                  const DynamicInstancesRef &instances, std::int32_t kind,
                                  std::int32_t bound, const ExpressionRef &clock,
                                  const ExpressionRef &formula, bool box, bool &outcome,
                                  double &endValue) {
  delay_->setBoundClock(clock);
  // Each side has its own bound: a goal that curves with time is looked at in a delay without
  // end up to this side's bound, not the other's.
  delay_->timeBound = kind != 0 ? bound : 0;
  query_->setProperty(verifier::EXPRESSION, formula.get());
  delay_->setProperty(verifier::EXPRESSION, formula.get());
  startRun();
  std::unique_ptr<ConcreteState> run = newRunState(initial, instances);
  query_->put(run.get());
  const bool inTime = kind != 0;
  if (stepLoop(*run, inTime, bound, clock.get(), true) == RunEnd::Aborted) {
    return false;
  }
  endValue = boundClockValue(clock.get(), *run);
  bool o = satisfied_ && !infiniteDelay_;
  if (inTime && o) {
    o = bound + kBoundSlack >= endValue;
  }
  // For a box side reaching the goal is the failure, so o true gives outcome false.
  outcome = o != box;
  return true;
}

bool ProbaCompareChecker::put(ConcreteState *initial) {
  const double p0 = 1 - test_.deltaPlus;
  if (p0 <= 0 || p0 >= 1) {
    throw UserFault("Invalid theta+delta = %g", p0);
  }
  const double p1 = p0 - test_.deltaMinus;
  if (p1 <= 0 || p1 >= 1) {
    throw UserFault("Invalid theta-delta = %g", p1);
  }
  if (u0_ <= 0) {
    throw UserFault(std::string("u0 must be > 0"));
  }
  if (u1_ <= 0) {
    throw UserFault(std::string("u1 must be > 0"));
  }
  if (u0_ >= u1_) {
    throw UserFault(std::string("u0 and u1 must respect u0 < u1"));
  }
  // With p1 < p0, lnC is negative and lnD positive. For both deltas 0.05, p0 is 0.95 and p1 0.90:
  // a concordant pair adds -0.054 and a discordant one 0.693, so one disagreement outweighs about
  // twelve agreements.
  const double lnC = std::log(p1 / p0);
  const double lnD = std::log((1 - p1) / (1 - p0));
  const double lowerLimit = test_.lowerLimit();
  const double upperLimit = test_.upperLimit();
  const double spread = std::log(u1_) - std::log(u0_);
  // How far both lines rise per discordant pair. For u0 0.5 and u1 2 it is ln(3/1.5) / ln(4) =
  // 0.5, so firstOnly is held against half the discordant pairs plus an offset. The check u0 < u1
  // above keeps spread positive.
  const double slope = std::log((1 + u1_) / (1 + u0_)) / spread;
  const double a0 = lowerLimit / spread;
  const double b0 = upperLimit / spread;

  AbstractJob &job = *job_;
  const std::int32_t firstKind = job.boundKind;
  const std::int32_t secondKind = job.secondBoundKind;
  const std::int32_t firstBound = job.boundValue;
  const std::int32_t secondBound = job.secondBoundValue;
  const bool firstBox = job.firstPathOperator == VEXA::BOX;
  const bool secondBox = job.secondPathOperator == VEXA::BOX;
  const ExpressionRef firstFormula = job.getExpression(0);
  const ExpressionRef secondFormula = job.getExpression(1);
  // The bound clocks come last: the second's, and before it the first's.
  const std::uint32_t count = job.getExpressionCount();
  ExpressionRef secondClock;
  ExpressionRef firstClock;
  // Clocks are taken from the back, and only for kind 2. With four expressions and both sides of
  // kind 2, the second clock is at index 3 and the first at 2; exchanging the two blocks would
  // swap the clocks.
  std::uint32_t clockAt = count;
  if (secondKind == 2) {
    secondClock = job.getExpression(--clockAt);
  }
  if (firstKind == 2) {
    firstClock = job.getExpression(--clockAt);
  }

  std::int32_t points = 1;
  double step = 0.0;
  // One axis serves both sides, so a curve needs equal bounds, and both sides in steps or neither.
  // A bucket width wins over a bucket count, and 200 points are the default. A bound of 10 with
  // width 3 gives floor(3.33) + 1 = 4 points, at 3, 6, 9 and 12.
  if (curve_ && firstBound == secondBound && ((firstKind == 0) == (secondKind == 0))) {
    if (bucketWidth_ > 0) {
      points = static_cast<std::int32_t>(std::floor(firstBound / bucketWidth_)) + 1;
      step = bucketWidth_;
    } else if (bucketCount_ > 0) {
      points = bucketCount_;
      step = static_cast<double>(firstBound) / bucketCount_;
    } else {
      bucketCount_ = 200;
      points = 200;
      step = firstBound / 200.0;
    }
  }
  std::vector<Point> row(static_cast<std::size_t>(points));
  for (Point &point : row) {
    point.lowerLine = a0;
    point.upperLine = b0;
  }

  DynamicInstancesRef instances = buildDynamicInstances(*system_);
  std::int32_t runs = 0;
  bool verdict = false;
  while (!stop_) {
    bool o1 = false;
    bool o2 = false;
    double t1 = 0.0;
    double t2 = 0.0;
    if (!runOnce(*initial, instances, firstKind, firstBound, firstClock, firstFormula, firstBox, o1,
                 t1) ||
        !runOnce(*initial, instances, secondKind, secondBound, secondClock, secondFormula,
                 secondBox, o2, t2)) {
      return emit(false);
    }
    runs += 2;

    bool allDecided = true;
    for (std::int32_t k = 0; k < points; ++k) {
      Point &point = row[static_cast<std::size_t>(k)];
      bool a = o1;
      bool b = o2;
      if (points > 1) {
        // The same pair of runs is reused for the whole row. On a side that is not a box, a goal
        // reached at 4 counts at x = 6 but not at x = 3.
        const double x = (k + 1) * step;
        a = o1 && (firstBox ? t1 >= x : x >= t1);
        b = o2 && (secondBox ? t2 >= x : x >= t2);
      }
      // A decided point is frozen while later pairs still run for the others. Status 1 is not
      // final: a difference is established but not its direction, so such a point goes on to the
      // lines below.
      if (point.status >= 2) {
        continue;
      }
      const bool concordant = a == b;
      point.discordant += concordant ? 0 : 1;
      point.concordant += concordant ? 1 : 0;
      if (point.status == 0) {
        point.indifference += concordant ? lnC : lnD;
        if (lowerLimit >= point.indifference) {
          point.status = 2;
          continue;
        }
        if (point.indifference >= upperLimit) {
          point.status = 1;
        }
      }
      // Agreeing pairs say nothing about direction, so only discordant ones move the lines. This
      // also runs at status 0, so a point can go straight to 3 or 4.
      if (!concordant) {
        point.firstOnly += a && !b ? 1 : 0;
        point.lowerLine += slope;
        point.upperLine += slope;
        if (point.lowerLine >= point.firstOnly) {
          point.status = 4;
        } else if (point.firstOnly >= point.upperLine) {
          point.status = 3;
        }
      }
      allDecided = allDecided && point.status >= 2;
    }
    if (allDecided) {
      if (points > 1) {
        // The curve is made whole before the job shows it: the writer draws `count` values.
        auto values = std::make_unique<double[]>(static_cast<std::size_t>(points));
        for (std::int32_t k = 0; k < points; ++k) {
          const std::int32_t status = row[static_cast<std::size_t>(k)].status;
          if (status < 2) {
            throw Bug("Incomplete stats");
          }
          values[static_cast<std::size_t>(k)] = status == 3 ? 1.0 : (status == 4 ? 0.0 : 0.5);
        }
        ComparisonCurve &curve = job.comparison;
        curve.title = firstKind != 0 ? "time" : "steps";
        curve.start = 0;
        curve.end = points * step;
        curve.step = step;
        curve.values = std::move(values);
        curve.count = static_cast<std::uint32_t>(points);
      }
      // The last point, the one with the largest x, decides the query: true when the first
      // probability is greater or cannot be told from the second.
      const std::int32_t last = row.back().status;
      verdict = last == 2 || last == 3;
      break;
    }
  }
  writeRunsText(runs);
  return emit(verdict);
}

std::unique_ptr<pipeline::Filter<ConcreteState, bool>>
createProbaCompareChecker(FilterConfiguration &, const char *) {
  return std::make_unique<ProbaCompareChecker>();
}
