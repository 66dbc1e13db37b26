// The observer automaton: the unfolding of a chart into cut locations and step edges, the
// completion edges (foreign loops, cold exits, prechart resets, invariant loops, the error
// location), and the preparation of the model with the observer's declaration.
#include "scenario_test_model.h"

#include <stdexcept>

#include "model/process.h"
#include "vexa/kind.h"

namespace {

using scenario_test::edges;
using scenario_test::locations;
using scenario_test::Model;
using scenario_test::Probe;

/// A model of four processes A, B, C, D of one sender template S and a chart over them. S
/// synchronises on m, n, c and on every element of d through a selection.
std::string
chartModel(const std::string &chart, const std::string &lscHead = "",
           const std::string &globals = "",
           const std::string &system = "A = S(); B = S(); C = S(); D = S();\nsystem A, B, C, D;") {
  // The arguments are pasted into the XML unchanged. Text inside them must therefore already be
  // escaped (`&gt;`, not `>`), and `globals` must hold whole declarations, since it follows `chan
  // d[3];` directly. The four chart lines are fixed: a `system` text that leaves out one of A to D
  // yields a chart line without a process.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>int x; chan m, n, c; "
         "chan d[3];" +
         globals +
         "</declaration><template><name>S</name><location id=\"s\"><name>L</name></location>"
         "<init ref=\"s\"/>"
         "<transition><source ref=\"s\"/><target ref=\"s\"/><label kind=\"synchronisation\">m!"
         "</label></transition>"
         "<transition><source ref=\"s\"/><target ref=\"s\"/><label kind=\"synchronisation\">n?"
         "</label></transition>"
         "<transition><source ref=\"s\"/><target ref=\"s\"/><label kind=\"synchronisation\">c!"
         "</label></transition>"
         "<transition><source ref=\"s\"/><target ref=\"s\"/><label kind=\"select\">i : int[0,2]"
         "</label><label kind=\"synchronisation\">d[i]!</label></transition>"
         "</template><lsc><name>Chart</name><type>Universal</type>" +
         lscHead +
         "<instance id=\"a\"><name>A</name></instance><instance id=\"b\"><name>B</name>"
         "</instance><instance id=\"c\"><name>C</name></instance><instance id=\"d\"><name>D"
         "</name></instance>" +
         chart + "</lsc><system>" + system + "</system></nta>";
}

// `from` and `to` are the lower-case instance ids of the chart lines ("a"), not the process names
// ("A"). `at` sets the position in the chart, so the order of the elements in the text need not be
// the order of the steps.
std::string message(const char *from, const char *to, int at, const char *label) {
  return std::string("<message><source ref=\"") + from + "\"/><target ref=\"" + to +
         "\"/><lsclocation>" + std::to_string(at) + "</lsclocation><label kind=\"message\">" +
         label + "</label></message>";
}

// `label` goes in unescaped, so a comparison has to be written as `x &gt; 3`. The condition is
// anchored to one line only.
std::string condition(const char *on, int at, bool hot, const char *label) {
  return std::string("<condition><anchor instanceid=\"") + on + "\"/><lsclocation>" +
         std::to_string(at) + "</lsclocation><temperature>" + (hot ? "hot" : "cold") +
         "</temperature><label kind=\"condition\">" + label + "</label></condition>";
}

/// The compiled system's static processes, as the compile would list them for the model.
void compileProcesses(Model &m) {
  // Fills in just the name and the template name of each process, without running
  // Model::compile(). buildObserver() checks the chart lines against this list, so a test must
  // call this first.
  for (const VEXA::instance_t &p : m.model.getProcesses()) {
    ProcessRef process(new Process(0, p.uid.getName()));
    process->setTemplateName(p.templ->uid.getName());
    m.compiler->getSystem()->addProcess(process, false);
  }
}

/// Unfolds the chart only (no completion edges) into an open observer, as the tests of the
/// unfolding see it; the id variables stand in as plain ints.
struct Unfolded {
  // The order matters: number() gives the processes their ids in system order (A is 1, B is 2, C
  // is 3, D is 4) and collects the regions, and src and dst have to exist before guards that use
  // them are built. The observer template stays open afterwards, so that the test can add
  // locations and edges until it calls close().
  explicit Unfolded(const std::string &text) : model(text), probe(model) {
    EXPECT_EQ(model.errors, "");
    probe.number();
    probe.declareInt("src");
    probe.declareInt("dst");
    probe.openObserver();
  }
  void close() { probe.closeObserver(); }
  VEXA::template_t &observer() { return model.templ("obsTATemplate"); }
  // Reads the list afresh, so it includes what the builder reported during unfolding;
  // `model.errors` keeps only the reports from parsing.
  std::string errors() { return model.reports(); }
  // Declared before `probe`, which is constructed from it and must be destroyed first.
  Model model;
  Probe probe;
};

// ---- unfolding ----

TEST(ScenarioUnfold, OneMessageGivesMinAndCommittedMax) {
  Unfolded u(chartModel(message("a", "b", 0, "m")));
  u.probe.unfoldChart();
  u.close();
  // lmax is committed, so no time passes before the closing edge leads back to the start.
  EXPECT_EQ(locations(u.observer()), "lmin^ lmax* ");
  // A and B come first and second in the system line, hence the ids 1 and 2. The update sets both
  // variables to 0, an id no process has because numbering starts at 1.
  EXPECT_EQ(edges(u.observer()), "lmin->lmax [src == 1 && dst == 2] [m?] [src = 0, dst = 0]\n"
                                 "lmax->lmin [1] [] [1]\n");
  EXPECT_EQ(u.probe.minLocation, 0);
  EXPECT_EQ(u.probe.maxLocation, 1);
}

TEST(ScenarioUnfold, PrechartMessageEndsInLmin) {
  // The boundary at 1 puts the message at 0 into the prechart and the one at 1 into the main
  // chart. lmin is then the cut where the prechart is complete, and the run starts and restarts at
  // lpmin.
  Unfolded u(chartModel("<prechart><lsclocation>1</lsclocation></prechart>" +
                        message("a", "b", 0, "m") + message("b", "c", 1, "c")));
  u.probe.unfoldChart();
  u.close();
  EXPECT_EQ(locations(u.observer()), "lpmin^ lmin lmax* ");
  EXPECT_EQ(edges(u.observer()), "lmin->lmax [src == 2 && dst == 3] [c?] [src = 0, dst = 0]\n"
                                 "lpmin->lmin [src == 1 && dst == 2] [m?] [src = 0, dst = 0]\n"
                                 "lmax->lpmin [1] [] [1]\n");
}

TEST(ScenarioUnfold, ConcurrentMessagesMeetAgainInOneCut) {
  // The two messages share no line, so either may come first. The cuts are: none received, only m,
  // only c, and both.
  Unfolded u(chartModel(message("a", "b", 0, "m") + message("c", "d", 1, "c")));
  u.probe.unfoldChart();
  u.close();
  // Names follow the order of creation: lmin is number 0, id1 is 1, lmax takes number 2, and so
  // the cut after c alone becomes id3.
  EXPECT_EQ(locations(u.observer()), "lmin^ id1 lmax* id3 ");
  // The expected order is that of a depth-first walk: the edges beyond a cut are listed before the
  // edge that enters it, and the closing edge comes last.
  EXPECT_EQ(edges(u.observer()), "id1->lmax [src == 3 && dst == 4] [c?] [src = 0, dst = 0]\n"
                                 "lmin->id1 [src == 1 && dst == 2] [m?] [src = 0, dst = 0]\n"
                                 "id3->lmax [src == 1 && dst == 2] [m?] [src = 0, dst = 0]\n"
                                 "lmin->id3 [src == 3 && dst == 4] [c?] [src = 0, dst = 0]\n"
                                 "lmax->lmin [1] [] [1]\n");
  // Both orders end in the same cut; a separate end for each path would give five entries.
  EXPECT_EQ(u.probe.cuts.size(), 4U);
}

TEST(ScenarioUnfold, SilentFirstStepCommitsItsSource) {
  // The condition is written second but stands at 0, ahead of the message at 1, so it is the first
  // step.
  Unfolded u(chartModel(message("a", "b", 1, "m") + condition("a", 0, false, "x &gt; 3")));
  u.probe.unfoldChart();
  u.close();
  // The condition edge has no synchronisation to wait for. Its source lmin is committed, so x > 3
  // is tested without letting time pass.
  EXPECT_EQ(locations(u.observer()), "lmin*^ id1 lmax* ");
  EXPECT_EQ(edges(u.observer()), "id1->lmax [src == 1 && dst == 2] [m?] [src = 0, dst = 0]\n"
                                 "lmin->id1 [x > 3] [] [1]\n"
                                 "lmax->lmin [1] [] [1]\n");
}

TEST(ScenarioUnfold, ChartWithoutRegionsLeavesBuilderErrors) {
  // With no region to unfold, lmin is the only location and no edge is kept. The failure arrives
  // as reports in the model's error list, not as an exception.
  Unfolded u(chartModel(""));
  u.probe.unfoldChart();
  u.close();
  EXPECT_EQ(locations(u.observer()), "lmin^ ");
  EXPECT_TRUE(u.observer().edges.empty());
  const std::string errors = u.errors();
  EXPECT_NE(errors.find("$No_such_location_or_branchpoint_(source)"), std::string::npos);
  EXPECT_NE(errors.find("$Location_expected"), std::string::npos);
}

TEST(ScenarioUnfold, RegionOnNoLineIsRefusedBeforeUnfolding) {
  Unfolded u(chartModel(message("a", "b", 0, "m")));
  // A region whose message names no line of the chart.
  VEXA::message_t &stray = u.model.chart().messages.front();
  // Clearing both ends detaches the message from every line while its label stays.
  stray.src = nullptr;
  stray.dst = nullptr;
  // The constructor already collected the regions from the intact message, so they have to be
  // collected again after the change.
  u.probe.number();
  EXPECT_THROW(u.probe.unfoldChart(), std::runtime_error);
  // The observer was opened by the constructor, so it still has to be closed after the throw.
  u.close();
  // An empty list shows that the refusal came before even lmin was added.
  EXPECT_TRUE(u.observer().locations.empty());
}

// ---- completion edges ----

TEST(ScenarioCompletion, ForeignLoopsOnlyOnObservedChannels) {
  // The chart uses a single element of the array d, so d[1] can be compared with its neighbours
  // d[0] and d[2].
  Unfolded u(chartModel(message("a", "b", 0, "d[1]")));
  u.probe.unfoldChart();
  const std::deque<VEXA::expression_t> syncs = u.probe.collectSynchronisations();
  std::string printed;
  for (const VEXA::expression_t &s : syncs) {
    printed += s.toString() + " ";
  }
  // Every process has the same edges: one entry per channel, d expanded over its index range.
  EXPECT_EQ(printed, "m! n? c! d[0]! d[1]! d[2]! ");
  u.probe.addForeignMessageLoops();
  u.close();
  const std::string all = edges(u.observer());
  // lmax is committed: only lmin absorbs. m, n and c are not observed.
  EXPECT_NE(all.find("lmin->lmin [!(src == 1 && dst == 2)] [d[1]?] [src = 0, dst = 0]"),
            std::string::npos)
      << all;
  // No chart message uses d[0] or d[2], so every sender on them is foreign: the loop needs neither
  // a guard nor a reset. For d[1] the pair A to B has to be excluded.
  EXPECT_NE(all.find("lmin->lmin [] [d[0]?] []"), std::string::npos) << all;
  EXPECT_NE(all.find("lmin->lmin [] [d[2]?] []"), std::string::npos) << all;
  EXPECT_EQ(all.find("[m?]"), std::string::npos) << all;
  EXPECT_EQ(all.find("lmax->lmax"), std::string::npos) << all;
}

TEST(ScenarioCompletion, ForeignLoopExcludesEveryChartPair) {
  // Three messages on c but only two sender and receiver pairs: the third repeats A to B (1, 2),
  // so the guard below has two terms.
  Unfolded u(chartModel(message("a", "b", 0, "c") + message("c", "b", 1, "c") +
                        message("a", "b", 2, "c")));
  u.probe.unfoldChart();
  u.probe.addForeignMessageLoops();
  u.close();
  const std::string all = edges(u.observer());
  EXPECT_NE(all.find("lmin->lmin [!(src == 1 && dst == 2) && !(src == 3 && dst == 2)] [c?] "
                     "[src = 0, dst = 0]"),
            std::string::npos)
      << all;
}

TEST(ScenarioCompletion, ColdConditionExitsToInitial) {
  // The condition at 1 falls between the messages, so id1, the cut after m, is where it is tested.
  Unfolded u(chartModel(message("a", "b", 0, "m") + message("b", "a", 2, "c") +
                        condition("b", 1, false, "x &gt; 3")));
  u.probe.unfoldChart();
  u.probe.addColdConditionExits();
  u.close();
  // The exit carries the negated condition, x > 3 becoming x <= 3, and returns to lmin, which is
  // the initial location as there is no prechart.
  EXPECT_NE(edges(u.observer()).find("id1->lmin [x <= 3] [] [1]"), std::string::npos)
      << edges(u.observer());
}

TEST(ScenarioCompletion, HotConditionLeadsToErrOnlyInMainChart) {
  const std::string body = message("a", "b", 0, "m") + message("b", "a", 2, "c");
  const std::string hot = condition("b", 1, true, "x &gt; 3");
  {
    Unfolded u(chartModel(body + hot));
    u.probe.unfoldChart();
    u.probe.addErrorEdges();
    u.close();
    const std::string all = edges(u.observer());
    // id1 is committed because the condition leaves it; id2 waits for c. Err is appended after the
    // unfolded locations and is committed too.
    EXPECT_EQ(locations(u.observer()), "lmin^ id1* id2 lmax* Err* ");
    EXPECT_NE(all.find("id1->Err [x <= 3] [] [1]"), std::string::npos) << all;
    // Out-of-order messages at every main-chart location but lmax.
    EXPECT_NE(all.find("lmin->Err [src == 2 && dst == 1] [c?] [1]"), std::string::npos) << all;
    EXPECT_EQ(all.find("lmax->Err"), std::string::npos) << all;
  }
  {
    // The boundary at 3 moves m, the condition and c into the prechart and leaves only n in the
    // main chart.
    Unfolded u(chartModel("<prechart><lsclocation>3</lsclocation></prechart>" + body +
                          message("c", "d", 3, "n") + hot));
    u.probe.unfoldChart();
    u.probe.addErrorEdges();
    u.close();
    const std::string all = edges(u.observer());
    // A hot condition that fails inside the prechart is no violation, so its negation must not
    // appear on any edge here.
    EXPECT_EQ(all.find("[x <= 3]"), std::string::npos) << all;
    // At lmin the main chart expects n from C to D, so m from A to B is out of order there.
    EXPECT_NE(all.find("lmin->Err [src == 1 && dst == 2] [m?] [1]"), std::string::npos) << all;
  }
}

TEST(ScenarioCompletion, PrechartDeviationsRestart) {
  // m and c form the prechart, n the main chart. The cuts are lpmin, id1 after m, lmin after c,
  // and lmax.
  Unfolded u(chartModel("<prechart><lsclocation>2</lsclocation></prechart>" +
                        message("a", "b", 0, "m") + message("b", "c", 1, "c") +
                        message("c", "d", 2, "n")));
  u.probe.unfoldChart();
  u.probe.addPrechartResets();
  u.close();
  const std::string all = edges(u.observer());
  // After m the prechart expects c: m and n restart it.
  EXPECT_NE(all.find("id1->lpmin [src == 1 && dst == 2] [m?] [src = 0, dst = 0]"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("id1->lpmin [src == 3 && dst == 4] [n?] [src = 0, dst = 0]"),
            std::string::npos)
      << all;
  // lmin is already past the prechart, so a deviation there does not restart it.
  EXPECT_EQ(all.find("lmin->lpmin"), std::string::npos) << all;
}

TEST(ScenarioCompletion, InvariantModeLoopsOnceOnEqualLabels) {
  // Both messages are c from A to B, one on each side of the boundary, so their labels are equal.
  // Both modes run on the same chart to show the difference at lpmin.
  for (const bool invariant : {true, false}) {
    Unfolded u(chartModel("<prechart><lsclocation>1</lsclocation></prechart>" +
                              message("a", "b", 0, "c") + message("a", "b", 1, "c"),
                          invariant ? "<mode>invariant</mode>" : ""));
    u.probe.unfoldChart();
    u.probe.addForeignMessageLoops();
    ASSERT_EQ(u.model.chart().isInvariant(), invariant);
    if (u.model.chart().isInvariant()) {
      u.probe.addInvariantLoops();
    }
    // Asked while the observer is still open: the loop on the label of the first message exists
    // exactly in invariant mode.
    EXPECT_EQ(u.probe.hasEdge("lpmin", "lpmin", u.model.chart().messages.front().label), invariant);
    // An unknown location name is an error, not a plain "no such edge".
    EXPECT_THROW(u.probe.hasEdge("nowhere", "lpmin", VEXA::expression_t()), std::runtime_error);
    u.close();
    std::size_t unguarded = 0;
    std::size_t guarded = 0;
    for (const VEXA::edge_t &e : u.observer().edges) {
      if (e.src->uid.getName() == "lpmin" && e.dst->uid.getName() == "lpmin") {
        // The conditional yields one of the two counters itself, and that one is incremented.
        ++(e.guard.isTrue() ? unguarded : guarded);
      }
    }
    // Two chart messages with equal labels still give a single unguarded loop. Without invariant
    // mode, lpmin has just the guarded loop for foreign messages.
    EXPECT_EQ(unguarded, invariant ? 1U : 0U) << edges(u.observer());
    EXPECT_EQ(guarded, invariant ? 0U : 1U) << edges(u.observer());
  }
}

// ---- observer construction and model preparation ----

TEST(ScenarioObserver, NamesAvoidTakenOnes) {
  // These globals occupy the default names; src_o also blocks the first replacement for src.
  Model m(chartModel(message("a", "b", 0, "m"), "", "int src, src_o, dst; chan obsTA;"));
  ASSERT_EQ(m.errors, "");
  compileProcesses(m);
  Probe probe(m);
  probe.buildObserver();
  // "_o" is appended until the name is free, for each name separately: src and src_o are taken, so
  // src_o_o results, while dst needs only one step. The template name was free and stays as it is.
  EXPECT_EQ(probe.srcName, "src_o_o");
  EXPECT_EQ(probe.dstName, "dst_o");
  EXPECT_EQ(probe.observerTemplateName, "obsTATemplate");
  EXPECT_EQ(m.model.observerName, "obsTA_o");
  ASSERT_NE(probe.observer, nullptr);
  EXPECT_EQ(probe.observer->templ, &m.templ("obsTATemplate"));
  EXPECT_TRUE(m.model.isScenarioTranslated());
  // The guards use the new names.
  EXPECT_NE(edges(m.templ("obsTATemplate")).find("src_o_o == 1 && dst_o == 2"), std::string::npos);
  // Each of the four processes of S but the last gets a template of its own.
  EXPECT_EQ(m.process("A").templ, &m.templ("ATemplate"));
  EXPECT_EQ(m.process("C").templ, &m.templ("CTemplate"));
  // Once A, B and C have their own copies, D is the only user of S and can keep it.
  EXPECT_EQ(m.process("D").templ, &m.templ("S"));
  EXPECT_EQ(probe.processIds.at("D"), 4);
}

TEST(ScenarioObserver, UnknownLineIsRefusedWithItsName) {
  // The chart still has a line D, but the system has no such process.
  Model m(
      chartModel(message("a", "b", 0, "m"), "", "", "A = S(); B = S(); C = S();\nsystem A, B, C;"));
  compileProcesses(m);
  Probe probe(m);
  // The message is caught and compared because it has to name the line at fault.
  try {
    probe.buildObserver();
    FAIL() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "$No_such_TA_process: D");
  }
}

TEST(ScenarioObserver, MappingNeedsDecimalArguments) {
  Model m(scenario_test::document("", "<template><name>T</name><parameter>int a, int b"
                                      "</parameter><location id=\"t\"><name>L</name></location>"
                                      "<init ref=\"t\"/></template>"));
  ASSERT_EQ(m.errors, "");
  // The document holds no chart, and the one-argument constructor would throw while looking for
  // it, so the scenario is passed as null.
  Probe probe(m, nullptr);
  // Parameter names are looked up in the current frame, so T's parameters must be on it while
  // getMapping() runs.
  probe.pushFrame(m.templ("T").parameters);
  // The arguments are given in reverse, b before a, to show that the result does not depend on
  // their order.
  const auto mapping = probe.getMapping({{"b", "2"}, {"a", "1"}});
  ASSERT_EQ(mapping.size(), 2U);
  // Ordered by declaration: a before b.
  EXPECT_EQ(mapping.begin()->first.getName(), "a");
  EXPECT_EQ(mapping.begin()->second.getValue(), 1);
  try {
    // N is a name, not a decimal number.
    probe.getMapping({{"a", "N"}});
    FAIL() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Error in Translator::getMapping().");
  }
  EXPECT_THROW(probe.getMapping({{"nope", "1"}}), std::runtime_error);
  // Two parameters with different arguments land on the right parameters.
  probe.popFrame();
  VEXA::instance_t *inst = probe.declareInstance("T12", "T", 2, mapping, 0);
  ASSERT_NE(inst, nullptr);
  // a was mapped to 1 and b to 2, and the arguments are written in the order of the parameters.
  EXPECT_EQ(inst->writeArguments(), "1, 2");
}

TEST(ScenarioObserver, ProcessSetMemberBecomesNamedProcess) {
  // Stand in a process-set member: a template T with two parameters and a chart line T(1,2).
  Model s("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan m;</declaration>"
          "<template><name>P</name><location id=\"p\"><name>L</name></location>"
          "<init ref=\"p\"/></template>"
          "<template><name>T</name><parameter>const int[1,2] i, const int[1,2] j</parameter>"
          "<location id=\"t\"><name>L</name></location><init ref=\"t\"/></template>"
          "<lsc><name>Chart</name><type>Universal</type><instance id=\"a\"><name>P</name>"
          "</instance><instance id=\"b\"><name>T(1,2)</name></instance>" +
          message("a", "b", 0, "m") + "</lsc><system>system P, T;</system></nta>");
  ASSERT_EQ(s.errors, "");
  ProcessRef p(new Process(0, "P"));
  p->setTemplateName("P");
  s.compiler->getSystem()->addProcess(p, false);
  // Of the four members that i and j in [1,2] allow, only the one named by the chart line is
  // listed, with its arguments as texts.
  ProcessRef member(new Process(0, "T(1,2)"));
  member->setTemplateName("T");
  member->getParameterTexts() = {{"i", "1"}, {"j", "2"}};
  s.compiler->getSystem()->addProcess(member, false);
  Probe probe(s);
  // The check comes first, while the chart line still bears the name T(1,2) of the compiled
  // process; the expansion renames the line to T1_2.
  probe.checkInstanceLines();
  probe.expandProcessSets();
  std::string names;
  for (const VEXA::instance_t &process : s.model.getProcesses()) {
    names += process.uid.getName() + "(" + process.writeArguments() + ") ";
  }
  // The set T is replaced by the one member the chart uses, with its parameters bound. P has no
  // parameters and is left alone.
  EXPECT_EQ(names, "P() T1_2(1, 2) ");
  EXPECT_EQ(s.chart().instances.back().uid.getName(), "T1_2");
}

// ---- bad input ----

struct BadChart {
  const char *what;
  std::string chart;
  std::string head;   ///< lsc elements before the instance lines (mode, declarations)
  // Null is an expectation as well: with `thrown` null nothing may be thrown, and with `listed`
  // null the error list must stay empty.
  const char *thrown; ///< the start of the message thrown, or null when the model's list takes it
  const char *listed; ///< a report expected in the model's error list, or null
};

TEST(ScenarioObserver, BadChartsEndInAnErrorNeverACrash) {
  // None of these cases expects an exception: the first three must end in a report, the others
  // must translate without one.
  const BadChart cases[] = {
      {"no regions", "", "", nullptr, "$Location_expected"},
      {"observer location name taken", message("a", "b", 0, "m"),
       "<declaration>int lmax;</declaration>", nullptr, "$Duplicate_definition_of"},
      {"error location name taken", message("a", "b", 0, "m"),
       "<declaration>int Err;</declaration>", nullptr, "$Duplicate_definition_of"},
      {"quantified hot condition (negated whole)",
       message("a", "b", 0, "m") + condition("b", 1, true, "forall (q : int[0,1]) x &gt; q"), "",
       nullptr, nullptr},
      {"cold disjunction",
       message("a", "b", 0, "m") +
           condition("b", 1, false, "x &gt; 1 || (x &lt; 0 &amp;&amp; x != -3)"),
       "", nullptr, nullptr},
      {"hot conjunction in invariant prechart",
       "<prechart><lsclocation>2</lsclocation></prechart>" + message("a", "b", 0, "m") +
           message("a", "b", 1, "m") + condition("a", 1, true, "x &gt;= 1 &amp;&amp; x &lt; 5"),
       "<mode>invariant</mode>", nullptr, nullptr},
      {"messages on every observed element",
       message("a", "b", 0, "d[0]") + message("b", "c", 1, "d[2]") + message("c", "d", 2, "d[2]"),
       "", nullptr, nullptr},
  };
  for (const BadChart &c : cases) {
    // buildObserver() changes the model, so each case starts from a new one.
    Model m(chartModel(c.chart, c.head));
    // The document itself has to be accepted, so that later reports can only come from the
    // translation.
    ASSERT_EQ(m.errors, "") << c.what;
    compileProcesses(m);
    Probe probe(m);
    std::string thrown;
    try {
      probe.buildObserver();
    } catch (const std::runtime_error &e) {
      thrown = e.what();
    }
    const std::string listed = m.reports();
    if (c.thrown != nullptr) {
      // rfind() with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(thrown.rfind(c.thrown, 0), 0U) << c.what << ": " << thrown;
    } else {
      EXPECT_EQ(thrown, "") << c.what;
    }
    if (c.listed != nullptr) {
      EXPECT_NE(listed.find(c.listed), std::string::npos) << c.what << ": " << listed;
    } else {
      EXPECT_EQ(listed, "") << c.what;
    }
  }
}

} // namespace
