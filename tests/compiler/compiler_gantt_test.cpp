// Gantt charts, IO declarations and progress measures compiled through the compile driver: chart
// expansion over parameters and selects, entry values and conditions on the initial state, the
// channel sets an IO declaration marks. Their evaluation faults are tested with those of the
// other system-level declarations (compiler_evaluation_faults_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tools/xml_text.h"
#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/process.h"
#include "model/transition.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

/// Globals, template P(int[0,1] k) with locations A (initial) and B, and the system text.
class ChartModel {
public:
  // The channel and transition tables are shared between models, so they are emptied first; the
  // channel numbers the tests use, such as 1 for a, rely on that. P leaves its parameter k open,
  // so "system P" stands for P(0) and P(1). Both texts are escaped because they contain characters
  // such as > and &.
  ChartModel(const std::string &globals, const std::string &system) {
    clearChannels();
    Transition::clearTable();
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
        test_tools::xmlEscaped(globals) +
        "</declaration><template><name>P</name><parameter>int[0,1] k</parameter>"
        "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name>"
        "</location><init ref=\"a\"/></template><system>" +
        test_tools::xmlEscaped(system) + "</system></nta>";
    // Parse problems are collected in errors instead of being thrown, so a test has to check that
    // errors is empty before it calls compile().
    if (VEXA::parseXMLBuffer(doc.c_str(), &model, true) != 0) {
      errors = "not a document";
    }
    for (const auto &e : model.getErrors()) {
      errors += e.message + ";";
    }
    compiler = CompilerRef(new Compiler(&model));
  }
  // The compiler keeps the address of this object's model, so a copy would end up with a compiler
  // working on another object's model.
  ChartModel(const ChartModel &) = delete;
  ChartModel &operator=(const ChartModel &) = delete;
  // The system and the compiler are released before the shared tables are cleared, and the model
  // goes last as the first member declared. The next test then starts from empty tables.
  ~ChartModel() {
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }
  // Stores the handle in the member so that the returned reference stays valid for the life of
  // this object. It has to run before chartNames(), which reads that member.
  System &compile() {
    system = compiler->compile();
    return *system;
  }
  // Joins a row's name and chart number, as in "G(1,0)#1", so one comparison covers names,
  // numbering and order.
  std::vector<std::string> chartNames() const {
    std::vector<std::string> names;
    for (const GanttRow &row : system->getGanttRows()) {
      names.push_back(row.name + "#" + std::to_string(row.chart));
    }
    return names;
  }

  // Members are destroyed in reverse order, so the model must stay declared ahead of the compiler
  // that points to it.
  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  SystemRef system;
  std::string errors;
};

using Names = std::vector<std::string>;

// The first parameter changes fastest: with two parameters over 0 and 1, G(1,0) comes second and
// G(0,1) third. Chart numbers run on across declarations, so H after two G rows gets 2.
TEST(GanttCharts, ParametersExpandFirstFastest) {
  struct Case {
    const char *gantt;
    Names names;
  };
  const Case cases[] = {
      {"gantt { G(i : int[0,2]) : true -> i; }", {"G(0)#0", "G(1)#1", "G(2)#2"}},
      {"gantt { G(i : int[0,1], j : int[0,1]) : true -> i; }",
       {"G(0,0)#0", "G(1,0)#1", "G(0,1)#2", "G(1,1)#3"}},
      {"gantt { G(i : int[-2,-1]) : true -> i; H : true -> 1; }", {"G(-2)#0", "G(-1)#1", "H#2"}},
      {"gantt { H : true -> 1; }", {"H#0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gantt);
    ChartModel m("int v = 1;", std::string("system P;\n") + c.gantt);
    ASSERT_EQ(m.errors, "");
    m.compile();
    EXPECT_EQ(m.chartNames(), c.names);
  }
}

// The outer parameter i is visible both in the process name P(i) and inside the entries' own
// selects, so each row must be expanded with its own i.
TEST(GanttCharts, EntriesOnTheInitialState) {
  // P(0) and P(1) start in A; v is 1.
  ChartModel m("int v = 1;", "system P;\n"
                             "gantt { G(i : int[0,1]) : P(i).A -> i + 10, "
                             "for (j : int[0,2]) v == j -> 20 + j + i, "
                             "for (j : int[3,2]) P(0).B -> j; }");
  ASSERT_EQ(m.errors, "");
  System &s = m.compile();
  std::unique_ptr<ConcreteState> state = s.getInitialConcreteState();
  ASSERT_EQ(s.getGanttRows().size(), 2u);
  for (std::int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const GanttRow &row = s.getGanttRows()[static_cast<std::size_t>(i)];
    // One pair, three select values, and an empty select range standing for its lower bound.
    ASSERT_EQ(row.entries.size(), 5u);
    std::vector<std::int32_t> conditions;
    std::vector<std::int32_t> values;
    for (const auto &[condition, value] : row.entries) {
      conditions.push_back(condition->evaluate(state.get()));
      values.push_back(value->evaluate(state.get()));
    }
    // P(i).A holds in the initial state, v == j holds for j = 1 alone, and P(0) is not in B, which
    // gives 1, 0, 1, 0, 0.
    EXPECT_EQ(conditions, (std::vector<std::int32_t>{1, 0, 1, 0, 0}));
    // For i = 1 the values are 11, 21, 22, 23 and 3. The last does not depend on i.
    EXPECT_EQ(values, (std::vector<std::int32_t>{10 + i, 20 + i, 21 + i, 22 + i, 3}));
  }
}

TEST(ProgressMeasures, StoredInOrderWithAndWithoutGuard) {
  ChartModel m("int v = 3;", "system P;\nprogress { v; v > 2 : v + 1; }");
  ASSERT_EQ(m.errors, "");
  System &s = m.compile();
  std::unique_ptr<ConcreteState> state = s.getInitialConcreteState();
  const auto &measures = s.getProgressMeasures();
  ASSERT_EQ(measures.size(), 2u);
  // A measure without a guard has an empty first member, so callers must test it before evaluating
  // it.
  EXPECT_FALSE(measures[0].first);
  EXPECT_EQ(measures[0].second->evaluate(state.get()), 3);
  ASSERT_TRUE(measures[1].first);
  EXPECT_EQ(measures[1].first->evaluate(state.get()), 1);
  EXPECT_EQ(measures[1].second->evaluate(state.get()), 4);
}

// Reads one bit from a set packed 32 channels to a word: channel 33 is bit 1 of word 1. A set may
// have fewer words than the channel needs, or none, and such a channel counts as unmarked.
bool marked(const std::vector<std::uint32_t> &set, std::int32_t channel) {
  const auto word = static_cast<std::size_t>(channel) / 32;
  return word < set.size() && ((set[word] >> (channel % 32)) & 1U) != 0;
}

TEST(IODeclarations, MarkTheChannelSetsOfTheNamedProcess) {
  ChartModel m("chan a, b, c;", "system P;\nIO P { a?, b! }");
  ASSERT_EQ(m.errors, "");
  // The model text has no constant arguments for a declaration: name P(1) and add a CSP entry.
  VEXA::iodecl_t &io = m.model.getGlobals().iodecl.front();
  io.param.push_back(VEXA::expression_t::createConstant(1));
  // The CSP entry is a copy of the first input, so channel a, number 1, is expected in both the
  // input and the CSP set.
  io.csp.push_back(io.inputs.front());
  System &s = m.compile();
  const Process &p0 = *s.getProcesses().at(0);
  const Process &p1 = *s.getProcesses().at(1);
  // Confirms that index 1 really is P(1) before its sets are checked.
  ASSERT_EQ(p1.getName(), "P(1)");
  EXPECT_TRUE(marked(p1.getInputChannels(), 1));
  EXPECT_FALSE(marked(p1.getInputChannels(), 2));
  EXPECT_TRUE(marked(p1.getOutputChannels(), 2));
  EXPECT_TRUE(marked(p1.getCspChannels(), 1));
  EXPECT_FALSE(marked(p1.getCspChannels(), 2));
  // The process that was not named must have sets without a single word, which is stricter than
  // having no bit set.
  EXPECT_TRUE(p0.getInputChannels().empty());
  EXPECT_TRUE(p0.getOutputChannels().empty());
  EXPECT_TRUE(p0.getCspChannels().empty());
}

TEST(IODeclarations, NamingNoProcessChangesNothing) {
  ChartModel m("chan a;", "system P;\nIO P { a? }");
  ASSERT_EQ(m.errors, "");
  // -1 is written as an unsigned number: "P(4294967295)" names no process.
  m.model.getGlobals().iodecl.front().param.push_back(VEXA::expression_t::createConstant(-1));
  // An IO declaration that matches no process is passed over without an exception.
  System &s = m.compile();
  for (const ProcessRef &p : s.getProcesses()) {
    EXPECT_TRUE(p->getInputChannels().empty()) << p->getName();
  }
}

} // namespace
