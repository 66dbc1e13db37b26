/*
 * Types queries over two fixtures and compares the reports, the pass result and the type left on
 * the query. Queries with a text form are parsed over one model shared by the whole table, and
 * each row sees just the reports its own check added. Refinement and timed I/O forms are built
 * node by node over a fresh fixture per row, and their reports are matched by start position
 * instead of quoted text. In both tables an expected type of UNKNOWN means that the check must
 * fail.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "query_fixture.h"

namespace tc_query {
namespace {

using Strings = std::vector<std::string>;

struct QueryCase {
  const char *text;
  kind_t type; ///< UNKNOWN: the query stays untyped
  Strings errors;
};

TEST(QueryTyping, QueriesParsedOverTheModel) {
  Checked m;
  // Where a report lands depends on the form: A[] c is reported on the whole query, Pr[x<=10](<>
  // c) on the operand c. Pr[d<=n] expects two reports, so a bad clock does not stop the check of
  // its bound. In timed formulas the integer i passes as a state predicate, while the clock x and
  // the double d do not.
  const std::vector<QueryCase> cases = {
      // Path quantifiers and controller forms.
      {"A[] x <= 5", FORMULA, {}},
      {"A[] c", UNKNOWN, {"$Type_error@A[] c"}},
      {"E<> b && x > 3", FORMULA, {}},
      {"b --> x > 3", FORMULA, {}},
      {"b --> c", UNKNOWN, {"$Type_error@b --> c"}},
      // Statistical queries.
      {"Pr[<=10](<> b)", FORMULA, {}},
      {"Pr[<=N](<> b)", FORMULA, {}},
      {"Pr[<=n](<> b)", UNKNOWN, {"$Must_be_computable_at_compile_time@n"}},
      {"Pr[d<=10](<> b)", UNKNOWN, {"$Clock_expected@d"}},
      {"Pr[d<=n](<> b)", UNKNOWN, {"$Clock_expected@d", "$Must_be_computable_at_compile_time@n"}},
      {"Pr[x<=10](<> c)", UNKNOWN, {"$Boolean_expected@c"}},
      {"Pr[<=10](<> b) >= Pr[d<=10](<> b)", UNKNOWN, {"$Clock_expected@d"}},
      {"E[<=10; 100](max: i)", FORMULA, {}},
      {"E[<=10; 100](max: c)", UNKNOWN, {"$Number_expected@c"}},
      // Simulations.
      {"simulate 5 [<=10] {x, d, b, i}", FORMULA, {}},
      {"simulate 5 [<=10] {sum (q : D) (q.z <= 3)}", FORMULA, {}},
      {"simulate 5 [<=n] {x}", UNKNOWN, {"$Must_be_computable_at_compile_time@n"}},
      {"simulate 5 [<=10] {x, c}", UNKNOWN, {"$Integer_or_clock_expected@c"}},
      {"simulate 5 [<=10] {i++}", UNKNOWN, {"$Property_must_be_side-effect_free@i++"}},
      {"simulate 5 [<=10] {x} : 2 : c", UNKNOWN, {"$Boolean_expected@c"}},
      {"simulate 5 [<=10] {x} : 2 : b", FORMULA, {}},
      // Sup and inf.
      {"sup{true}: x, y", FORMULA, {}},
      {"inf{b}: i, x", FORMULA, {}},
      {"sup{true}: i++", UNKNOWN, {"$Expression_must_be_side-effect_free@i++"}},
      {"sup{true}: d", UNKNOWN, {"$Type_error@d"}},
      {"sup{c}: x", UNKNOWN, {"$Boolean_expected@c"}},
      // Timed formulas: every atom is a state predicate.
      {"Pr (<>[0,2] b && x > 3)", FORMULA, {}},
      {"Pr ((b U[1,2] i) || (X x >= 1))", FORMULA, {}},
      {"Pr (<>[0,2] x)", UNKNOWN, {"$Boolean_expected@x"}},
      {"Pr (d)", UNKNOWN, {"$Boolean_expected@d"}},
      {"Pr (<>[0,2] d + 1)", UNKNOWN, {"$Boolean_expected@d + 1"}},
      {"Pr (X c)", UNKNOWN, {"$Boolean_expected@c"}},
      // A comparison with a formula on one side joins it as a disjunction.
      {"Pr (<>[0,2] b) >= d", UNKNOWN, {"$Boolean_expected@d"}},
      {"Pr (<>[0,2] b) >= 1", FORMULA, {}},
  };
  for (const QueryCase &c : cases) {
    SCOPED_TRACE(c.text);
    // typeOf throws if the text does not parse, so a front-end error ends the test instead of
    // passing for a checker report.
    Checked::Outcome out = m.typeOf(c.text);
    EXPECT_EQ(out.errors, c.errors);
    if (c.type == UNKNOWN) {
      EXPECT_FALSE(out.passed);
      EXPECT_TRUE(out.expr.getType().unknown()) << out.expr.getType().toString();
    } else {
      EXPECT_TRUE(out.passed);
      EXPECT_TRUE(out.expr.getType().is(c.type)) << out.expr.getType().toString();
    }
  }
}

// The refinement and timed I/O forms have no query text, so their nodes are made by hand: a
// process Q, a timed I/O graph g and the fixture's other names.
TEST(QueryTyping, RefinementAndTimedIOForms) {
  using tc_test::prim;
  struct TioCase {
    const char *text;
    // The fixture comes in as an argument because each row gets its own, made after the table; the
    // lambdas capture nothing and so convert to this pointer.
    expression_t (*make)(tc_test::Checked &);
    kind_t type;
    std::vector<const char *> errorAt; ///< paths of the operands named, "" for the whole
    const char *message;
  };
  // A refinement side may be a process or a timed I/O graph, and two bad sides are both reported,
  // left first. Consistency has an optional second operand: left empty it passes, while the
  // channel c in that place is refused as a formula.
  const TioCase cases[] = {
      {"refinement: Q <= g",
       [](tc_test::Checked &m) { return m.op(REFINEMENT_LE, m.id("Q"), m.id("g")); },
       FORMULA,
       {},
       ""},
      {"refinement: Q <= 1",
       [](tc_test::Checked &m) { return m.op(REFINEMENT_LE, m.id("Q"), m.num(1)); },
       UNKNOWN,
       {"1"},
       "$Process_expression_expected"},
      {"refinement: 1 <= 2",
       [](tc_test::Checked &m) { return m.op(REFINEMENT_GE, m.num(1), m.num(2)); },
       UNKNOWN,
       {"0", "1"},
       "$Process_expression_expected"},
      {"Q || i || 1",
       [](tc_test::Checked &m) {
         return expression_t::createNary(TIO_COMPOSITION, {m.id("Q"), m.id("i"), m.num(1)},
                                         m.next());
       },
       UNKNOWN,
       {"2"},
       "$Process_expression_expected"},
      {"Q \\\\ i",
       [](tc_test::Checked &m) { return m.op(TIO_QUOTIENT, m.id("Q"), m.id("i")); },
       UNKNOWN,
       {"1"},
       "$Process_expression_expected"},
      {"consistency: Q",
       [](tc_test::Checked &m) { return m.op(CONSISTENCY, m.id("Q"), expression_t()); },
       TIOGRAPH,
       {},
       ""},
      {"consistency: Q : c",
       [](tc_test::Checked &m) { return m.op(CONSISTENCY, m.id("Q"), m.id("c")); },
       UNKNOWN,
       {"1"},
       "$Property_must_be_a_valid_formula"},
      {"implementation: i",
       [](tc_test::Checked &m) { return m.op(IMPLEMENTATION, m.id("i")); },
       UNKNOWN,
       {"0"},
       "$Process_expression_expected"},
      {"{Q} \\\\ {c}",
       [](tc_test::Checked &m) {
         return m.op(RESTRICT, expression_t::createNary(LIST, {m.id("Q")}, m.next()),
                     expression_t::createNary(LIST, {m.id("c")}, m.next()));
       },
       FORMULA,
       {},
       ""},
      {"{Q} \\\\ {i}",
       [](tc_test::Checked &m) {
         // The report names the channel list as a whole, path 1, not the element i inside it.
         return m.op(RESTRICT, expression_t::createNary(LIST, {m.id("Q")}, m.next()),
                     expression_t::createNary(LIST, {m.id("i")}, m.next()));
       },
       UNKNOWN,
       {"1"},
       "$List_of_channels_expected"},
      {"simulation: {Q} <= i",
       [](tc_test::Checked &m) {
         // The left side is valid even with an empty channel list, so the one report is for the
         // right side.
         return m.op(SIMULATION_LE,
                     m.op(RESTRICT, expression_t::createNary(LIST, {m.id("Q")}, m.next()),
                          expression_t::createNary(LIST, {}, m.next())),
                     m.id("i"));
       },
       UNKNOWN,
       {"1"},
       "$Composition_of_processes_expected"},
  };
  for (const TioCase &c : cases) {
    SCOPED_TRACE(c.text);
    // A new fixture per row keeps the reports of earlier rows out of the comparison below.
    tc_test::Checked m;
    // Q and g must be declared before make runs, which looks them up by name. The rows need just
    // Q's process type, so its frame is empty.
    m.declare("Q", type_t::createProcess(frame_t::createFrame()));
    m.declare("g", prim(TIOGRAPH));
    TypeChecker checker(&m.system);
    expression_t e = c.make(m);
    bool passed = checker.checkExpression(e);
    std::vector<std::string> expected;
    for (const char *path : c.errorAt) {
      expression_t at = e;
      // Each character is one child index: "1" goes from e to e[1], and an empty path stays at e.
      // One digit per level limits an index to 0 through 9.
      for (const char *p = path; *p; ++p) {
        at = at[static_cast<std::uint32_t>(*p - '0')];
      }
      expected.push_back(std::string(c.message) + "@" + std::to_string(at.getPosition().start));
    }
    EXPECT_EQ(tc_test::errorsOf(m.system), expected);
    EXPECT_EQ(passed, c.type != UNKNOWN);
    if (c.type != UNKNOWN) {
      EXPECT_TRUE(e.getType().is(c.type)) << e.getType().toString();
    }
  }
}

} // namespace
} // namespace tc_query
