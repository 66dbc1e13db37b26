// What a dynamic template's arguments tell before an instance is compiled: the fewest values an
// instance holds, measured against the instances the compiler then makes, and which variables a
// reference argument may name.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../tools/xml_text.h"
#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/process.h"
#include "model/transition.h"
#include "model/variable.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

/// A dynamic template: its name, parameters, local declarations and the guard of its one edge.
struct Template {
  const char *name;
  const char *parameters;
  const char *declarations;
  const char *guard;
};

/// A model of dynamic templates (spawned by nobody) and a static M, read from XML, type-checked
/// and compiled.
struct Compiled {
  Compiled(const std::string &globals, const std::vector<Template> &templates) {
    clearChannels();
    Transition::clearTable();
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" +
                      test_tools::xmlEscaped(globals) + "</declaration>";
    for (const Template &t : templates)
      xml += std::string("<template><name>") + t.name + "</name><parameter>" +
             test_tools::xmlEscaped(t.parameters) + "</parameter><declaration>" +
             test_tools::xmlEscaped(t.declarations) +
             "</declaration><location id=\"a\"><name>A</name></location><init ref=\"a\"/>"
             "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">" +
             test_tools::xmlEscaped(t.guard) + "</label></transition></template>";
    xml += "<template><name>M</name><location id=\"a\"><name>A</name></location>"
           "<init ref=\"a\"/></template><system>system M;</system></nta>";
    EXPECT_EQ(VEXA::parseXMLBuffer(xml.c_str(), &model, true), 0);
    for (const auto &error : model.getErrors())
      ADD_FAILURE() << error.toString();
    compiler = CompilerRef(new Compiler(&model));
    system = compiler->compile();
  }
  ~Compiled() {
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }
  Compiled(const Compiled &) = delete;
  Compiled &operator=(const Compiled &) = delete;

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  SystemRef system;
};

/// The values a state carries for a compiled instance: its integer state variables and clocks.
std::int64_t carriedValues(Process &process) {
  std::int64_t count = 0;
  for (const Variable *v : process.getVariables())
    count += dynamic_cast<const StateVariable *>(v) != nullptr ? 1 : 0;
  for (const Variable *v : process.getClocks())
    count += dynamic_cast<const ClockVariable *>(v) != nullptr ? 1 : 0;
  return count;
}

TEST(InstanceValueFloor, CountsWhatTheCompiledInstanceCarries) {
  Compiled m("const int N = 3;\n"
             "dynamic A(const int k); dynamic B(const int k); dynamic C(const int k);\n"
             "dynamic D(const int k, const int j); dynamic E(int[0,3] a, bool b);",
             {
                 {"A", "const int k", "int a[k];", "true"},
                 {"B", "const int k", "int a[k * 2]; clock c;", "true"},
                 {"C", "const int k", "const int n = k + N; int[0,3] v[n]; bool w;", "true"},
                 // Constants, meta variables and doubles are no values of a state.
                 {"D", "const int k, const int j",
                  "int m[2][k]; meta int z[k]; const int t[2] = {1, 2}; double d; int q[j]; "
                  "clock c[j];",
                  "true"},
                 // The counter of the quantifier is the instance's too: the floor leaves it out.
                 {"E", "int[0,3] a, bool b", "int[0,3] x;", "exists (p : E) (p.x > x)"},
             });
  const struct {
    std::int32_t templ;
    std::vector<std::int32_t> arguments;
    std::int64_t floor;
  } cases[] = {
      {0, {4}, 4},        {0, {1}, 1},    {1, {3}, 7},    {2, {2}, 6},
      {3, {2, 3}, 4 + 6}, {3, {1, 1}, 4}, {4, {2, 1}, 1}, {0, {1048575}, 1048575},
  };
  for (const auto &c : cases) {
    const std::string row = "template " + std::to_string(c.templ) + ", first argument " +
                            std::to_string(c.arguments.front());
    EXPECT_EQ(m.compiler->instanceValueFloor(c.templ, c.arguments), c.floor) << row;
    if (c.floor > 1000)
      continue; // not compiled: the point of the floor is that it needs no compile
    ConcreteState state(*m.system);
    const std::int32_t slot = m.compiler->installProcess(c.templ, c.arguments, state);
    Process &process = *m.system->getDynamicTemplates().at(static_cast<std::size_t>(slot - 1));
    // Exact where every size is known and no quantifier adds a counter; never more than the
    // instance carries.
    if (c.templ == 4)
      EXPECT_GT(carriedValues(process), c.floor) << row;
    else
      EXPECT_EQ(carriedValues(process), c.floor) << row;
  }
}

TEST(InstanceValueFloor, ChangesNothingAndTellsArgumentsNoInstanceCanBeMadeWith) {
  Compiled m("dynamic P(const int k);",
             {{"P", "const int k", "int a[k / (k - 2)]; int b[k];", "true"}});
  const std::size_t variables = m.system->getVariables().size();
  const std::int32_t code = m.compiler->getProgram()->mark();
  const Compiler::ExpansionCounts counts = m.compiler->getExpansionCounts();
  // k = 2 divides by zero, k = 0 and k = 1 leave an array empty, k = -1 both.
  const struct {
    std::int32_t k;
    std::optional<std::int64_t> floor;
  } cases[] = {{4, 2 + 4},        {3, 3 + 3},        {2, std::nullopt},
               {1, std::nullopt}, {0, std::nullopt}, {-1, std::nullopt}};
  for (const auto &c : cases)
    EXPECT_EQ(m.compiler->instanceValueFloor(0, std::vector<std::int32_t>{c.k}), c.floor)
        << "k = " << c.k;
  EXPECT_EQ(m.system->getVariables().size(), variables);
  EXPECT_EQ(m.compiler->getProgram()->mark(), code);
  EXPECT_EQ(m.compiler->getExpansionCounts(), counts);
  EXPECT_TRUE(m.system->getDynamicTemplates().empty());
  // The compile of an instance fails where the floor says none can be made.
  for (const auto &c : cases) {
    if (c.floor)
      continue;
    ConcreteState state(*m.system);
    EXPECT_ANY_THROW(m.compiler->installProcess(0, std::vector<std::int32_t>{c.k}, state))
        << "k = " << c.k;
  }
}

TEST(ReferenceFits, NamesOnlyModelStorageOfTheParametersKind) {
  // Variable numbers: t(0) 0, N 1, g 2, h 3, f 4, bc 5, uc 6, m 7, x 8.
  Compiled m(
      "const int N = 2; int[0,9] g; int h; bool f; broadcast chan bc;\n"
      "urgent broadcast chan uc; meta int[0,9] m; clock x;\n"
      "dynamic P(int[0,9] &r, int &s, bool &b, broadcast chan &c, const int[0,9] &cr);",
      {{"P", "int[0,9] &r, int &s, bool &b, broadcast chan &c, const int[0,9] &cr", "", "true"}});
  ASSERT_EQ(m.system->findVariable("g")->getNumber(), 2);
  ASSERT_EQ(m.system->getClockVariable(1)->getNumber(), 8);
  const struct {
    std::uint32_t parameter;
    std::int32_t number;
    bool fits;
  } cases[] = {
      {0, 2, true},        // int[0,9] & to int[0,9] g
      {0, 7, true},        // to the meta int[0,9] m
      {0, 3, false},       // to plain int h: other bounds
      {0, 0, false},       // to the reference clock
      {0, 8, false},       // to clock x
      {0, 1, false},       // to the constant N
      {0, 5, false},       // to a channel
      {0, 4, false},       // to bool f: other bounds
      {0, -1, false},      // no variable
      {0, 9, false},       // beyond the variables
      {0, 1 << 28, false}, // a spawned process's variable
      {1, 3, true},        // int & to int h
      {1, 2, false},       // to int[0,9] g
      {2, 4, true},        // bool & to bool f
      {2, 2, false},       // to an int
      {3, 5, true},        // broadcast chan & to bc
      {3, 6, false},       // to an urgent broadcast channel: more than the parameter allows
      {3, 2, false},       // to an int
      {4, 2, true},        // const int[0,9] & to g
      {4, 1, false},       // to the constant N
  };
  for (const auto &c : cases) {
    std::vector<std::int32_t> arguments{2, 3, 4, 5, 2};
    arguments[c.parameter] = c.number;
    EXPECT_EQ(m.compiler->referenceFits(0, arguments, c.parameter), c.fits)
        << "parameter " << c.parameter << ", variable " << c.number;
  }
}

} // namespace
