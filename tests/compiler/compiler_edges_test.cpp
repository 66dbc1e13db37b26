// Edges of compiled processes: selects, branch points, identities, synchronisations and their
// channel sets, guards as predicates and clock constraints, updates, and the clock part of a
// guard.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compile5_model.h"
#include "dbm/bound.h"
#include "model/symbolic_state.h"

namespace {

using compile5::document;
using compile5::Model;

/// Template P with locations A (initial), B and C and the given transitions (XML text).
std::string tmpl(const std::string &declarations, const std::string &transitions,
                 const std::string &extra = "") {
  return "<template><name>P</name><declaration>" + declarations +
         "</declaration><location id=\"a\"><name>A</name></location><location id=\"b\"><name>B"
         "</name></location><location id=\"c\"><name>C</name></location>" +
         extra + "<init ref=\"a\"/>" + transitions + "</template>";
}

std::string edge(const std::string &source, const std::string &target, const std::string &labels) {
  return "<transition><source ref=\"" + source + "\"/><target ref=\"" + target + "\"/>" + labels +
         "</transition>";
}

std::string label(const std::string &kind, const std::string &text) {
  return "<label kind=\"" + kind + "\">" + test_tools::xmlEscaped(text) + "</label>";
}

std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> identities(const Edge &e) {
  std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> out;
  for (const Edge::Identity &i : e.getIdentities()) {
    out.emplace_back(i.edgeNumber, i.selectValues);
  }
  return out;
}

TEST(CompilerEdges, ASelectGivesOneEdgePerValueWithItsIdentity) {
  Model m(document("int v;",
                   tmpl("", edge("a", "b",
                                 label("select", "i : int[0,3]") + label("guard", "v != i") +
                                     label("assignment", "v = i"))),
                   "system P;"));
  ASSERT_EQ(m.errors, "");
  const auto &edges = m.process(0).getEdges();
  ASSERT_EQ(edges.size(), 4u);
  for (std::int32_t i = 0; i < 4; ++i) {
    const Edge &e = *edges[static_cast<std::size_t>(i)];
    using Ids = std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>;
    EXPECT_EQ(identities(e), (Ids{{0, {i}}}));
    EXPECT_EQ(e.getBranchPoint(), 0);
    auto s = m.concrete();
    // The select value is substituted: the guard holds for every value but v's (0).
    EXPECT_EQ(e.isEnabled(s.get()), i != 0) << i;
    e.getUpdate()->evaluate(s.get());
    EXPECT_EQ(m.variable("v").getValue(s.get()), i);
  }
}

TEST(CompilerEdges, ABranchPointMergesIncomingAndOutgoingEdges) {
  const std::string transitions =
      edge("a", "bp", label("select", "k : int[1,2]") + label("assignment", "v = v * 10 + k")) +
      edge("bp", "b", label("probability", "3") + label("assignment", "v = v * 10 + 7")) +
      edge("bp", "c", label("probability", "5"));
  Model m(document("int v;", tmpl("", transitions, "<branchpoint id=\"bp\"/>"), "system P;"));
  ASSERT_EQ(m.errors, "");
  const auto &edges = m.process(0).getEdges();
  ASSERT_EQ(edges.size(), 4u); // two select values times two branches
  using Ids = std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>;
  const Ids expected[] = {
      {{1, {}}, {0, {1}}}, {{2, {}}, {0, {1}}}, {{1, {}}, {0, {2}}}, {{2, {}}, {0, {2}}}};
  const std::int32_t weights[] = {3, 5, 3, 5};
  const std::int32_t values[] = {17, 1, 27, 2};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge &e = *edges[i];
    EXPECT_EQ(identities(e), expected[i]) << i;
    EXPECT_EQ(e.getBranchPoint(), 1) << i; // the edge into the branch point is edge 0
    auto s = m.concrete();
    EXPECT_EQ(e.getProbability()->evaluate(s.get()), weights[i]) << i;
    EXPECT_EQ(e.getSource(), m.process(0).getLocation(0));
    EXPECT_EQ(e.getTarget(), m.process(0).getLocation(i % 2 == 0 ? 1 : 2));
    // The incoming update runs first.
    e.getUpdate()->evaluate(s.get());
    EXPECT_EQ(m.variable("v").getValue(s.get()), values[i]) << i;
  }
}

struct SyncCase {
  const char *sync;
  std::set<std::int32_t> channels;
  std::int32_t value;
};

TEST(CompilerEdges, SynchronisationsCarryTheirChannelSets) {
  const SyncCase cases[] = {
      {"", {}, 0},       {"c?", {-3}, -3},        {"c!", {3}, 3},
      {"d[1]!", {5}, 5}, {"d[j]?", {-5, -4}, -4}, {"u!", {1}, 1},
  };
  for (const SyncCase &c : cases) {
    const std::string labels = c.sync[0] == '\0' ? "" : label("synchronisation", c.sync);
    Model m(document("urgent chan u; broadcast chan b; chan c, d[2]; int[0,1] j;",
                     tmpl("", edge("a", "b", labels)), "system P;"));
    ASSERT_EQ(m.errors, "") << c.sync;
    const Edge &e = m.edge(0, 0);
    EXPECT_EQ(e.getChannels(), c.channels) << c.sync;
    EXPECT_EQ(e.getSyncText(), c.sync[0] == '\0' ? std::string("tau") : std::string(c.sync));
    auto s = m.concrete();
    EXPECT_EQ(e.getSync()->evaluate(s.get()), c.value) << c.sync;
  }
}

TEST(CompilerEdges, AChannelIndexedByAParameterCoversWhatTheParameterMayHold) {
  struct Case {
    const char *parameter;
    const char *argument;
    std::set<std::int32_t> channels;
  };
  // d[0], d[1] and d[2] are channels 1, 2 and 3.
  const Case cases[] = {
      {"const int[0,2] p", "1", {2}}, // a constant: its argument only
      {"int[0,2] p", "1", {1, 2, 3}}, // a variable of its own: anything of its type
      {"int[0,1] &p", "g", {1, 2}},   // a reference: what the bound variable holds
  };
  for (const Case &c : cases) {
    std::string templ = tmpl("", edge("a", "b", label("synchronisation", "d[p]!")));
    templ.insert(templ.find("</name>") + 7,
                 std::string("<parameter>") + test_tools::xmlEscaped(c.parameter) + "</parameter>");
    Model m(document("chan d[3]; int[0,1] g;", templ,
                     std::string("Q = P(") + c.argument + "); system Q;"));
    ASSERT_EQ(m.errors, "") << c.parameter;
    EXPECT_EQ(m.edge(0, 0).getChannels(), c.channels) << c.parameter;
  }
}

struct GuardCase {
  const char *guard;
  double x;
  bool enabled;    // the predicate on a concrete state with clock x
  bool constraint; // whether the constraint is the constant 1
};

TEST(CompilerEdges, GuardsArePredicatesAndClockConstraints) {
  const GuardCase cases[] = {
      {"v == 0", 0.0, true, true},
      {"v == 1", 0.0, false, true},
      {"x >= 3 && v == 0", 2.0, false, false},
      {"x >= 3 && v == 0", 3.0, true, false},
      {"x > 3 || v == 1", 3.0, false, false},
      {"x - y < 2", 1.0, true, false},
  };
  for (const GuardCase &c : cases) {
    Model m(document("int v; clock x, y;", tmpl("", edge("a", "b", label("guard", c.guard))),
                     "system P;"));
    ASSERT_EQ(m.errors, "") << c.guard;
    const Edge &e = m.edge(0, 0);
    EXPECT_EQ(e.getGuardText(), c.guard);
    auto s = m.concrete({c.x, 0.0});
    EXPECT_EQ(e.isEnabled(s.get()) != 0, c.enabled) << c.guard;
    auto constant = dynamic_cast<Constant *>(e.getGuardConstraint());
    EXPECT_EQ(constant != nullptr && constant->evaluate(nullptr) == 1, c.constraint) << c.guard;
  }
}

TEST(CompilerEdges, GuardConstraintsOnTheInitialZone) {
  Model m(document(
      "clock x;",
      tmpl("", edge("a", "b", label("guard", "x >= 3")) + edge("a", "c", label("guard", "x <= 3"))),
      "system P;"));
  ASSERT_EQ(m.errors, "");
  // The initial zone is the origin: x >= 3 leaves it empty, x <= 3 keeps it.
  const bool results[] = {false, true};
  for (std::size_t i = 0; i < 2; ++i) {
    SymbolicState *s = m.system->getInitialState(nullptr);
    EXPECT_EQ(m.edge(0, i).applyGuard(s), results[i]) << i;
    s->recycle();
  }
}

TEST(CompilerEdges, DoublesInAGuardMakeTheModelNonSymbolic) {
  Model m(document("double d = 1.5; clock x;",
                   tmpl("", edge("a", "b", label("guard", "x > d")) + edge("b", "c", "")),
                   "system P;"));
  ASSERT_EQ(m.errors, "");
  EXPECT_TRUE(m.system->isNotSymbolic());
  EXPECT_EQ(m.system->notSymbolicReason(), "a double value in a guard of P: x > d");
  EXPECT_TRUE(m.process(0).getLocation(0)->hasDoubleGuard());
  EXPECT_FALSE(m.process(0).getLocation(1)->hasDoubleGuard());
  // A clock bounded by a double: the clock rates tell when it becomes enabled.
  EXPECT_FALSE(m.process(0).getLocation(0)->hasGeneralGuard());
  EXPECT_FALSE(m.edge(0, 0).isGeneralGuard());
  const Edge &e = m.edge(0, 0);
  EXPECT_TRUE(e.getGuard()->usesClocks);
  EXPECT_FALSE(e.isEnabled(m.concrete({1.0}).get()));
  EXPECT_TRUE(e.isEnabled(m.concrete({1.75}).get()));
  EXPECT_FALSE(e.applyGuard(m.concrete({1.5}).get()));
  EXPECT_TRUE(e.applyGuard(m.concrete({1.75}).get()));
  // A zone holds no double bound: on a symbolic state the guard neither fails (symbolic states
  // skip the doubles of code) nor narrows the zone, and the bound is left to the concrete state.
  SymbolicState *s = m.system->getInitialState(nullptr);
  EXPECT_TRUE(e.isEnabled(s));
  EXPECT_TRUE(e.applyGuard(s));
  EXPECT_TRUE(s->satisfies(1, 0, dbm::makeRaw(0, true)));
  s->recycle();
}

TEST(CompilerEdges, AGuardOverDoublesIsGeneralOnlyWhereClockRatesCannotTellWhenItHolds) {
  // General: a clock read along a curve, or tested inside a disjunction or an inequality. Not
  // general: no clock at all, or clocks that every comparison bounds by a double or follows in
  // a straight line, on either side, negated (its complement), beside integer bounds and data.
  struct Case {
    const char *guard;
    bool general;
  };
  const Case cases[] = {
      {"d > 1.0", false},
      {"x > d", false},
      {"x >= 2.5", false},
      {"d <= x", false},
      {"x < T", false},
      {"x - y > d", false},
      {"x + y <= d + 3.0", false},
      {"2.0 * x >= d", false},
      {"x == d", false},
      {"x >= 2.5 && d > 1.0 && n == 0", false},
      {"x >= 2 && d > 1.0", false},
      {"!(x <= d)", false},
      {"x > 1 && !(x > d)", false},
      {"!(x == d)", true},
      {"x * x > d", true},
      {"x > d || n == 1", true},
      {"x != d", true},
      {"x >= 1 && x * d > y * y", true},
  };
  for (const Case &c : cases) {
    Model m(document("double d = 1.5; const double T = 2.5; int n; clock x, y;",
                     tmpl("", edge("a", "b", label("guard", c.guard)) + edge("a", "c", "")),
                     "system P;"));
    ASSERT_EQ(m.errors, "") << c.guard;
    EXPECT_TRUE(m.process(0).getLocation(0)->hasDoubleGuard()) << c.guard;
    EXPECT_EQ(m.edge(0, 0).isGeneralGuard(), c.general) << c.guard;
    EXPECT_FALSE(m.edge(0, 1).isGeneralGuard()) << c.guard;
    EXPECT_EQ(m.process(0).getLocation(0)->hasGeneralGuard(), c.general) << c.guard;
  }
}

TEST(CompilerEdges, UpdatesFollowClockValuesAlongALineThroughVariablesFunctionsAndEdges) {
  // A move of P's edge (its update `own`), Q's receiving edge (`other`) after it, and the updates
  // declared before and after every transition (in `extra`). What the updates compute from clock
  // values, directly or through a double, an integer or a boolean that an earlier statement, a
  // function or an earlier edge wrote from them, must follow the delay along a line.
  struct Case {
    const char *own;
    const char *other;
    const char *extra;
    bool follows;
  };
  const Case cases[] = {
      {"d = x", "", "", true},
      {"d = d * 1.5 + x, x = 0", "", "", true},
      {"d = x, e = 2.0 * d - y + 1.0", "", "", true},
      {"d = x, e = n > 0 ? d : -d / 2.0", "", "", true},
      {"d = x, e = d * w", "", "", true},
      {"d = x, a[n] = x, e = a[1] + 1.0", "", "", true},
      {"d = x, e = one()", "", "", true},               // a call that reads nothing that moves
      {"e = d > 5.0 ? 1.0 : 0.0, d = x", "", "", true}, // d read before it moves
      {"d = x * x", "", "", false},
      {"d = x > 5.0 ? 1.0 : 0.0", "", "", false},
      {"d = half()", "", "", false},
      {"d = x, keep()", "", "", false}, // a call that reads d and writes a step of it
      {"d = x, e = d > 5.0 ? 1.0 : 0.0", "", "", false},
      {"d = x, e = d * d", "", "", false},
      {"d = x, e = w / d", "", "", false},
      {"d = x, e = d, b = e > 5.0, e = b ? 1.0 : 0.0", "", "", false},
      {"d = x, n = d > 5.0 ? 1 : 0", "", "", false},
      {"d = x, e = stepOf()", "", "", false},
      {"d = x, e = twice(d)", "", "", false},
      {"d = x, a[n] = d, e = a[0] > 5.0 ? 1.0 : 0.0", "", "", false},
      {"d = x, e = a[d > 5.0 ? 1 : 0]", "", "", false},   // d picks the element
      {"d = x, a[d > 5.0 ? 1 : 0] = 1.0", "", "", false}, // d picks the target
      {"a[x > 5.0 ? 1 : 0] = 1.0", "", "", false},
      {"d = x, e = a[n] + d, a[n] = e", "", "", true},
      {"d = x, n += d > 5.0 ? 1 : 0", "", "", false},
      {"d = x, e = (n > 0 ? d : e) * 2.0", "", "", true},
      {"d = x, e = (d > 5.0 ? d : e) * 2.0", "", "", false},
      {"keep(), d = x", "", "", true},
      {"d = x", "e = d > 5.0 ? 1.0 : 0.0", "", false},
      {"d = x", "e = stepOf()", "", false},
      {"d = x", "e = d + 1.0", "", true},
      {"e = d > 5.0 ? 1.0 : 0.0", "d = x", "", true}, // the receiver runs after the sender
      {"", "", "before_update { d = x } after_update { e = d > 5.0 ? 1.0 : 0.0 }", false},
      {"d = x", "", "after_update { e = d * d }", false},
      {"", "e = d * d", "before_update { d = x }", false},
      {"d = x", "", "after_update { e = d + w }", true},
      {"", "e = a[d > 5.0 ? 1 : 0]", "before_update { d = x }", false},
      {"", "e = d / 100.0", "before_update { d = x }", true},
  };
  auto update = [](const std::string &text) {
    return text.empty() ? std::string() : label("assignment", text);
  };
  for (const Case &c : cases) {
    const std::string globals =
        std::string("clock x, y; double d, e, w = 2.0; double a[2]; int n; bool b; chan h; "
                    "double one() { return 1.0; } double half() { return x / 2.0; } "
                    "double stepOf() { return d > 5.0 ? 1.0 : 0.0; } "
                    "double twice(double v) { return v > 5.0 ? 2.0 * v : v; } "
                    "void keep() { e = d > 5.0 ? 1.0 : 0.0; } ") +
        c.extra;
    const std::string q = "<template><name>Q</name><location id=\"q\"><name>Q</name></location>"
                          "<init ref=\"q\"/>" +
                          edge("q", "q", label("synchronisation", "h?") + update(c.other)) +
                          "</template>";
    Model m(document(globals,
                     tmpl("", edge("a", "b", label("synchronisation", "h!") + update(c.own))) + q,
                     "system P, Q;"));
    ASSERT_EQ(m.errors, "") << c.own << " | " << c.other;
    Edge *move[] = {&m.edge(0, 0), &m.edge(1, 0), nullptr};
    EXPECT_EQ(m.system->updatesFollowClocksLinearly(move), c.follows)
        << c.own << " | " << c.other << " | " << c.extra;
  }
}

TEST(CompilerEdges, UpdatesAndTheirTexts) {
  Model m(document("int v; int a[3]; clock x;",
                   tmpl("", edge("a", "b", label("assignment", "v = 2, a[v] = 5, x = 0"))),
                   "system P;"));
  ASSERT_EQ(m.errors, "");
  const Edge &e = m.edge(0, 0);
  EXPECT_EQ(e.getUpdateText(), "v := 2, a[v] := 5, x := 0");
  auto s = m.concrete({4.0});
  e.getUpdate()->evaluate(s.get());
  EXPECT_EQ(m.variable("v").getValue(s.get()), 2);
  EXPECT_EQ(m.variable("a[2]").getValue(s.get()), 5);
  double x = -1;
  s->getClockValue(1, x);
  EXPECT_EQ(x, 0.0);
  EXPECT_TRUE(e.getWrites().count(m.variable("v").getNumber()));
}

TEST(CompilerEdges, ExtractClockGuardKeepsOnlyClockConjuncts) {
  Model m(document("int v; clock x, y;",
                   tmpl("", edge("a", "b", label("guard", "v > 0 && x < 3 && (v < 4 && y >= 1)")) +
                                edge("a", "c", label("guard", "v > 0")) +
                                edge("b", "c", label("guard", "x < 1 || v > 0"))),
                   "system P;"));
  ASSERT_EQ(m.errors, "");
  auto &edges = m.model.getTemplates().front().edges;
  auto it = edges.begin();
  EXPECT_EQ(m.compiler->extractClockGuard(it->guard).toString(), "x < 3 && y >= 1");
  EXPECT_TRUE(m.compiler->extractClockGuard((++it)->guard).empty());
  EXPECT_EQ(m.compiler->extractClockGuard((++it)->guard).toString(), "x < 1 || v > 0");
}

} // namespace
