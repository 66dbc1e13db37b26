// The negation of chart conditions, checked against evaluation: for random conditions built from
// comparisons, flags and negations with && and ||, the disjunction of the disjuncts holds exactly
// where the condition does not, and no disjunct has an empty operand. Over clocks, where a guard
// tests no negation and no `!=`, the disjuncts hold none either.
#include "scenario_test_model.h"

#include <map>
#include <random>

#include "test_seed.h"

namespace {

using scenario_test::Model;
using scenario_test::Probe;
using VEXA::expression_t;

using Values = std::map<VEXA::symbol_t, std::int32_t>;

std::int32_t evaluate(const expression_t &e, const Values &values) {
  switch (e.getKind()) {
  case VEXA::CONSTANT:
    return e.getValue();
  case VEXA::IDENTIFIER:
    return values.at(e.getSymbol());
  case VEXA::NOT:
    return !evaluate(e[0], values);
  case VEXA::AND:
    return evaluate(e[0], values) && evaluate(e[1], values);
  case VEXA::OR:
    return evaluate(e[0], values) || evaluate(e[1], values);
  case VEXA::LT:
    return evaluate(e[0], values) < evaluate(e[1], values);
  case VEXA::LE:
    return evaluate(e[0], values) <= evaluate(e[1], values);
  case VEXA::EQ:
    return evaluate(e[0], values) == evaluate(e[1], values);
  case VEXA::NEQ:
    return evaluate(e[0], values) != evaluate(e[1], values);
  case VEXA::GE:
    return evaluate(e[0], values) >= evaluate(e[1], values);
  case VEXA::GT:
    return evaluate(e[0], values) > evaluate(e[1], values);
  default:
    throw std::runtime_error("unexpected kind in " + e.toString());
  }
}

bool hasEmptyOperand(const expression_t &e) {
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    if (e[i].empty() || hasEmptyOperand(e[i])) {
      return true;
    }
  }
  return false;
}

/// True when a guard can test `e` as written: no negation but of an integer condition, no `!=`
/// but between integers.
bool guardTestable(const expression_t &e) {
  const bool integral = e.getType().isIntegral();
  if ((e.getKind() == VEXA::NOT || e.getKind() == VEXA::NEQ) && !integral) {
    return false;
  }
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    if (!guardTestable(e[i])) {
      return false;
    }
  }
  return true;
}

class ConditionMaker {
public:
  /// With `overClocks` the comparisons, joins and negations are typed as clock conditions are,
  /// and negations stand over joins as well.
  ConditionMaker(std::mt19937 &random, std::vector<VEXA::symbol_t> ints, VEXA::symbol_t flag,
                 bool overClocks = false)
      : random_(random), ints_(std::move(ints)), flag_(std::move(flag)), overClocks_(overClocks) {}

  expression_t make(int depth) {
    const int choice = pick(0, depth > 0 ? (overClocks_ ? 6 : 5) : 2);
    if (choice == 6) {
      return expression_t::createUnary(VEXA::NOT, make(depth - 1), {}, typed());
    }
    if (choice >= 3) {
      const VEXA::kind_t kind = choice == 3 ? VEXA::AND : VEXA::OR;
      return expression_t::createBinary(kind, make(depth - 1), make(depth - 1), {}, typed());
    }
    if (choice == 2) {
      return pick(0, 1) == 0 ? expression_t::createIdentifier(flag_)
                             : expression_t::createUnary(VEXA::NOT, comparison(), {}, typed());
    }
    return comparison();
  }

private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  static VEXA::type_t boolean() { return VEXA::type_t::createPrimitive(VEXA::BOOL); }
  VEXA::type_t typed() const {
    return overClocks_ ? VEXA::type_t::createPrimitive(VEXA::CONSTRAINT) : boolean();
  }
  expression_t comparison() {
    static const VEXA::kind_t kinds[] = {VEXA::LT,  VEXA::LE, VEXA::EQ,
                                         VEXA::NEQ, VEXA::GE, VEXA::GT};
    const expression_t variable =
        expression_t::createIdentifier(ints_[pick(0, int(ints_.size()) - 1)]);
    const expression_t constant = expression_t::createConstant(pick(-1, 1));
    return expression_t::createBinary(kinds[pick(0, 5)], variable, constant, {}, typed());
  }

  std::mt19937 &random_;
  std::vector<VEXA::symbol_t> ints_;
  VEXA::symbol_t flag_;
  bool overClocks_;
};

/// Negates 300 random conditions (typed as clock conditions with `overClocks`) from the seed
/// and checks the disjuncts at 20 random values each.
void checkNegations(std::uint32_t defaultSeed, bool overClocks) {
  Model m{scenario_test::readFixture("scenario_chart.xml")};
  ASSERT_EQ(m.errors, "");
  Probe probe{m};
  std::vector<VEXA::symbol_t> ints;
  for (const char *name : {"x", "y", "z"}) {
    ints.push_back(m.global(name)->uid);
  }
  const VEXA::symbol_t flag = m.global("flag")->uid;

  const std::uint32_t seed = karvel::test::seed(defaultSeed);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (KARVEL_TEST_SEED replays)");
  std::mt19937 random(seed);
  ConditionMaker maker(random, ints, flag, overClocks);
  std::uniform_int_distribution<std::int32_t> value(-2, 2);
  for (int round = 0; round < 300; ++round) {
    const expression_t c = maker.make(3);
    probe.disjuncts.clear();
    probe.negateIntoDisjuncts(c, true);
    for (const expression_t &d : probe.disjuncts) {
      ASSERT_FALSE(hasEmptyOperand(d)) << c.toString();
      if (overClocks) {
        ASSERT_TRUE(guardTestable(d)) << d.toString() << " from " << c.toString();
      }
    }
    for (int sample = 0; sample < 20; ++sample) {
      Values values{{flag, value(random) & 1}};
      for (const VEXA::symbol_t &s : ints) {
        values[s] = value(random);
      }
      bool any = false;
      for (const expression_t &d : probe.disjuncts) {
        any = any || evaluate(d, values) != 0;
      }
      ASSERT_EQ(any, evaluate(c, values) == 0) << c.toString();
    }
  }
}

TEST(ScenarioNegationProperty, DisjunctsHoldExactlyWhereTheConditionFails) {
  checkNegations(3101, false);
}

// Conditions typed as clock conditions: negations over joins are pushed down to the comparisons,
// and a clock differs from a bound where it lies below or above it.
TEST(ScenarioNegationProperty, ClockConditionsNegatedIntoGuards) { checkNegations(3102, true); }

} // namespace
