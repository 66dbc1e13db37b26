// Processes of the system line: expansion of free parameters into named processes, their
// priorities, parameter texts and location tables, and the refusal of empty ranges and of
// models too large to expand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile5_model.h"

namespace {

using compile5::document;
using compile5::Model;

// Builds a template with locations A and B and one edge from A to B. The ids are prefixed with the
// name, P giving Pa and Pb, so that two templates can share a document. The parameters are escaped
// here, which a text such as int &r needs, but the declarations are inserted as they are and must
// already be valid XML text.
std::string tmpl(const std::string &name, const std::string &parameters,
                 const std::string &declarations = "clock x;") {
  return "<template><name>" + name + "</name><parameter>" + test_tools::xmlEscaped(parameters) +
         "</parameter><declaration>" + declarations + "</declaration><location id=\"" + name +
         "a\"><name>A</name></location>"
         "<location id=\"" +
         name + "b\"><name>B</name></location><init ref=\"" + name +
         "a\"/><transition><source ref=\"" + name + "a\"/><target ref=\"" + name +
         "b\"/></transition></template>";
}

struct ExpansionCase {
  const char *parameters;
  const char *system;
  std::vector<std::string> names;
};

TEST(CompilerProcesses, FreeParametersExpandInAscendingOrderFirstSlowest) {
  // With two free parameters the last one varies fastest, so P(0,1) comes before P(1,0). The value
  // -1 appears in a name as an unsigned 32-bit number, 4294967295. In the last case Q binds the
  // value 1 and keeps its plain name, while P is still free and expands to both values, so 1
  // occurs in two processes.
  const ExpansionCase cases[] = {
      {"int[0,2] i", "system P;", {"P(0)", "P(1)", "P(2)"}},
      {"int[0,1] i, int[0,1] j", "system P;", {"P(0,0)", "P(0,1)", "P(1,0)", "P(1,1)"}},
      {"int[-1,-1] i", "system P;", {"P(4294967295)"}},
      {"int[0,1] i", "Q = P(1); system Q, P;", {"Q", "P(0)", "P(1)"}},
  };
  for (const ExpansionCase &c : cases) {
    Model m(document("", tmpl("P", c.parameters), c.system));
    ASSERT_EQ(m.errors, "") << c.parameters;
    EXPECT_EQ(m.processNames(), c.names) << c.parameters;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      Process &p = m.process(i);
      EXPECT_EQ(p.getIndex(), static_cast<std::int32_t>(i));
      EXPECT_EQ(p.getTemplateName(), "P");
      EXPECT_EQ(p.getPriority(), 0);
      ASSERT_EQ(p.getLocationCount(), 2);
      // Every process has locations of its own, numbered by their place in the table.
      EXPECT_EQ(p.getLocation(0)->getProcessIndex(), static_cast<std::int32_t>(i));
      // Location numbers run on across processes. With two locations each, process i starts at 2 *
      // i, so process 3 owns numbers 6 and 7, and four processes fill a table of 8.
      EXPECT_EQ(p.getLocation(0)->getNumber(), static_cast<std::int32_t>(2 * i));
      EXPECT_EQ(p.getInitialLocation(), p.getLocation(0));
      ASSERT_EQ(p.getEdges().size(), 1u);
      EXPECT_EQ(p.getEdges()[0]->getSource(), p.getLocation(0));
      EXPECT_EQ(p.getEdges()[0]->getTarget(), p.getLocation(1));
    }
    EXPECT_EQ(m.system->getLocationTable().size(), static_cast<std::int32_t>(2 * c.names.size()));
  }
}

TEST(CompilerProcesses, BoundParametersTakeTheirValuesAndTexts) {
  // Q is a partial instance: k stays free and expands over 0 to 3, r is bound to the global g, and
  // i is bound to k.
  Model m(document("int g;", tmpl("P", "int &r, const int i", "clock x; int[0,9] v = i + 1;"),
                   "Q(const int[0,3] k) = P(g, k); system Q;"));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.processNames(), (std::vector<std::string>{"Q(0)", "Q(1)", "Q(2)", "Q(3)"}));
  std::string texts;
  for (const auto &[name, value] : m.process(2).getParameterTexts()) {
    texts += name + "=" + value + ";";
  }
  // The free parameter shows its value, k=2, whereas the bound ones show the text of their
  // argument, so i reads k and not 2. The free parameter comes first.
  EXPECT_EQ(texts, "k=2;r=g;i=k;");
  // Each copy's local initialiser sees its own parameter value; locals are named after it.
  auto s = m.concrete();
  // v is i + 1 and i takes the value of k, which gives 1 for Q(0) and 4 for Q(3), both within
  // int[0,9].
  EXPECT_EQ(m.variable("Q(0).v").getValue(s.get()), 1);
  EXPECT_EQ(m.variable("Q(3).v").getValue(s.get()), 4);
  EXPECT_NE(m.system->findVariable("Q(1).x"), nullptr);
}

TEST(CompilerProcesses, ClockAndVariablesOfEachProcessAreItsOwn) {
  Model m(document("", tmpl("P", "int[0,1] i"), "system P;"));
  ASSERT_EQ(m.errors, "");
  EXPECT_EQ(m.system->getClockCount(), 3); // the reference clock and one per process
  ASSERT_EQ(m.process(1).getClocks().size(), 1u);
  // The clock is declared as plain x in the template; the process name in front keeps the two
  // copies apart.
  EXPECT_EQ(m.process(1).getClocks()[0]->getName(), "P(1).x");
}

TEST(CompilerProcesses, AnEmptyParameterRangeIsACompileError) {
  // N is 0, so the range is int[1,0] and holds no value. The model itself loads without errors;
  // the fault comes up when compile() evaluates the bounds, hence the call inside the try.
  Model m(document("const int N = 0;", tmpl("P", "int[1,N] i"), "system P;"), false);
  ASSERT_EQ(m.errors, "");
  try {
    m.compile();
    FAIL() << "compiled";
  } catch (const CompileError &e) {
    EXPECT_STREQ(e.what(), "$Upper_bound_must_be_larger_than_lower_bound");
    EXPECT_GT(e.getPosition().end, e.getPosition().start);
  }
}

TEST(CompilerProcesses, AHugeParameterRangeIsRefusedAtItsRangeBeforeAnyLocationIsAdded) {
  // 2 x 65536 x 65536 locations would wrap a 32-bit count to 0; the second range is the one
  // that takes the processes past their limit.
  const std::string parameters = "int[0,65535] i, int[0,65535] j";
  // The two ranges give 65536 x 65536 = 2^32 processes, and with two locations each 2^33
  // locations, which is 0 modulo 2^32. A check on a wrapped 32-bit product would let the model
  // through.
  Model m(document("", tmpl("P", parameters), "system P;"), false);
  ASSERT_EQ(m.errors, "");
  try {
    m.compile();
    FAIL() << "compiled";
  } catch (const CompileError &e) {
    // rfind with start position 0 can match at the very beginning or not at all, so this tests
    // that the message starts with kModelTooLarge, whatever follows it.
    EXPECT_EQ(std::string(e.what()).rfind(kModelTooLarge, 0), 0U) << e.what();
    const VEXA::position_t at = e.getPosition();
    EXPECT_GT(at.end, at.start);
  }
  // The system is reached through the compiler because compile() threw instead of returning one.
  EXPECT_EQ(m.compiler->getSystem()->getLocationTable().size(), 0);
}

TEST(CompilerProcesses, ProcessesWithinTheirLimitMayStillHaveTooManyLocations) {
  // 65536 processes of 257 locations: one location more than the table holds per process.
  std::string locations;
  // 65536 x 257 is 16842752 locations, whereas 256 per process would make 16777216, or 2^24. The
  // process count alone is accepted, so the refusal has to come from the location count.
  for (int n = 0; n < 257; ++n)
    locations += "<location id=\"L" + std::to_string(n) + "\"/>";
  const std::string big = "<template><name>P</name><parameter>const int[0,65535] i</parameter>" +
                          locations + "<init ref=\"L0\"/></template>";
  Model m(document("", big, "system P;"), false);
  ASSERT_EQ(m.errors, "");
  EXPECT_THROW(m.compile(), RuntimeError);
  // The table is still empty, so the total is checked before the first location goes in and not
  // when the table runs full.
  EXPECT_EQ(m.compiler->getSystem()->getLocationTable().size(), 0);
}

TEST(CompilerProcesses, ExpandedProcessesShareThePriorityOfTheirName) {
  // The system line is written already escaped, &lt; standing for the < that ranks R and P. R has
  // no parameters and becomes a single process under its plain name, at index 0 ahead of the three
  // copies of P.
  Model m(document("", tmpl("P", "int[0,2] i") + tmpl("R", ""), "system R &lt; P;"));
  ASSERT_EQ(m.errors, "");
  ASSERT_EQ(m.processNames(), (std::vector<std::string>{"R", "P(0)", "P(1)", "P(2)"}));
  // The priority is looked up under the template name P, not under an expanded name such as P(0).
  const std::int32_t p = m.model.getProcPriority("P");
  // The two levels must differ, or the comparisons below would also hold if every process had the
  // same priority.
  EXPECT_NE(p, m.model.getProcPriority("R"));
  EXPECT_EQ(m.process(0).getPriority(), m.model.getProcPriority("R"));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(m.process(i).getPriority(), p) << i;
  }
}

} // namespace
