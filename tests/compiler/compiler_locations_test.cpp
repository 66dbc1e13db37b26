// Locations of compiled processes: invariants and their texts, rate equations, cost rates,
// exponential rates, urgency and commitment, and the location variables.
#include <gtest/gtest.h>

#include <string>

#include "compile5_model.h"
#include "model/symbolic_state.h"

namespace {

using compile5::document;
using compile5::Model;
using test_tools::xmlEscaped;

/// Template P with one location A of the given inner XML (name and labels) and a location B.
std::string tmpl(const std::string &declarations, const std::string &location) {
  return "<template><name>P</name><declaration>" + declarations +
         "</declaration><location id=\"a\"><name>A</name>" + location +
         "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/></transition></template>";
}

std::string invariant(const std::string &text) {
  return "<label kind=\"invariant\">" + xmlEscaped(text) + "</label>";
}

TEST(CompilerLocations, WithoutInvariantTheInvariantIsTrueWithAnEmptyText) {
  Model m(document("", tmpl("clock x;", ""), "system P;"));
  ASSERT_EQ(m.errors, "");
  const Location &a = *m.process(0).getLocation(0);
  EXPECT_EQ(a.getInvariantText(), "");
  EXPECT_EQ(a.getInvariant()->evaluate(m.concrete({100.0}).get()), 1);
  EXPECT_EQ(a.getCostRate()->evaluate(nullptr), 0);
  EXPECT_EQ(a.getExponentialRate(), nullptr);
  EXPECT_TRUE(a.getRates().empty());
  EXPECT_EQ(a.getName(), "A");
  EXPECT_EQ(a.getLocalIndex(), 0);
  // The location variable is 1 while the process is there.
  auto s = m.concrete();
  EXPECT_EQ(m.variable("A").getValue(s.get()), 1);
  EXPECT_EQ(m.variable("B").getValue(s.get()), 0);
}

TEST(CompilerLocations, AnInvariantHoldsOnTheInitialZoneAndBoundsTheClock) {
  Model m(document("const int K = 5;", tmpl("clock x;", invariant("x <= K")), "system P;"));
  ASSERT_EQ(m.errors, "");
  const Location &a = *m.process(0).getLocation(0);
  // The text is the checked invariant's (the cost rate taken out) in the old syntax.
  EXPECT_EQ(a.getInvariantText(),
            m.model.getTemplates().front().locations.front().invariant.toString(true));
  EXPECT_NE(a.getInvariantText().find("x <= K"), std::string::npos);
  EXPECT_TRUE(m.system->checkInvariants(m.concrete({5.0}).get(), nullptr));
  EXPECT_FALSE(m.system->checkInvariants(m.concrete({5.5}).get(), nullptr));
  SymbolicState *s = m.system->getInitialState(nullptr);
  EXPECT_NE(s, nullptr);
  s->recycle();
}

TEST(CompilerLocations, ARateEquationGoesToItsLocation) {
  Model m(document("", tmpl("clock x;", invariant("x <= 5 && x' == 0")), "system P;"));
  ASSERT_EQ(m.errors, "");
  const Location &a = *m.process(0).getLocation(0);
  ASSERT_EQ(a.getRates().size(), 1u);
  EXPECT_EQ(a.getRates()[0].rate->evaluate(nullptr), 0);
  EXPECT_TRUE(m.process(0).getLocation(1)->getRates().empty());
  EXPECT_TRUE(m.system->checkInvariants(m.concrete({5.0}).get(), nullptr));
  EXPECT_FALSE(m.system->checkInvariants(m.concrete({6.0}).get(), nullptr));
}

// A zone holds integer bounds only: an invariant that uses a double anywhere but in a clock rate
// keeps every symbolic question from the model, and the reason names the conjunct.
TEST(CompilerLocations, DoublesInAnInvariantMakeTheModelNonSymbolic) {
  struct Case {
    const char *declarations;
    const char *invariant;
    const char *reason; ///< empty: the model stays symbolic
  };
  const Case cases[] = {
      {"const double T = 2.5;", "x <= T", "a double value in the invariant of P.A: x <= T"},
      {"const double T = 1.25;", "y <= 4 && x <= 2 * T",
       "a double value in the invariant of P.A: x <= 2 * T"},
      {"const double T = 2.5;", "x <= T && y <= 4",
       "a double value in the invariant of P.A: x <= T"},
      {"", "x <= 2.0", "a double value in the invariant of P.A: x <= 2.000000"},
      {"double d = 0.5;", "x <= 3 && d < 1.0",
       "a double value in the invariant of P.A: d < 1.000000"},
      {"const double R = 0.5;", "x <= 3 && x' == R", ""},
      {"const int K = 2;", "x <= K && y' == 0", ""},
  };
  for (const Case &c : cases) {
    Model m(document(std::string("clock x, y; ") + c.declarations, tmpl("", invariant(c.invariant)),
                     "system P;"));
    ASSERT_EQ(m.errors, "") << c.invariant;
    EXPECT_EQ(m.system->isNotSymbolic(), c.reason[0] != '\0') << c.invariant;
    EXPECT_EQ(m.system->notSymbolicReason(), c.reason) << c.invariant;
  }
}

// Symbolic states hold no doubles: an integer or boolean computed from doubles in code they run
// (a guard, an invariant, an update and the functions these call) would get a made-up value, so
// the model is refused with the place; code that only chooses between doubles stays symbolic.
TEST(CompilerLocations, IntegersComputedFromDoublesMakeTheModelNonSymbolic) {
  struct Case {
    const char *declarations;
    const char *invariant; ///< of A
    const char *guard;     ///< of the edge A -> B
    const char *update;    ///< of the edge A -> B
    const char *reason;    ///< empty: the model stays symbolic
  };
  const Case cases[] = {
      {"", "x <= 4", "", "n = d < 2.0", "a double value in an update of P: n = d < 2.000000"},
      {"bool f() { return d > 2.0; }", "x <= 4", "f()", "", "a double value in a guard of P: f()"},
      {"int g() { if (d > 1.0) return 1; return 5; }", "x <= g()", "", "",
       "a double value in the invariant of P.A: x <= g()"},
      {"", "", "", "x = 0, n = (d < 2.0 ? 1 : 0)",
       "a double value in an update of P: n = d < 2.000000 ? 1 : 0"},
      {"void step() { if (d > 1.0) n = 1; }", "", "", "step()",
       "a double value in an update of P: step()"},
      {"void run() { while (d < 5.0) { d = d + 1.0; n++; } }", "", "", "run()",
       "a double value in an update of P: run()"},
      {"int h() { return d >= 1.0; } void k() { n = h(); }", "", "", "k()",
       "a double value in an update of P: k()"},
      // Choices that end a function early, or test, are refused too.
      {"double h() { if (d > 1.0) return 1.0; return 0.0; }", "", "", "d = h()",
       "a double value in an update of P: d = h()"},
      {"void s() { if (d > 1.0) return; n = 1; }", "", "", "s()",
       "a double value in an update of P: s()"},
      {"void s() { if (d > 1.0) { d = 0.0; assert(n == 0); } }", "", "", "s()",
       "a double value in an update of P: s()"},
      {"", "", "", "d = (n++ > 0 && d < 1.0) ? d : 0.0",
       "a double value in an update of P: d = n++ > 0 && d < 1.000000 ? d : 0.000000"},
      // A branch that writes anything but a double makes the comparison that selects it decide.
      {"double g() { n = 1; return 1.0; }", "", "", "d = d < 1.0 ? g() : 2.0",
       "a double value in an update of P: d = d < 1.000000 ? g() : 2.000000"},
      {"", "", "", "d = d > 1.0 ? (n = 1) * 1.0 : 2.0",
       "a double value in an update of P: d = d > 1.000000 ? (n = 1) * 1.000000 : 2.000000"},
      {"double da[2];", "", "", "d = d < 1.0 ? da[n = 1] : 2.0",
       "a double value in an update of P: d = d < 1.000000 ? da[n = 1] : 2.000000"},
      {"double r() { x = 0; return 1.0; }", "", "", "d = d < 1.0 ? r() : 2.0",
       "a double value in an update of P: d = d < 1.000000 ? r() : 2.000000"},
      {"double g() { n++; return 1.0; } double h() { return d < 1.0 ? g() : 2.0; }", "", "",
       "d = h()", "a double value in an update of P: d = h()"},
      // So does a branch that may fail: whether the run fails depends on the comparison.
      {"int m = 5; double wa[3]; void f() { if (d < 1.0) wa[m] = 1.0; }", "", "", "f()",
       "a double value in an update of P: f()"},
      {"int m = 5; double wa[3];", "", "", "d = d < 1.0 ? wa[m] : 2.0",
       "a double value in an update of P: d = d < 1.000000 ? wa[m] : 2.000000"},
      {"int m;", "", "", "d = d < 1.0 ? (1 / m) * 1.0 : 2.0",
       "a double value in an update of P: d = d < 1.000000 ? 1 / m * 1.000000 : 2.000000"},
      {"int m = 2;", "", "", "d = d < 1.0 ? (1 << m) * 1.0 : 2.0",
       "a double value in an update of P: d = d < 1.000000 ? (1 << m) * 1.000000 : 2.000000"},
      {"void f() { if (d < 1.0) { d = 1.0; assert(d > 0.0); } }", "", "", "f()",
       "a double value in an update of P: f()"},
      // ... and inside the condition, an operand run on the comparison's outcome.
      {"int m = 5; int ga[2];", "", "", "d = (d < 1.0 && ga[m] > 0) ? 1.0 : 2.0",
       "a double value in an update of P: d = d < 1.000000 && ga[m] > 0 ? 1.000000 : 2.000000"},
      {"double da[2];", "", "", "d = da[d < 1.0 ? 0 : 2] > 0.5 ? 1.0 : 2.0",
       "a double value in an update of P: d = da[d < 1.000000 ? 0 : 2] > 0.500000 ? 1.000000 : "
       "2.000000"},
      // The updates before and after every transition run on symbolic states too.
      {"before_update { n = d < 1.0 }", "", "", "",
       "a double value in the update before every transition: n = d < 1.000000"},
      {"after_update { n = d > 1.0 ? 1 : 0 }", "", "", "",
       "a double value in the update after every transition: n = d > 1.000000 ? 1 : 0"},
      // Doubles written as doubles only, or read only by statistical questions.
      {"", "x <= 4", "n == 0", "d = d + 0.25, n = 1", ""},
      {"", "", "", "d = d < 1.0 ? d : 0.0", ""},
      {"void step() { if (d > 1.0) d = 0.0; else d = d + 0.1; }", "", "", "step()", ""},
      {"bool late() { return d > 2.0; }", "x <= 4", "", "n = 1", ""},
      {"", "x <= 3 && x' == (d < 1.0 ? 1.0 : 2.0)", "", "", ""},
      {"after_update { d = d > 1.0 ? 0.0 : d }", "", "", "", ""},
      // Branches that write doubles only and cannot fail: indices their ranges keep inside the
      // array, constant divisors, a function that writes a double.
      {"int[0,2] i; double wa[3];", "", "", "d = d < 1.0 ? wa[i] : 2.0, n = 1", ""},
      {"double wa[3]; void f() { if (d < 1.0) wa[2] = d; }", "", "", "f()", ""},
      {"", "", "", "d = d < 1.0 ? (7 / 2) * 1.0 : 2.0", ""},
      {"double e; double g() { e = 1.0; return 2.0; }", "", "", "d = d < 1.0 ? g() : e", ""},
      {"int ga[2];", "", "", "d = (d < 1.0 && ga[1] > 0) ? 1.0 : 2.0", ""},
  };
  for (const Case &c : cases) {
    const std::string edge = std::string("<transition><source ref=\"a\"/><target ref=\"b\"/>") +
                             "<label kind=\"guard\">" + xmlEscaped(c.guard) + "</label>" +
                             "<label kind=\"assignment\">" + xmlEscaped(c.update) +
                             "</label></transition>";
    Model m(document(xmlEscaped(std::string("clock x; double d = 0.0; int n; ") + c.declarations),
                     "<template><name>P</name><location id=\"a\"><name>A</name>" +
                         (c.invariant[0] != '\0' ? invariant(c.invariant) : std::string()) +
                         "</location><location id=\"b\"><name>B</name></location>"
                         "<init ref=\"a\"/>" +
                         edge + "</template>",
                     "system P;"));
    ASSERT_EQ(m.errors, "") << c.declarations << c.update;
    EXPECT_EQ(m.system->notSymbolicReason(), c.reason) << c.declarations << c.update;
    EXPECT_EQ(m.system->isNotSymbolic(), c.reason[0] != '\0') << c.declarations << c.update;
  }
}

// Symbolic states keep every double at its initial value: a clock rate read from a double that
// an update may write would let the zones grow at the rate the initial value gives, so such a
// model is refused with the rate; a rate no update can change keeps its symbolic answers.
TEST(CompilerLocations, ClockRatesFromWrittenDoublesMakeTheModelNonSymbolic) {
  struct Case {
    const char *declarations;
    const char *rate;   ///< the rate equation in A's invariant
    const char *update; ///< of the edge A -> B
    bool refused;
  };
  const Case cases[] = {
      {"double r = 1.0;", "x' == r", "r = 0.0", true},
      {"double r = 1.0; void s() { r = 0.0; }", "x' == r", "s()", true},
      {"double r = 1.0; void s(double &q) { q = 0.0; }", "x' == r", "s(r)", true},
      {"double r = 1.0; double rate() { return r; }", "x' == rate()", "r = 0.0", true},
      {"double r = 1.0, e = 1.0; int n;", "x' == (n > 0 ? r : e)", "r = 0.0", true},
      {"double ra[2] = {1.0, 1.0}; int n;", "x' == ra[1]", "ra[n] = 0.0", true},
      {"double r = 1.0; before_update { r = 0.0 }", "x' == r", "", true},
      // Rates no update changes.
      {"double r = 1.0; double e;", "x' == r", "e = 0.0", false},
      {"const double R = 1.0;", "x' == R", "", false},
      {"double ra[2] = {1.0, 1.0};", "x' == ra[1]", "ra[0] = 0.0", false},
      {"int k = 1;", "x' == k", "k = 0", false}, // integers are held by symbolic states
  };
  for (const Case &c : cases) {
    Model m(document(xmlEscaped(c.declarations),
                     "<template><name>P</name><declaration>clock x;</declaration>"
                     "<location id=\"a\"><name>A</name>" +
                         invariant(std::string("x <= 5 && ") + c.rate) +
                         "</location><location id=\"b\"><name>B</name></location>"
                         "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
                         "<label kind=\"assignment\">" +
                         xmlEscaped(c.update) + "</label></transition></template>",
                     "system P;"));
    ASSERT_EQ(m.errors, "") << c.declarations << c.rate;
    EXPECT_EQ(m.system->notSymbolicReason(),
              c.refused ? std::string("a double value in the invariant of P.A: ") + c.rate : "")
        << c.declarations << c.rate;
  }
  // A parameter of the template that no update writes is such a rate too; one an update writes
  // is not.
  for (const bool written : {false, true}) {
    Model m(document("",
                     "<template><name>P</name><parameter>double r</parameter>"
                     "<declaration>clock x;</declaration><location id=\"a\"><name>A</name>" +
                         invariant("x' == r") +
                         "</location><location id=\"b\"><name>B</name></location>"
                         "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
                         "<label kind=\"assignment\">" +
                         (written ? "r = 0.0" : "") + "</label></transition></template>",
                     "Q = P(1.0); system Q;"));
    ASSERT_EQ(m.errors, "");
    EXPECT_EQ(m.system->isNotSymbolic(), written);
  }
}

TEST(CompilerLocations, CostAndExponentialRates) {
  Model m(document("",
                   tmpl("clock x; int[0,9] c = 4;", "<label kind=\"exponentialrate\">2</label>"),
                   "system P;"));
  ASSERT_EQ(m.errors, "");
  const Location &a = *m.process(0).getLocation(0);
  ASSERT_NE(a.getExponentialRate(), nullptr);
  EXPECT_EQ(a.getExponentialRateText(), "2");
}

struct FlagCase {
  const char *element;
  bool committed;
  bool urgent;
};

TEST(CompilerLocations, UrgentAndCommittedFlags) {
  const FlagCase cases[] = {
      {"", false, false},
      {"<urgent/>", false, true},
      {"<committed/>", true, false},
  };
  for (const FlagCase &c : cases) {
    Model m(document("", tmpl("", c.element), "system P;"));
    ASSERT_EQ(m.errors, "") << c.element;
    const Location &a = *m.process(0).getLocation(0);
    EXPECT_EQ(a.isCommitted(), c.committed) << c.element;
    EXPECT_EQ(a.isUrgent(), c.urgent) << c.element;
    EXPECT_FALSE(m.process(0).getLocation(1)->isUrgent());
  }
}

TEST(CompilerLocations, AnOutOfRangeInvariantBoundIsACompileError) {
  Model m(document("", tmpl("clock x;", invariant("x <= 2000000000")), "system P;"), false);
  ASSERT_EQ(m.errors, "");
  try {
    m.compile();
    FAIL() << "compiled";
  } catch (const CompileError &e) {
    EXPECT_STREQ(e.what(), "$Out_of_range_clock_constraint");
  }
}

} // namespace
