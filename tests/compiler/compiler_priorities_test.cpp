// Channel priorities: the relation built from the priority declarations, the default level, the
// refusal of inconsistent declarations, and the full-priority-order switch (its
// tests run in a process started with the switch; elsewhere they are skipped).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../tools/xml_text.h"
#include "compiler/compiler.h"
#include "model/channel_table.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/transition.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

/// A checked model of the global declarations `globals`, template P (location A, one edge per
/// synchronisation in `syncs`) and template Q (location B), under the system line `system`.
/// The channel and transition tables are emptied around it, as the model checker does.
class PriorityModel {
public:
  PriorityModel(const std::string &globals, const std::string &system,
                const std::vector<std::string> &syncs = {}) {
    clearChannels();
    Transition::clearTable();
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                      test_tools::xmlEscaped(globals) +
                      "</declaration><template><name>P</name><location id=\"a\"><name>A</name>"
                      "</location><init ref=\"a\"/>";
    for (const std::string &sync : syncs) {
      doc += "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"synchronisation\">" +
             test_tools::xmlEscaped(sync) + "</label></transition>";
    }
    doc += "</template><template><name>Q</name><location id=\"b\"><name>B</name></location>"
           "<init ref=\"b\"/></template><system>" +
           test_tools::xmlEscaped(system) + "</system></nta>";
    if (VEXA::parseXMLBuffer(doc.c_str(), &model, true) != 0) {
      errors = "not a document";
    }
    for (const auto &e : model.getErrors()) {
      errors += e.message + ";";
    }
    compiler = CompilerRef(new Compiler(&model));
  }
  PriorityModel(const PriorityModel &) = delete;
  PriorityModel &operator=(const PriorityModel &) = delete;
  ~PriorityModel() {
    system = SystemRef();
    compiler = CompilerRef();
    clearChannels();
    Transition::clearTable();
  }

  System &compile() {
    system = compiler->compile();
    return *system;
  }
  /// Every ordered pair (higher, lower) of channel numbers, default 0 included.
  std::vector<std::pair<int, int>> relation() const {
    std::vector<std::pair<int, int>> pairs;
    const std::int32_t n = system->getPriorityChannelCount();
    for (std::int32_t a = 0; a <= n; ++a) {
      for (std::int32_t b = 0; b <= n; ++b) {
        if (system->hasPriorityOver(a, b)) {
          pairs.emplace_back(a, b);
        }
      }
    }
    return pairs;
  }

  VEXA::TimedAutomataSystem model;
  CompilerRef compiler;
  SystemRef system;
  std::string errors;
};

using Pairs = std::vector<std::pair<int, int>>;

struct RelationCase {
  const char *name;
  const char *declarations; ///< after "chan a, b, c; chan d[3];" (a 1, b 2, c 3, d 4-6)
  Pairs relation;           ///< (higher, lower), in row order
};

TEST(ChannelPriorities, RelationFromTheDeclarations) {
  const RelationCase cases[] = {
      {"one step", "chan priority a < b;", {{2, 1}}},
      {"a shared level", "chan priority a, b < c;", {{3, 1}, {3, 2}}},
      {"an array names its elements", "chan priority a < d;", {{4, 1}, {5, 1}, {6, 1}}},
      {"an element of an array", "chan priority d[2] < d[0];", {{4, 6}}},
      {"three levels close transitively", "chan priority a < b < c;", {{2, 1}, {3, 1}, {3, 2}}},
      // Every channel the declarations leave out takes the place of the default.
      {"unlisted channels at the default's place",
       "chan priority a < default < b;",
       {{0, 1}, {2, 0}, {2, 1}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
      {"two declarations", "chan priority a < b; chan priority c < a;", {{1, 3}, {2, 1}, {2, 3}}},
  };
  for (const RelationCase &c : cases) {
    SCOPED_TRACE(c.name);
    PriorityModel m(std::string("chan a, b, c; chan d[3]; ") + c.declarations, "system P;");
    ASSERT_EQ(m.errors, "");
    System &s = m.compile();
    EXPECT_TRUE(s.hasPriorities());
    EXPECT_EQ(s.getPriorityChannelCount(), 6);
    EXPECT_EQ(m.relation(), c.relation);
  }
}

TEST(ChannelPriorities, ItemsResolveToLevelsInIndexOrder) {
  PriorityModel m("chan a; chan d[2][2]; chan priority a < d;", "system P;");
  ASSERT_EQ(m.errors, "");
  m.compile();
  const VEXA::chan_priority_t &record = m.model.getChanPriorities().front();
  std::vector<bool> mentioned(6, false);
  std::vector<std::int32_t> level;
  m.compiler->resolvePriorityChannels(record.tail.front().second, level, mentioned);
  m.compiler->resolvePriorityChannels(VEXA::expression_t(), level, mentioned);
  EXPECT_EQ(level, (std::vector<std::int32_t>{2, 3, 4, 5, 0}));
  EXPECT_EQ(mentioned, (std::vector<bool>{true, false, true, true, true, true}));
}

TEST(ChannelPriorities, AProcessPriorityAloneGivesTheFlagAndNoChannelPair) {
  PriorityModel m("chan a, b;", "system P < Q;");
  ASSERT_EQ(m.errors, "");
  System &s = m.compile();
  EXPECT_TRUE(s.hasPriorities());
  EXPECT_EQ(m.relation(), Pairs{});
  EXPECT_EQ(s.getProcesses().at(1)->getPriority(), 1);
}

TEST(ChannelPriorities, WithoutDeclarationNothingIsSet) {
  PriorityModel m("chan a, b;", "system P, Q;");
  ASSERT_EQ(m.errors, "");
  EXPECT_FALSE(m.compile().hasPriorities());
}

TEST(ChannelPriorities, TheHigherOfTwoEnabledSynchronisationsGoesFirst) {
  // P offers a! and b! together; Q takes both. With a < b the edge on b wins.
  PriorityModel m("chan a, b; chan priority a < b;", "system P, Q;", {"a!", "b!"});
  ASSERT_EQ(m.errors, "");
  System &s = m.compile();
  const Process &p = *s.getProcesses().at(0);
  ASSERT_EQ(p.getEdges().size(), 2u);
  const std::int32_t onA = *p.getEdges()[0]->getChannels().begin();
  const std::int32_t onB = *p.getEdges()[1]->getChannels().begin();
  EXPECT_EQ(onA, 1);
  EXPECT_EQ(onB, 2);
  EXPECT_TRUE(s.hasPriorityOver(onB, onA));
  EXPECT_FALSE(s.hasPriorityOver(onA, onB));
}

struct FaultCase {
  const char *name;
  const char *declarations;
  const char *message;
};

// Items that cannot be evaluated are among the evaluation faults of all system-level
// declarations (compiler_evaluation_faults_test.cpp).
TEST(ChannelPriorities, InconsistentPrioritiesAreCompileErrorsOnTheWholeText) {
  const FaultCase cases[] = {
      {"a cycle", "chan priority a < b; chan priority b < a;",
       "$Inconsistent_priorities_for_channels 1 $and 1"},
      {"a cycle through the default", "chan priority a < default; chan priority default < a;",
       "$Inconsistent_priorities_for_channels 0 $and 0"},
  };
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.name);
    PriorityModel m(std::string("chan a, b; chan d[3]; ") + c.declarations, "system P;");
    ASSERT_EQ(m.errors, "");
    try {
      m.compile();
      ADD_FAILURE() << "compiled";
    } catch (const CompileError &e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.getPosition().start, 0);
      EXPECT_EQ(e.getPosition().end, 2147483647);
    }
  }
}

// --- Under the full-priority-order switch (a test process of its own). --------------------

class FullPriorityOrder : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Compiler::fullPriorityOrder()) {
      GTEST_SKIP() << "runs only with KARVEL_FORCE_FULL_PRIORITY_ORDER set";
    }
  }
};

TEST_F(FullPriorityOrder, TwoDeclarationsAreRefused) {
  PriorityModel m("chan a, b; chan priority a < b; chan priority a < default;", "system P;");
  ASSERT_EQ(m.errors, "");
  try {
    m.compile();
    FAIL() << "compiled";
  } catch (const CompileError &e) {
    EXPECT_STREQ(e.what(), "$Priority_declaration_must_be_on_single_line");
    EXPECT_EQ(e.getPosition().start, 0);
    EXPECT_EQ(e.getPosition().end, 2147483647);
  }
}

TEST_F(FullPriorityOrder, WithoutTheDefaultTheFirstLevelSitsDirectlyAboveIt) {
  PriorityModel m("chan a, b, c; chan priority a < b;", "system P;");
  ASSERT_EQ(m.errors, "");
  System &s = m.compile();
  // a above the default, b above a; c, unlisted, stands with the default.
  EXPECT_EQ(m.relation(), (Pairs{{1, 0}, {1, 3}, {2, 0}, {2, 1}, {2, 3}}));
  EXPECT_TRUE(s.isPriorityOrderTotal());
}

TEST_F(FullPriorityOrder, OneDeclarationWithTheDefaultIsKeptAsItIs) {
  PriorityModel m("chan a, b; chan priority default < a, b;", "system P;");
  ASSERT_EQ(m.errors, "");
  System &s = m.compile();
  EXPECT_EQ(m.relation(), (Pairs{{1, 0}, {2, 0}}));
  EXPECT_TRUE(s.isPriorityOrderTotal());
}

TEST_F(FullPriorityOrder, AProcessPriorityAloneIsATotalOrder) {
  PriorityModel m("chan a;", "system P < Q;");
  ASSERT_EQ(m.errors, "");
  EXPECT_TRUE(m.compile().isPriorityOrderTotal());
}

} // namespace
