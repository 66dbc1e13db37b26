// Locations, edges, instances and processes, checked on small text models: every report is
// compared with its message and the model text its range covers, and what the checker writes
// back into the model (split invariants, cost rates, feature flags) is read back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker_fixture.h"
#include "vexa/builders/system_builder.h"
#include "vexa/parser/parser.h"
#include "vexa/system.h"
#include "vexa/typechecker/type_checker.h"

namespace {

using namespace VEXA;

/// A text model built and, after a clean build, checked.
struct Checked {
  // This must stay the exact string that was parsed, because quote() cuts ranges out of it by
  // offset.
  std::string text;
  // Held by pointer because the checker is built from the raw address: a Checked can be moved
  // while the system stays put. Declared before checker, so destroyed after it.
  std::unique_ptr<TimedAutomataSystem> system = std::make_unique<TimedAutomataSystem>();
  // Null when the build reported errors, so a test that calls it directly depends on a clean
  // build.
  std::unique_ptr<TypeChecker> checker;

  /// Reports as "message: quoted text", the text being what the report's range covers.
  std::vector<std::string> quote(const std::vector<VEXA::error_t> &reports) const {
    std::vector<std::string> out;
    for (const VEXA::error_t &e : reports) {
      // Positions count over every text parsed so far; the index entry maps them back.
      std::string covered = "<whole model>";
      if (e.endPosition != static_cast<std::uint32_t>(position_t::noEnd)) {
        // With an index entry at position 100 and offset 40, a report starting at 107 is cut from
        // 40 + 7 = 47. The length needs no mapping, being a difference of two global positions.
        std::uint32_t from = e.start.offset + (e.startPosition - e.start.position);
        covered = text.substr(from, e.endPosition - e.startPosition);
      }
      out.push_back(e.message + ": " + covered);
    }
    return out;
  }
  std::vector<std::string> errors() const { return quote(system->getErrors()); }
  std::vector<std::string> warnings() const { return quote(system->getWarnings()); }
  template_t &templ() { return system->getTemplates().front(); }
};

// Runs the checker only if the parse left no errors, so after a clean build errors() holds the
// checker's reports alone.
Checked check(const std::string &text, bool refinementWarnings = false) {
  Checked c;
  c.text = text;
  {
    SystemBuilder builder(c.system.get());
    parseTextModelBuffer(text.c_str(), &builder, true);
  }
  // ADD_FAILURE fails the test without leaving the function, so a Checked still comes back, with
  // the build errors in it and no checker.
  for (const VEXA::error_t &e : c.system->getErrors()) {
    ADD_FAILURE() << "build error " << e << " in\n" << text;
  }
  if (!c.system->hasErrors()) {
    c.checker = std::make_unique<TypeChecker>(c.system.get(), refinementWarnings);
    c.system->accept(*c.checker);
  }
  return c;
}

using Lines = std::vector<std::string>;

const char *kGlobals = "clock x, y; int i; int a[3]; const int K = 2; double d;\n"
                       "chan c, e; urgent chan uc; broadcast chan bc; urgent broadcast chan ubc;\n";

/// One process P with the given states and transitions after the globals.
std::string process(const std::string &states, const std::string &transitions) {
  // The initial location is fixed, so states must declare an A; the tests list it first and read
  // it back as locations[0].
  return std::string(kGlobals) + "process P() {\n state " + states + ";\n init A;\n" +
         (transitions.empty() ? "" : " trans " + transitions + ";\n") + "}\nsystem P;\n";
}

TEST(LocationChecks, InvariantIsSplitAndStored) {
  Checked c = check(process("A { x <= 5 }, B { x < 5 && y' == 0 }, C", ""));
  EXPECT_EQ(c.errors(), Lines());
  const template_t &p = c.templ();
  // The stored invariant is rebuilt as a conjunction that starts from the constant 1, hence 1 &&
  // in front of x <= 5.
  EXPECT_EQ(p.locations[0].invariant.toString(), "1 && x <= 5");
  EXPECT_EQ(p.locations[0].invariant.getType().getKind(), INVARIANT);
  EXPECT_TRUE(p.locations[0].costRate.empty());
  EXPECT_EQ(p.locations[1].invariant.toString(), "1 && x < 5 && y' == 0");
  EXPECT_EQ(p.locations[1].invariant.getType().getKind(), RATE_INVARIANT);
  EXPECT_TRUE(p.locations[2].invariant.empty()) << "no invariant, nothing written";
  // Both flags come from location B: y' == 0 sets the stop-watch flag and x < 5 the strict one.
  // The weak bound in A sets neither.
  EXPECT_TRUE(c.system->hasStopWatch());
  EXPECT_TRUE(c.system->hasStrictInvariants());
}

TEST(LocationChecks, FlagsStayDownWithoutTheirCause) {
  // The strict comparison i < 3 is on an integer and under ||, so it must not count as a strict
  // clock bound.
  Checked c = check(process("A { x <= 5 }, B { i < 3 || x <= 2 }", ""));
  EXPECT_EQ(c.errors(), Lines());
  EXPECT_FALSE(c.system->hasStopWatch());
  EXPECT_FALSE(c.system->hasStrictInvariants()) << "a disjunction is not an LT conjunct";
}

TEST(LocationChecks, FaultyInvariantsAndRates) {
  struct Case {
    const char *states;
    Lines errors;
  };
  // Braces give an invariant, square brackets a rate. A rate may be a pair of numbers, a fraction
  // or a constant, but not the clock x. A disjunction of two clock constraints is too wide for an
  // invariant.
  const Case cases[] = {
      {"A { x <= 5 && (i = 2) > 0 }",
       {"$Invariant_must_be_side-effect_free: x <= 5 && (i = 2) > 0"}},
      {"A { x >= 1 || y <= 2 }",
       {"$Expression_of_type (constraint) $cannot_be_used_as_an_invariant: x >= 1 || y <= 2"}},
      {"A [1:2]", {}},
      {"A [0.5]", {}},
      {"A [K]", {}},
      {"A [x]", {"$Number_expected: x"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.states);
    Checked c = check(process(k.states, ""));
    EXPECT_EQ(c.errors(), k.errors);
    // Picks the rows with a refused invariant: A [x] has an error too, but no invariant to
    // inspect.
    if (!k.errors.empty() && std::string(k.states).find('{') != std::string::npos) {
      EXPECT_TRUE(c.templ().locations[0].costRate.empty());
      // rfind from 0 can match only at the very start, so npos means the text does not begin with
      // 1 &&, the mark of an accepted and rewritten invariant.
      EXPECT_EQ(c.templ().locations[0].invariant.toString().rfind("1 && ", 0), std::string::npos)
          << "left as built";
    }
  }
}

/// Cost rates: the model language has no cost declaration in text, so the location is built by
/// hand over the shared fixture's globals.
TEST(LocationChecks, CostRatesLeaveTheInvariant) {
  tc_test::Checked m;
  frame_t params = frame_t::createFrame(m.system.getGlobals().frame);
  template_t &t = m.system.addTemplate("P", params);
  auto rate = [&](std::int32_t v) { return m.op(EQ, m.op(RATE, m.id("cost")), m.num(v)); };
  expression_t one = m.op(AND, m.op(LE, m.id("x"), m.num(5)), rate(3));
  // Two rates and no clock bound: the later 2 replaces 1 and the duplicate is reported. With both
  // rates taken out, the constant 1 is the whole invariant left to carry the report.
  expression_t two = m.op(AND, rate(1), rate(2));
  t.addLocation("A", one, expression_t());
  t.addLocation("B", two, expression_t());
  TypeChecker checker(&m.system);
  m.system.accept(checker);

  EXPECT_EQ(t.locations[0].invariant.toString(), "1 && x <= 5");
  EXPECT_EQ(t.locations[0].costRate.toString(), "3");
  EXPECT_EQ(t.locations[1].costRate.toString(), "2") << "the last one met";
  EXPECT_EQ(tc_test::errorsOf(m.system),
            (std::vector<std::string>{"$Only_one_cost_rate_is_allowed@0"}))
      << "reported at the new invariant, the constant 1 without a position";
  EXPECT_FALSE(m.system.hasStopWatch()) << "a cost rate is no stop-watch";
}

TEST(EdgeChecks, StrictLowerBoundsOnControllableEdgesOnly) {
  Checked controllable = check(process("A, B", "A -> B { guard x > 3; }"));
  EXPECT_TRUE(controllable.system->hasStrictLowerBoundOnControllableEdges());
  // -u-> makes the edge uncontrollable. The guard is the same as above, so the edge kind alone
  // decides the flag.
  Checked uncontrollable = check(process("A, B", "A -u-> B { guard x > 3; }"));
  EXPECT_FALSE(uncontrollable.system->hasStrictLowerBoundOnControllableEdges());
  // x >= 3 is a lower bound but weak, x < 7 is strict but an upper bound. The flag needs one
  // conjunct that is both.
  Checked weak = check(process("A, B", "A -> B { guard x >= 3 && x < 7; }"));
  EXPECT_FALSE(weak.system->hasStrictLowerBoundOnControllableEdges());
  EXPECT_EQ(controllable.errors(), Lines());
}

TEST(EdgeChecks, ChannelRulesAndTheirWarnings) {
  struct Case {
    const char *name;
    const char *states;
    const char *edge;
    Lines errors;
    Lines warnings;
    bool urgentFlag;
    // Has no report of its own: the guarded bc? row expects this flag and no warning.
    bool broadcastFlag;
  };
  // On uc, x > 3 gives two warnings, x >= 3 loses the one about strict bounds, and i > 3 gives
  // none. On bc, an unguarded receive into a location with an invariant draws a warning; sending
  // instead, or adding the guard x >= 1, removes it. The ubc rows meet both sets of rules.
  const Case cases[] = {
      {"urgent with clock guard",
       "A, B",
       "A -> B { guard x > 3; sync uc!; }",
       {},
       {"$Clock_guards_are_not_allowed_on_urgent_edges: uc!",
        "$Strict_bounds_on_urgent_edges_may_not_make_sense: x > 3"},
       true,
       false},
      {"urgent with integer guard",
       "A, B",
       "A -> B { guard i > 3; sync uc?; }",
       {},
       {},
       false,
       false},
      {"urgent with weak clock guard",
       "A, B",
       "A -> B { guard x >= 3; sync uc!; }",
       {},
       {"$Clock_guards_are_not_allowed_on_urgent_edges: uc!"},
       true,
       false},
      {"broadcast receive into invariant",
       "A, B { x <= 5 }",
       "A -> B { sync bc?; }",
       {},
       {"$It_may_be_needed_to_add_a_guard_involving_the_target_invariant: bc?"},
       false,
       false},
      {"broadcast send into invariant",
       "A, B { x <= 5 }",
       "A -> B { sync bc!; }",
       {},
       {},
       false,
       false},
      {"guarded broadcast receive",
       "A, B { x <= 5 }",
       "A -> B { guard x >= 1; sync bc?; }",
       {},
       {},
       false,
       true},
      {"integer-guarded broadcast receive",
       "A, B",
       "A -> B { guard i == 1; sync bc?; }",
       {},
       {},
       false,
       false},
      {"urgent broadcast receive",
       "A, B { x <= 5 }",
       "A -> B { sync ubc?; }",
       {},
       {"$It_may_be_needed_to_add_a_guard_involving_the_target_invariant: ubc?"},
       false,
       false},
      {"clock-guarded urgent broadcast receive",
       "A, B",
       "A -> B { guard x >= 1; sync ubc?; }",
       {},
       {"$Clock_guards_are_not_allowed_on_urgent_edges: ubc?"},
       true,
       true},
      {"synchronisation on an int",
       "A, B",
       "A -> B { sync i!; }",
       {"$Channel_expected: i"},
       {},
       false,
       false},
      {"index with a side effect",
       "A, B",
       "A -> B { sync e; assign i = 0; }",
       {},
       {},
       false,
       false},
      {"guard with a side effect",
       "A, B",
       "A -> B { guard (i = 1) > 0; }",
       {"$Guard_must_be_side-effect_free: (i = 1) > 0"},
       {},
       false,
       false},
      {"disjunctive clock guard",
       "A, B",
       "A -> B { guard x > 1 || y < 2; }",
       {"$Expression_of_type (constraint) $cannot_be_used_as_a_guard: x > 1 || y < 2"},
       {},
       false,
       false},
      {"clock as probability",
       "A, B",
       "A -> B [x]",
       {"$Expression_of_type (clock) $cannot_be_used_as_a_probability: x"},
       {},
       false,
       false},
      {"update without effect",
       "A, B",
       "A -> B { assign i == 1; }",
       {},
       {"$Expression_does_not_have_any_effect: i == 1"},
       false,
       false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Checked c = check(process(k.states, k.edge));
    EXPECT_EQ(c.errors(), k.errors);
    EXPECT_EQ(c.warnings(), k.warnings);
    EXPECT_EQ(c.system->hasClockGuardOnUrgentEdge(), k.urgentFlag);
    EXPECT_EQ(c.system->hasClockGuardOnBroadcastReceiver(), k.broadcastFlag);
  }
}

TEST(EdgeChecks, MixingSynchronisationKindsIsReportedFromThenOn) {
  // c! sets the mode to IO. The bare e is a CSP synchronisation and makes it mixed; from there c?
  // and i are reported as well, although c? agrees with the first edge. On i the channel error
  // comes first.
  Checked c = check(process("A, B", "A -> B { sync c!; }, B -> A { sync e; }, "
                                    "A -> A { sync c?; }, B -> B { sync i; }"));
  EXPECT_EQ(c.errors(),
            (Lines{"$CSP_and_IO_synchronisations_cannot_be_mixed: e",
                   "$CSP_and_IO_synchronisations_cannot_be_mixed: c?", "$Channel_expected: i",
                   "$CSP_and_IO_synchronisations_cannot_be_mixed: i"}))
      << "a synchronisation on a non-channel still counts";
  // -1 stands for mixed and stays once reached; the two models below give 1 for IO and 2 for CSP.
  EXPECT_EQ(c.checker->getSyncMode(), -1);

  Checked io = check(process("A, B", "A -> B { sync c!; }, B -> A { sync c?; }"));
  EXPECT_EQ(io.checker->getSyncMode(), 1);
  Checked csp = check(process("A, B", "A -> B { sync c; }"));
  EXPECT_EQ(csp.checker->getSyncMode(), 2);
}

TEST(EdgeChecks, RefinementWarningsOnlyWhenAsked) {
  // Edges are controllable unless written -u->. So c? on the -u-> edge and e! on a plain edge each
  // draw a warning, as does the bare c for being CSP, while e? on a plain edge passes. Only
  // warnings are compared, since the model mixes both synchronisation kinds.
  const std::string model = process("A, B", "A -> B { sync c; }, A -u-> B { sync c?; }, "
                                            "A -> B { sync e!; }, A -> B { sync e?; }");
  Checked plain = check(model);
  Checked refined = check(model, true);
  EXPECT_EQ(plain.warnings(), Lines());
  EXPECT_EQ(refined.warnings(),
            (Lines{"$CSP_synchronisations_are_incompatible_with_refinement_checking: c",
                   "$Inputs_should_be_controllable_for_refinement_checking: c?",
                   "$Outputs_should_be_uncontrollable_for_refinement_checking: e!"}));
}

TEST(EdgeChecks, SelectTypesAreChecked) {
  Checked c = check(process("A, B", "A -> B { select s : int[0,K]; guard s > i; }"));
  EXPECT_EQ(c.errors(), Lines());
}

TEST(InstanceChecks, ArgumentsForReferenceAndValueParameters) {
  struct Case {
    const char *arguments;
    Lines errors;
  };
  const char *head = "clock x; int v; int a[3]; int n; const int K = 1; bool b;\n"
                     "process T(int &r, const int k) { state A; init A; }\n";
  // The reference r needs a variable that is fixed at compile time. With K = 1, a[1 + K] is a[2],
  // the last element, while the index in a[n] can change. K itself is refused because it is const
  // and r is not. For v++ the side effect is the sole report.
  const Case cases[] = {
      {"T(v, 1)", {}},
      {"T(a[K], K)", {}},
      {"T(a[1 + K], 2 * K)", {}},
      {"T(K, 1)", {"$Incompatible_argument: K"}},
      {"T(a[n], 1)", {"$Incompatible_argument: a[n]"}},
      {"T(b, 1)", {"$Incompatible_argument: b"}},
      {"T(x, 1)", {"$Incompatible_argument: x"}},
      {"T(v, n)", {"$Incompatible_argument: n"}},
      {"T(v, v++)", {"$Argument_must_be_side-effect_free: v++"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.arguments);
    Checked c = check(std::string(head) + "P = " + k.arguments + ";\nsystem P;\n");
    EXPECT_EQ(c.errors(), k.errors);
  }
}

TEST(InstanceChecks, CompileTimeLValues) {
  tc_test::Checked m;
  m.declare("a", type_t::createArray(tc_test::prim(INT), tc_test::range(INT, 0, 2)));
  TypeChecker checker(&m.system);
  struct Case {
    const char *name;
    expression_t expr;
    bool expected;
  };
  // The comma row shows that the right operand decides: 1 is no lvalue, but i is. Assignment and
  // pre-increment yield the variable itself and count; post-increment yields the old value and
  // does not. An empty expression gives false.
  const Case cases[] = {
      {"identifier", m.id("i"), true},
      {"constant index", m.op(ARRAY, m.id("a"), m.id("N")), true},
      {"variable index", m.op(ARRAY, m.id("a"), m.id("i")), false},
      {"member", expression_t::createDot(m.id("r"), 0), true},
      {"assignment", m.op(ASSIGN, m.id("i"), m.num(1)), true},
      {"pre-increment", m.op(PRE_INCREMENT, m.id("i")), true},
      {"post-increment", m.op(POST_INCREMENT, m.id("i")), false},
      {"comma", m.op(COMMA, m.num(1), m.id("i")), true},
      {"constant", m.num(1), false},
      {"sum", m.op(PLUS, m.id("i"), m.num(1)), false},
      {"empty", expression_t(), false},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(checker.isCompileTimeLValue(k.expr), k.expected) << k.name;
  }
}

TEST(ProcessChecks, FreeParameters) {
  struct Case {
    const char *parameters;
    Lines errors;
  };
  // Plain int, bool and a reference are refused even where the range is bounded. The last entry
  // closes T early and opens a second process U, which takes over the tail { state A; init A; },
  // so the pieces still form a full model. Its one use of k, in int s[k + 1], gives two reports:
  // at the array size and at the parameter's type.
  const Case cases[] = {
      {"int[0,3] k", {}},
      {"const int[0,3] k", {}},
      {"int k", {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar: int"}},
      {"bool k", {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar: bool"}},
      {"int[0,3] &k", {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar: int[0,3]"}},
      {"int[0,3] k) { int s[k + 1]; state A; init A; }\nprocess U(",
       {"$Must_be_computable_at_compile_time: [k + 1]",
        "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
        "declaration_or_select_expression: int[0,3]"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.parameters);
    // The system line names T without arguments, which is what leaves its parameters free.
    Checked c =
        check(std::string("process T(") + k.parameters + ") { state A; init A; }\nsystem T;\n");
    EXPECT_EQ(c.errors(), k.errors);
  }
}

} // namespace
