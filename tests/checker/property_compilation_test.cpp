// The compilation of a property into the job's ordered expression list: the entries each property
// type appends and their order, the run bounds and run counts with their refusals, the sup and inf
// bound array, the observed series of a simulation, and the refusal of clock comparisons that a
// zone cannot hold and of comparisons of doubles, which symbolic states do not hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checker/user_fault.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/value_clock_expr.h"
#include "dbm/bound.h"
#include "model/concrete_state.h"
#include "model/constraint_expression.h"
#include "model/system.h"
#include "symbolic_kit.h"

namespace {

using symbolic_test::Kit;
using symbolic_test::KitJob;

// One process: L0 (x <= 3) to L1 once x >= 2, counting in n.
const std::string kModel =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; int[0,10] n; "
    "const int C = 4; const int Z = 0;</declaration><template><name>P</name><location id=\"a\">"
    "<name>L0</name><label kind=\"invariant\">x &lt;= 3</label></location><location id=\"b\">"
    "<name>L1</name></location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
    "<label kind=\"guard\">x &gt;= 2</label><label kind=\"assignment\">n = n + 1</label>"
    "</transition></template><system>system P;</system></nta>";

/// The same with a double variable, for the clock comparisons a zone cannot hold.
const std::string kDoubleModel = [] {
  std::string text = kModel;
  text.insert(text.find("</declaration>"), " double d = 2.5;");
  return text;
}();

/// The value of entry i of the job's list on the model's initial state (a copy).
std::int32_t valueAtStart(Kit &kit, KitJob &job, std::uint32_t i) {
  SymbolicState *state = kit.checker().getSystem()->getInitialState(nullptr);
  const std::int32_t value = job.getExpression(i)->evaluate(state);
  state->recycle();
  return value;
}

std::string source(KitJob &job, std::uint32_t i) { return job.getSourceExpression(i).toString(); }

/// The text of the refusal of `property`; empty when it compiles.
std::string refusalOf(Kit &kit, const char *property) {
  try {
    kit.checker().compileProperty(&kit.job(property));
  } catch (const UserFault &e) {
    return e.what();
  }
  return std::string();
}

TEST(PropertyCompilation, EntriesBoundsAndCountsByPropertyType) {
  struct Case {
    const char *property;
    std::uint32_t entries;
    std::function<void(Kit &, KitJob &)> expect;
  };
  const Case cases[] = {
      // Safety: one entry, the negated predicate (false at the start, where n is 0).
      {"A[] n < 5", 1,
       [](Kit &kit, KitJob &job) {
         EXPECT_EQ(source(job, 0), "n < 5");
         EXPECT_EQ(valueAtStart(kit, job, 0), 0);
       }},
      {"E<> n == 0", 1, [](Kit &kit, KitJob &job) { EXPECT_EQ(valueAtStart(kit, job, 0), 1); }},
      {"A<> n == 0", 1, [](Kit &kit, KitJob &job) { EXPECT_EQ(valueAtStart(kit, job, 0), 0); }},
      // Leads-to: p, then not q.
      {"n == 0 --> n == 1", 2,
       [](Kit &kit, KitJob &job) {
         EXPECT_EQ(source(job, 0), "n == 0");
         EXPECT_EQ(source(job, 1), "n == 1");
         EXPECT_EQ(valueAtStart(kit, job, 0), 1);
         EXPECT_EQ(valueAtStart(kit, job, 1), 1);
       }},
      // The deadlock predicate: "not deadlock" negated is the deadlock predicate itself.
      {"A[] not deadlock", 1,
       [](Kit &, KitJob &job) {
         EXPECT_NE(dynamic_cast<DeadlockExpr *>(job.getExpression(0).get()), nullptr);
       }},
      // An estimate without a stop condition still appends "not true".
      {"Pr[<=10](<> n == 1)", 2,
       [](Kit &kit, KitJob &job) {
         EXPECT_EQ(valueAtStart(kit, job, 0), 0);
         EXPECT_EQ(valueAtStart(kit, job, 1), 0);
         EXPECT_EQ(job.boundKind, 1);
         EXPECT_EQ(job.boundValue, 10);
         EXPECT_EQ(job.estimate, -1.0);
       }},
      {"Pr[<=10]([] n == 0)", 2,
       [](Kit &kit, KitJob &job) { EXPECT_EQ(valueAtStart(kit, job, 0), 0); }},
      // A clock bound goes last; the bound value is evaluated as a constant.
      {"Pr[x<=C](<> n == 1)", 3,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.getLastSourceExpression().toString(), "x");
         EXPECT_EQ(job.boundKind, 2);
         EXPECT_EQ(job.boundValue, 4);
       }},
      // A step bound of 0 is a run of no steps.
      {"Pr[#<=0](<> n == 1)", 2,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.boundKind, 0);
         EXPECT_EQ(job.boundValue, 0);
       }},
      {"Pr[<=10](<> n == 1) >= 0.25", 1,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.estimate, 0.25);
         EXPECT_EQ(job.boundValue, 10);
       }},
      // Both bounds of a comparison are constants, however written; the box side is negated.
      {"Pr[<=C]([] n == 0) >= Pr[x<=C](<> n == 1)", 3,
       [](Kit &kit, KitJob &job) {
         EXPECT_EQ(valueAtStart(kit, job, 0), 0);
         EXPECT_EQ(valueAtStart(kit, job, 1), 0);
         EXPECT_EQ(job.firstPathOperator, 75);
         EXPECT_NE(job.secondPathOperator, 75);
         EXPECT_EQ(job.boundKind, 1);
         EXPECT_EQ(job.boundValue, 4);
         EXPECT_EQ(job.secondBoundKind, 2);
         EXPECT_EQ(job.secondBoundValue, 4);
         EXPECT_EQ(job.getLastSourceExpression().toString(), "x");
       }},
      {"Pr[<=3](<> n == 1) >= Pr[#<=Z](<> n == 2)", 2,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.secondBoundKind, 0);
         EXPECT_EQ(job.secondBoundValue, 0);
       }},
      // Expected value: runs and the maximum flag as constants; a clock stays an integer form.
      {"E[<=10; C](max: x)", 1,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.runCount, 4);
         EXPECT_TRUE(job.valueIsClock);
         EXPECT_EQ(job.takeMaximum, 1);
       }},
      {"E[<=10; 2](min: n)", 1,
       [](Kit &, KitJob &job) {
         EXPECT_FALSE(job.valueIsClock);
         EXPECT_EQ(job.takeMaximum, 0);
       }},
      // Simulations append only a clock bound; the observed expressions become series.
      {"simulate 3 [<=10] {n, x}", 0,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.simulation.requestedRuns, 3);
         ASSERT_EQ(job.simulation.series.size(), 2u);
         EXPECT_EQ(job.simulation.series[0].name, "n");
         EXPECT_FALSE(job.simulation.series[0].isClock);
         EXPECT_TRUE(job.simulation.series[1].isClock);
         EXPECT_FALSE(job.simulation.filtered);
       }},
      {"simulate 2 [x<=10] {n} : 1 : n == 1", 1,
       [](Kit &, KitJob &job) {
         EXPECT_EQ(job.boundKind, 2);
         EXPECT_TRUE(job.simulation.filtered);
         EXPECT_TRUE(job.simulation.filter);
         EXPECT_EQ(job.simulation.acceptingRunsWanted, 1);
         EXPECT_EQ(job.simulation.series.size(), 1u);
       }},
      // Scenario references compile to nothing before the composition.
  };
  Kit kit(kModel);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    KitJob &job = kit.job(c.property);
    kit.checker().compileProperty(&job);
    ASSERT_EQ(job.getExpressionCount(), c.entries);
    c.expect(kit, job);
    // Compiling again starts from an empty list.
    kit.checker().compileProperty(&job);
    EXPECT_EQ(job.getExpressionCount(), c.entries);
  }
}

// Every check compiles its property into the program of the compiled model; the code of the
// property before goes first, so that one check after another leaves the program (code and the
// stack room it asks for) as long as after the first round, and the answers stay right on code
// written over that of other properties.
TEST(PropertyCompilation, EachPropertyTakesThePlaceOfTheOneBefore) {
  // Counts c up once a time unit, up to 100.
  const std::string model =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; int[0,100] c;"
      "</declaration><template><name>P</name><location id=\"a\"><name>A</name><label "
      "kind=\"invariant\">x &lt;= 1</label></location><init ref=\"a\"/><transition><source "
      "ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">x == 1 &amp;&amp; c &lt; 100</label>"
      "<label kind=\"assignment\">c = c + 1, x = 0</label></transition></template><system>"
      "system P;</system></nta>";
  struct Case {
    const char *property;
    std::int32_t status;
  };
  const Case cases[] = {
      {"E<> c == 7 && x <= 1", AbstractJob::SATISFIED},
      {"A[] c < 50", AbstractJob::NOT_SATISFIED},
      {"E[] c < 100", AbstractJob::NOT_SATISFIED},
      {"A<> c == 100 || forall (i : int[0,3]) c != i + 200", AbstractJob::SATISFIED},
      {"c == 3 --> c == 4", AbstractJob::SATISFIED},
      {"sup: c, x", AbstractJob::SATISFIED},
      {"E<> c == 101 - 1", AbstractJob::SATISFIED},
  };
  Kit kit(model);
  std::vector<Program::Extent> firstRound;
  for (int round = 0; round < 3; ++round) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.property) + ", round " + std::to_string(round));
      KitJob &job = kit.check(c.property);
      EXPECT_EQ(job.status, c.status);
      const Program::Extent now = kit.checker().getCompiler()->getProgram()->extent();
      if (round == 0) {
        firstRound.push_back(now);
        continue;
      }
      const Program::Extent &then = firstRound[static_cast<std::size_t>(&c - cases)];
      EXPECT_EQ(now.codeSize, then.codeSize);
      EXPECT_EQ(now.intNeed, then.intNeed);
      EXPECT_EQ(now.doubleNeed, then.doubleNeed);
    }
  }
}

TEST(PropertyCompilation, SupAndInfStartTheBoundArrayFromTheTypeOfEachExpression) {
  Kit kit(kModel);
  for (const bool sup : {true, false}) {
    KitJob &job = kit.job(std::string(sup ? "sup" : "inf") + "{P.L1}: x, n");
    kit.checker().compileProperty(&job);
    ASSERT_EQ(job.getExpressionCount(), 3u);
    EXPECT_EQ(source(job, 0), "P.L1");
    EXPECT_EQ(source(job, 1), "x");
    EXPECT_EQ(source(job, 2), "n");
    Expression *clock = job.getExpression(1).get();
    EXPECT_NE(dynamic_cast<ClockSupExpr *>(clock), nullptr);
    EXPECT_EQ(dynamic_cast<ClockInfExpr *>(clock) != nullptr, !sup);
    const std::vector<BoundEntry> &bounds = kit.checker().getBoundArray();
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(bounds[0].low, 1);
    EXPECT_EQ(bounds[0].high, 0x7ffffffe);
    EXPECT_FALSE(bounds[0].found);
    EXPECT_EQ(bounds[1].low, 0);
    EXPECT_EQ(bounds[1].high, 10);
    EXPECT_FALSE(bounds[1].found);
  }
}

// The bound of an integer expression starts from its value range; a quantified formula has none
// and is refused as the query it is, not ended as an internal fault.
TEST(PropertyCompilation, SupAndInfOfAValueWithoutARangeAreRefused) {
  const std::string refusal = "Symbolic sup and inf queries need the value range of: ";
  const char *const properties[] = {"sup: forall (i : int[0,1]) n > i",
                                    "inf{P.L1}: n, exists (i : int[0,1]) n == i"};
  Kit kit(kModel);
  for (const char *property : properties) {
    SCOPED_TRACE(property);
    try {
      kit.checker().compileProperty(&kit.job(property));
      ADD_FAILURE() << "compiled";
    } catch (const UserFault &e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, refusal.size()), refusal);
      EXPECT_NE(what.find(" n "), std::string::npos) << "names the expression: " << what;
    }
  }
}

TEST(PropertyCompilation, ObservedFormulasAreNumbersThatChangeWithTime) {
  Kit kit(kModel);
  KitJob &job = kit.job("simulate 1 [<=10] {x > 3, x}");
  kit.checker().compileProperty(&job);
  ASSERT_EQ(job.simulation.series.size(), 2u);
  Expression &formula = *job.simulation.series[0].expression;
  ASSERT_NE(dynamic_cast<ValueClockExpr *>(&formula), nullptr);
  EXPECT_TRUE(formula.changesWithTime);
  EXPECT_FALSE(job.simulation.series[1].expression->changesWithTime);

  std::unique_ptr<ConcreteState> state = kit.checker().getSystem()->getInitialConcreteState();
  for (const double value : {0.0, 5.0}) {
    state->setClockValue(1, value);
    state->doubleResult = -1.0;
    formula.evaluate(state.get());
    EXPECT_EQ(state->doubleResult, value > 3 ? 1.0 : 0.0) << "x = " << value;
  }
}

// Drawn delays record an observed value only where they end, and the plot joins the points with
// straight lines: right for a value that follows the clocks in a straight line, wrong for a curve.
// A curve makes the runs of its simulation advance in fixed steps; the next check has its own.
TEST(PropertyCompilation, ObservedCurvesMakeTheirSimulationAdvanceInFixedSteps) {
  std::string model = kModel;
  model.insert(model.find("</declaration>"), " clock y; double half(double t) { return t / 2; }");
  struct Case {
    const char *property;
    bool fixedSteps;
  };
  const Case cases[] = {
      {"simulate 1 [<=10] {x, n, x - y, 2 * x - n / 2 + 1, x / 4, C > 0 ? x : y}", false},
      {"simulate 1 [<=10] {x > 3, n == 1}", false},
      {"simulate 1 [<=10] {x, x * y}", true},
      {"simulate 1 [<=10] {x * x - x}", true},
      {"simulate 1 [<=10] {n / x}", true},
      {"simulate 1 [<=10] {sqrt(x)}", true},
      {"simulate 1 [<=10] {half(x)}", true},
      {"simulate 1 [<=10] {x * y > 2}", true},
      {"simulate 2 [<=10] {x * y} : 1 : n == 1", true},
      {"Pr[<=10](<> n == 1)", false},
  };
  Kit kit(model);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    kit.checker().compileProperty(&kit.job(c.property));
    const System &system = *kit.checker().getSystem();
    EXPECT_EQ(system.isFixedStepQuery(), c.fixedSteps);
    EXPECT_FALSE(system.isFixedStepModel());
    EXPECT_FALSE(system.hasFreshDelays());
  }
}

// A sum over dynamic processes steps whenever a summand does, also inside a delay; a clock read
// as a value does not step. The delay recorders look inside a delay only for marked series.
TEST(PropertyCompilation, SumsOverDynamicProcessesChangeWithTime) {
  const std::string model =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>dynamic Job();"
      "</declaration><template><name>Job</name><declaration>clock c;</declaration><location "
      "id=\"w\"><name>W</name></location><init ref=\"w\"/></template><template><name>P</name>"
      "<declaration>clock x;</declaration><location id=\"a\"><name>A</name></location><init "
      "ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/><label "
      "kind=\"assignment\">spawn Job()</label></transition></template><system>system P;</system>"
      "</nta>";
  Kit kit(model);
  KitJob &job = kit.job("simulate 1 [<=10] {sum (j : Job) (j.c), P.x}");
  kit.checker().compileProperty(&job);
  ASSERT_EQ(job.simulation.series.size(), 2u);
  const Expression &sum = *job.simulation.series[0].expression;
  EXPECT_EQ(dynamic_cast<const ValueClockExpr *>(&sum), nullptr) << "the sum is no formula";
  EXPECT_TRUE(sum.changesWithTime);
  EXPECT_FALSE(job.simulation.series[1].expression->changesWithTime);
}

TEST(PropertyCompilation, BoundsAndRunCountsOutsideTheirRangesAreRefused) {
  struct Case {
    const char *property;
    const char *message;
  };
  const Case cases[] = {
      {"Pr[<=0](<> n == 1)", "$Invalid_bound_value"},
      {"Pr[<=Z](<> n == 1) >= 0.5", "$Invalid_bound_value"},
      {"Pr[#<=3](<> n == 1) >= Pr[<=Z](<> n == 2)", "$Invalid_bound_value"},
      {"simulate 0 [<=10] {n}", "$Invalid_run_value"},
      {"E[<=10; Z](max: n)", "$Invalid_run_value"},
  };
  Kit kit(kModel);
  for (const Case &c : cases) {
    KitJob &job = kit.job(c.property);
    try {
      kit.checker().compileProperty(&job);
      ADD_FAILURE() << c.property << " compiled";
    } catch (const UserFault &e) {
      EXPECT_STREQ(e.what(), c.message) << c.property;
    }
  }
}

// A zone holds integer clock bounds only. A whole-number double is that integer; any other double
// compared with a clock would be ignored by the zone and decide the property wrongly.
TEST(PropertyCompilation, ClockComparisonsOfSymbolicPropertiesNeedIntegerBounds) {
  struct Case {
    const char *property;
    bool refused;
  };
  const Case cases[] = {
      {"E<> x <= 2.5", true},
      {"A[] P.L0 imply x < 3.5", true},
      {"E<> x - 0.5 > 1", true},
      {"E<> x * 2.0 > 1", true},
      {"sup{x > 1.5}: n", true},
      {"E<> x <= 2.0", false},
      {"E<> x > 2.0 && n == 0", false},
      {"E<> x >= -1.0 + 3.0 && n == 0", false},
      {"A[] not (x > 4.0)", false},
      // A double variable is no constant at all; refused wherever it stands.
      {"E<> x < d", true},
      {"E<> d > x", true},
      {"A[] x - d <= 1", true},
      {"P.L0 --> x < d", true},
      {"A<> x == d", true},
  };
  Kit kit(kDoubleModel);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    KitJob &job = kit.job(c.property);
    if (c.refused) {
      EXPECT_THROW(kit.checker().compileProperty(&job), UserFault);
      continue;
    }
    kit.checker().compileProperty(&job);
    ASSERT_EQ(job.getExpressionCount(), 1u);
  }
  // The reply names the comparison that cannot be checked.
  try {
    kit.checker().compileProperty(&kit.job("E<> n == 1 && x < d"));
    ADD_FAILURE() << "compiled";
  } catch (const UserFault &e) {
    EXPECT_STREQ(e.what(), "Symbolic queries can compare clocks with integers only: x < d");
  }
  // Statistical properties are decided on concrete clock values, where a double bound holds.
  KitJob &statistical = kit.job("Pr[<=10](<> x > 2.5 && x < d)");
  EXPECT_NO_THROW(kit.checker().compileProperty(&statistical));
}

// A zone bounds single clocks and differences of two against integers. A comparison that needs
// the values of three clocks, and a sup or inf of arithmetic on a clock, would read clock values
// a zone does not have: refused before the search, not failed on the first state it meets.
TEST(PropertyCompilation, ClockTermsAZoneCannotEvaluateAreRefused) {
  const std::string compare = "Symbolic queries can compare clocks with integers only: ";
  const std::string bound =
      "Symbolic sup and inf queries can bound clocks, not clock expressions: ";
  struct Case {
    const char *property;
    std::string refusal; // empty: compiled
  };
  const Case cases[] = {
      {"E<> x - y > z", compare + "x - y > z"},
      {"A[] x - y <= z", compare + "x - y <= z"},
      {"E<> x - y == z", compare + "x - y == z"},
      {"E<> n == 0 && y - x < z", compare + "y - x < z"},
      {"A<> not (x - y >= z)", compare + "x - y < z"},
      {"x - y > z --> n == 1", compare + "x - y > z"},
      {"E[] P.L0 imply x - y != z", compare + "x - y != z"},
      {"sup{x - y > z}: n", compare + "x - y > z"},
      {"sup: x + 1", bound + "x + 1"},
      {"inf{P.L0}: y - 1", bound + "y - 1"},
      {"sup: x, C + y", bound + "C + y"},
      {"sup: (n > 0 ? x + 1 : y)", bound + "n > 0 ? x + 1 : y"},
      // What a zone holds stays accepted.
      {"E<> x - y > 1", ""},
      {"E<> x == y && x != z", ""},
      {"E<> x + 1 > 3 && (x - y) + 1 <= 2", ""},
      {"A[] x - y <= 2 || n > 0", ""},
      {"sup{x > y}: x, y, n", ""},
      {"inf: (n > 0 ? x : y)", ""},
  };
  std::string model = kModel;
  model.insert(model.find("clock x;") + 8, " clock y, z;");
  Kit kit(model);
  for (const Case &c : cases) {
    EXPECT_EQ(refusalOf(kit, c.property), c.refusal) << c.property;
  }
  // Statistical properties are decided on concrete clock values, which have every such term.
  for (const char *statistical : {"Pr[<=10](<> x - y > z)", "E[<=10; 5](max: x + 1)"}) {
    EXPECT_NO_THROW(kit.checker().compileProperty(&kit.job(statistical))) << statistical;
  }
}

// Symbolic states hold no doubles: a symbolic property that computes a truth from them would
// read made-up values, whatever its type, so it is refused with the comparison (or the call that
// makes it). Statistical properties read the doubles of concrete states and keep them.
TEST(PropertyCompilation, SymbolicPropertiesThatCompareDoublesAreRefused) {
  const std::string compare = "Symbolic queries cannot compare doubles: ";
  struct Case {
    const char *property;
    std::string refusal; // empty: compiled
  };
  const Case cases[] = {
      {"E<> d > 0.5", compare + "d > 0.500000"},
      {"E<> d == 2.5", compare + "d == 2.500000"},
      {"A[] d == 2.5", compare + "d == 2.500000"},
      {"E[] P.L0 && d < 3.0", compare + "d < 3.000000"},
      {"A<> d != 2.5", compare + "d != 2.500000"},
      {"d > 0.5 --> P.L1", compare + "d > 0.500000"},
      {"P.L0 --> n == 1 || d >= 3.0", compare + "d >= 3.000000"},
      {"E<> 0.0 > 0.5", compare + "0.000000 > 0.500000"},
      {"E<> big()", compare + "big()"},
      {"E<> n == (d < 1.0 ? 1 : 0)", compare + "d < 1.000000"},
      {"E<> (d < 1.0 ? 2.0 : 3.0) > 2.5",
       compare + "(d < 1.000000 ? 2.000000 : 3.000000) > 2.500000"},
      {"sup{d > 0.5}: n", compare + "d > 0.500000"},
      {"inf{P.L1}: n + (d > 0.5)", compare + "d > 0.500000"},
      // A clock compared with a whole-number double is still a clock bound.
      {"E<> x > 2.0 && n == 0", ""},
      {"A[] P.L1 imply n == 1", ""},
  };
  std::string model = kDoubleModel;
  model.insert(model.find("</declaration>"), " bool big() { return d > 2.0; }");
  Kit kit(model);
  for (const Case &c : cases) {
    EXPECT_EQ(refusalOf(kit, c.property), c.refusal) << c.property;
  }
  for (const char *statistical :
       {"Pr[<=10](<> d > 0.5)", "Pr[<=10]([] big())", "E[<=10; 5](max: d > 2.0 ? 1 : 0)"}) {
    EXPECT_NO_THROW(kit.checker().compileProperty(&kit.job(statistical))) << statistical;
  }
}

} // namespace
