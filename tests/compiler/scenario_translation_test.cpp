// The instrumentation of the model for the observer (observed sends split through committed
// locations, observer channels, the committed flag, sender and receiver numbers) and the whole
// translation: the observer as the model's last process, and the translated example compiled
// again from scratch.
#include "scenario_test_model.h"

#include <memory>
#include <random>
#include <stdexcept>

#include "model/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "test_seed.h"
#include "vexa/builders/expression_builder.h"
#include "vexa/kind.h"
#include "vexa/typechecker/type_checker.h"

namespace {

using scenario_test::edges;
using scenario_test::locations;
using scenario_test::Model;
using scenario_test::Probe;

std::string message(const char *from, const char *to, int at, const char *label) {
  return std::string("<message><source ref=\"") + from + "\"/><target ref=\"" + to +
         "\"/><lsclocation>" + std::to_string(at) + "</lsclocation><label kind=\"message\">" +
         label + "</label></message>";
}

std::string edge(const char *from, const char *to, const std::string &labels,
                 const char *attributes = "") {
  return std::string("<transition") + attributes + "><source ref=\"" + from + "\"/><target ref=\"" +
         to + "\"/>" + labels + "</transition>";
}

std::string label(const char *kind, const char *text) {
  return std::string("<label kind=\"") + kind + "\">" + text + "</label>";
}

/// A sender template S(k) with three sends on the observed array c, a receive on c, an edge
/// without synchronisation and a send on the unobserved m; a receiver R; a chart observing c[1]
/// from A = S(1) to B = R().
std::string splitModel(const std::string &globals = "", const std::string &senderName = "S",
                       const std::string &extraSend = "") {
  const std::string s = senderName;
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan c[3]; chan m; int i; "
         "clock x;" +
         globals + "</declaration><template><name>" + s +
         "</name><parameter>const int[0,2] k</parameter>"
         "<location id=\"l0\"><name>L0</name></location>"
         "<location id=\"l1\"><name>L1</name><label kind=\"invariant\">x &lt;= 5</label>"
         "</location><location id=\"l2\"><name>L2</name></location><init ref=\"l0\"/>" +
         edge("l0", "l1",
              label("guard", "x &gt; 1") + label("synchronisation", "c[k]!") +
                  label("assignment", "i = 1"),
              " action=\"act\"") +
         edge("l1", "l2", label("synchronisation", "c[2]!")) +
         edge("l2", "l0", label("synchronisation", "c[i]!")) +
         edge("l0", "l0", label("synchronisation", "c[0]?")) +
         edge("l1", "l1", label("assignment", "i = 2")) +
         edge("l1", "l1", label("synchronisation", "m!")) + extraSend +
         "</template><template><name>R</name><location id=\"w\"><name>W</name></location>"
         "<init ref=\"w\"/>" +
         edge("w", "w", label("synchronisation", "c[1]?")) +
         "</template><lsc><name>Chart</name><type>Universal</type>"
         "<instance id=\"a\"><name>A</name></instance><instance id=\"b\"><name>B</name>"
         "</instance>" +
         message("a", "b", 0, "c[1]") + "</lsc><system>A = " + s +
         "(1); B = R();\nsystem A, B;</system></nta>";
}

const VEXA::location_t &location(const VEXA::template_t &t, const std::string &name) {
  for (const VEXA::location_t &l : t.locations) {
    if (l.uid.getName() == name) {
      return l;
    }
  }
  throw std::runtime_error("no location " + name);
}

/// The names of the global variables in declaration order.
std::string globalNames(Model &m) {
  std::string out;
  for (const VEXA::variable_t &v : m.model.getGlobals().variables) {
    out += v.uid.getName() + " ";
  }
  return out;
}

// ---- splitting observed sends ----

TEST(ScenarioSplit, ObservedSendsGoThroughCommittedLocations) {
  Model m(splitModel());
  ASSERT_EQ(m.errors, "");
  Probe probe(m);
  VEXA::template_t &s = m.templ("S");
  const VEXA::expression_t firstSync = s.edges.front().sync;
  const VEXA::expression_t receiverSync = m.templ("R").edges.front().sync;
  probe.splitObservedSends();
  EXPECT_EQ(locations(s), "L0^ L1 L2 o_id0* o_id1* o_id2* ");
  EXPECT_EQ(edges(s), "L0->L0 [1] [c[0]?] [1]\n"
                      "L1->L1 [1] [] [i = 2]\n"
                      "L1->L1 [1] [m!] [1]\n"
                      "L0->o_id0 [x > 1 && mayFire] [c[k]!] [i = 1, mayFire = false]\n"
                      "o_id0->L1 [1] [c_o[k]!] [mayFire = true]\n"
                      "L1->o_id1 [mayFire] [c[2]!] [mayFire = false]\n"
                      "o_id1->L2 [1] [c_o[2]!] [mayFire = true]\n"
                      "L2->o_id2 [mayFire] [c[i]!] [mayFire = false]\n"
                      "o_id2->L0 [1] [c_o[i]!] [mayFire = true]\n");
  // The committed location has the invariant of the send's target, or none.
  EXPECT_EQ(location(s, "o_id0").invariant, location(s, "L1").invariant);
  EXPECT_TRUE(location(s, "o_id1").invariant.empty());
  // The new edges keep no controllable flag, action name or weight of the send; their numbers
  // are new, and the removed ones are not given again.
  std::string numbers;
  for (const VEXA::edge_t &e : s.edges) {
    numbers += std::to_string(e.nr) + " ";
    if (e.nr > 5) {
      EXPECT_FALSE(e.control) << e.nr;
      EXPECT_EQ(e.actname, "SKIP") << e.nr;
      EXPECT_TRUE(e.prob.empty()) << e.nr;
      EXPECT_EQ(e.select.getSize(), 0U) << e.nr;
    }
  }
  EXPECT_EQ(numbers, "3 4 5 6 7 8 9 10 11 ");
  // The receiver still meets the send itself on the first new edge; the observer channel is an
  // array over c's index range.
  EXPECT_EQ(s.edges[3].sync, firstSync);
  EXPECT_EQ(m.templ("R").edges.front().sync, receiverSync);
  EXPECT_EQ(globalNames(m), "t(0) c m i x mayFire c_o ");
  EXPECT_EQ(m.global("c_o")->toString(), "chan c_o[3]");
}

TEST(ScenarioSplit, LocationNamesAvoidTakenOnes) {
  // A global o_id0 is found from the template's scope; o_id1 is free again.
  Model m(splitModel("int o_id0;"));
  ASSERT_EQ(m.errors, "");
  Probe probe(m);
  probe.splitObservedSends();
  EXPECT_EQ(locations(m.templ("S")), "L0^ L1 L2 o_id0o_* o_id1* o_id2* ");
}

TEST(ScenarioSplit, NothingObservedDeclaresOnlyTheLock) {
  // The only sender's template carries the observer template's name, which is never split; m
  // is sent but not observed.
  Model m(splitModel("", "obsTATemplate"));
  ASSERT_EQ(m.errors, "");
  const std::string before = globalNames(m);
  const std::string sender = edges(m.templ("obsTATemplate"));
  const std::string receiver = edges(m.templ("R"));
  Probe probe(m);
  probe.splitObservedSends();
  EXPECT_EQ(globalNames(m), before + "mayFire ");
  EXPECT_EQ(m.global("mayFire")->toString(), "bool mayFire = true");
  EXPECT_EQ(edges(m.templ("obsTATemplate")), sender);
  EXPECT_EQ(edges(m.templ("R")), receiver);
  EXPECT_TRUE(m.chart().edges.empty());
}

TEST(ScenarioSplit, SendWithSelectionIsRefusedBeforeAnySplit) {
  Model m(splitModel(
      "", "S",
      edge("l2", "l2", label("select", "j : int[0,2]") + label("synchronisation", "c[j]!"))));
  ASSERT_EQ(m.errors, "");
  const std::string before = edges(m.templ("S"));
  Probe probe(m);
  try {
    probe.splitObservedSends();
    FAIL() << "no error";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "The observed send c[j]! of A has a selection and cannot be split");
  }
  EXPECT_EQ(edges(m.templ("S")), before);
  EXPECT_EQ(locations(m.templ("S")), "L0^ L1 L2 ");
}

TEST(ScenarioSplit, RemoveEdgeTakesTheFirstOfItsNumber) {
  Model m(splitModel());
  Probe probe(m);
  VEXA::template_t &s = m.templ("S");
  s.edges[2].nr = 1; // two edges numbered 1
  probe.removeEdge(s, 1);
  ASSERT_EQ(s.edges.size(), 5U);
  EXPECT_EQ(s.edges[1].nr, 1);
  EXPECT_EQ(s.edges[1].sync.toString(), "c[i]!");
  probe.removeEdge(s, 42);
  EXPECT_EQ(s.edges.size(), 5U);
}

// ---- observer channels, committed flag, sender and receiver numbers ----

/// S sends c from its committed initial location and broadcasts b from a plain one, and
/// receives n; two receivers R1, R2 of R receive c (into a committed location), b (out of it,
/// with an update) and n. Nobody sends n. The system line orders R2, S, R1.
std::string instrumentModel(const std::string &globals = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>chan c; broadcast chan "
         "b; chan n; int v;" +
         globals +
         "</declaration><template><name>S</name><location id=\"a\"><name>A</name><committed/>"
         "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>" +
         edge("a", "b", label("synchronisation", "c!")) +
         edge("b", "a", label("synchronisation", "b!")) +
         edge("b", "b", label("synchronisation", "n?")) +
         "</template><template><name>R</name><location id=\"w\"><name>W</name></location>"
         "<location id=\"c\"><name>C</name><committed/></location><init ref=\"w\"/>" +
         edge("w", "c", label("synchronisation", "c?")) +
         edge("c", "w", label("synchronisation", "b?") + label("assignment", "v = 1")) +
         edge("w", "w", label("synchronisation", "n?")) +
         "</template><lsc><name>Chart</name><type>Universal</type>"
         "<instance id=\"s\"><name>S</name></instance><instance id=\"r1\"><name>R1</name>"
         "</instance><instance id=\"r2\"><name>R2</name></instance>" +
         message("s", "r1", 0, "c") + message("s", "r2", 1, "b") + message("r1", "s", 2, "n") +
         "</lsc><system>R1 = R(); R2 = R();\nsystem R2, S, R1;</system></nta>";
}

struct Translated {
  explicit Translated(const std::string &text, bool run = true) : model(text) {
    EXPECT_EQ(model.errors, "");
    model.compile();
    probe = std::make_unique<Probe>(model);
    if (run) {
      probe->translate();
    }
  }
  std::string reports() { return model.reports(); }
  Model model;
  std::unique_ptr<Probe> probe;
};

TEST(ScenarioInstrument, SendersAndReceiversReportTheirNumbers) {
  Translated t(instrumentModel(), false);
  // The receive of n has no update at all, the others the constant 1 of an unlabelled edge.
  t.model.templ("R").edges.back().assign = VEXA::expression_t();
  t.probe->translate();
  EXPECT_EQ(t.reports(), "");
  EXPECT_EQ(t.probe->processIds.at("R2"), 1);
  EXPECT_EQ(t.probe->processIds.at("S"), 2);
  EXPECT_EQ(t.probe->processIds.at("R1"), 3);
  // Only the send from the committed A waits for the observer; the notification edges leave a
  // committed location but are neither held back nor numbered.
  EXPECT_EQ(edges(t.model.templ("S")),
            "B->B [1] [n?] [dst = 2]\n"
            "A->o_id0 [mayFire && !nxtCmt] [c!] [mayFire = false, src = 2]\n"
            "o_id0->B [1] [c_o!] [mayFire = true]\n"
            "B->o_id1 [mayFire] [b!] [mayFire = false, src = 2]\n"
            "o_id1->A [1] [b_o!] [mayFire = true]\n");
  // Receivers are numbered each by its own process, also from a committed location, and an
  // empty or constant update becomes the assignment alone. R2 comes first and gets the copy.
  EXPECT_EQ(edges(t.model.templ("R2Template")), "W->C [1] [c?] [dst = 1]\n"
                                                "C->W [1] [b?] [v = 1, dst = 1]\n"
                                                "W->W [1] [n?] [dst = 1]\n");
  EXPECT_EQ(edges(t.model.templ("R")), "W->C [1] [c?] [dst = 3]\n"
                                       "C->W [1] [b?] [v = 1, dst = 3]\n"
                                       "W->W [1] [n?] [dst = 3]\n");
}

TEST(ScenarioInstrument, ObserverListensOnItsOwnChannels) {
  Translated t(instrumentModel());
  const VEXA::template_t &observer = t.model.templ("obsTATemplate");
  EXPECT_EQ(locations(observer), "lmin^ id1 id2 lmax* Err* ");
  const std::string all = edges(observer);
  // n is never sent, yet the observer hears it on n_o, declared for it.
  EXPECT_NE(all.find("id2->lmax [src == 3 && dst == 2] [n_o?] [src = 0, dst = 0, nxtCmt = true]"),
            std::string::npos)
      << all;
  // Out of a committed location the flag is cleared; an edge without synchronisation keeps none.
  EXPECT_NE(all.find("lmax->lmin [1] [] [nxtCmt = false]"), std::string::npos) << all;
  EXPECT_NE(all.find("lmin->Err [src == 2 && dst == 1] [b_o?] [nxtCmt = true]"), std::string::npos)
      << all;
  for (const VEXA::edge_t &e : observer.edges) {
    const std::string sync = e.sync.toString();
    EXPECT_TRUE(sync.empty() || sync.find("_o?") != std::string::npos) << sync;
  }
  EXPECT_EQ(globalNames(t.model), "t(0) c b n v src dst mayFire c_o b_o n_o nxtCmt ");
}

// ---- the whole translation ----

TEST(ScenarioDriver, ObserverIsTheLastProcessAtPriorityZero) {
  for (const bool priorities : {false, true}) {
    std::string text = instrumentModel();
    if (priorities) {
      text.replace(text.find("system R2, S, R1;"), 17, "system R2 &lt; S, R1;");
    }
    Translated t(text);
    const VEXA::instance_t &last = t.model.model.getProcesses().back();
    EXPECT_EQ(last.uid.getName(), "obsTA");
    EXPECT_EQ(t.model.model.observerName, "obsTA");
    EXPECT_EQ(last.templ, &t.model.templ("obsTATemplate"));
    EXPECT_EQ(last.uid.getType().getKind(), VEXA::PROCESS);
    EXPECT_EQ(t.model.model.getProcesses().size(), 4U);
    // The parse left its level at 1; the translation's own builder starts from 0.
    EXPECT_EQ(t.model.model.getProcPriority("S"), priorities ? 1 : 0);
    EXPECT_EQ(t.model.model.getProcPriority("obsTA"), 0);
    EXPECT_EQ(t.model.model.hasPriorityDeclaration(), priorities);
  }
}

TEST(ScenarioDriver, SuffixIsChosenBeforeTheSplit) {
  Translated t(instrumentModel("chan b_o;"));
  const std::string sends = edges(t.model.templ("S"));
  EXPECT_NE(sends.find("[c_o0!]"), std::string::npos) << sends;
  EXPECT_NE(sends.find("[b_o0!]"), std::string::npos) << sends;
}

TEST(ScenarioDriver, UnresolvedObserverKeepsEarlierChanges) {
  for (const char *name : {"nowhere", "v"}) {
    Translated t(instrumentModel(), false);
    Probe &p = *t.probe;
    p.buildObserver();
    p.chooseSuffix();
    p.splitObservedSends();
    p.renameObserverChannels();
    p.addCommittedFlag();
    p.addSenderReceiverUpdates();
    t.model.model.observerName = name;
    try {
      p.addObserverProcess();
      FAIL() << name;
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "Unresolved symbol");
    }
    EXPECT_EQ(t.model.model.getProcesses().size(), 3U) << name;
    EXPECT_NE(t.model.global("mayFire"), nullptr);
    EXPECT_NE(t.model.global("nxtCmt"), nullptr);
    EXPECT_NE(edges(t.model.templ("S")).find("o_id0"), std::string::npos);
    EXPECT_FALSE(t.model.templ("obsTATemplate").edges.empty());
  }
}

// ---- the example end to end ----

std::string example() {
  return scenario_test::readFile(std::string(KARVEL_SOURCE_DIR) + "/examples/dispatch.xml");
}

/// The chart record that a query naming `name` reaches.
VEXA::instance_t *scenarioNamed(Model &m, const std::string &name) {
  for (VEXA::template_t &t : m.model.getTemplates()) {
    if (!t.isTA && t.uid.getName() == name) {
      return &t;
    }
  }
  return nullptr;
}

/// Translates the chart Job of the compiled model `m` as the model checker does.
void translateJob(Model &m) {
  Composer composer(&m.model, m.compiler.get(), scenarioNamed(m, "Job"), m.compiler->getSystem());
  composer.translate();
}

/// The translated model checked again by the type checker and compiled by a fresh compiler (the
/// process-wide tables emptied first). `failure` gets the reports or the compile failure, and
/// the compiled system is returned when there is none.
SystemRef compileAgain(Model &m, std::string &failure) {
  VEXA::TypeChecker checker(&m.model);
  m.model.accept(checker);
  failure = m.reports();
  if (!failure.empty()) {
    return SystemRef();
  }
  clearChannels();
  Transition::clearTable();
  CompilerRef fresh(new Compiler(&m.model));
  try {
    return fresh->compile();
  } catch (const std::exception &e) {
    failure = e.what();
  }
  return SystemRef();
}

TEST(ScenarioDriver, TranslatedExampleCompilesAgain) {
  Model m(example());
  ASSERT_EQ(m.errors, "");
  m.compile();
  translateJob(m);
  ASSERT_EQ(m.reports(), "");
  std::string failure;
  SystemRef system = compileAgain(m, failure);
  ASSERT_EQ(failure, "");
  // What the model checker then checks: the scenario property over the observer.
  VEXA::ExpressionBuilder builder(&m.model);
  const VEXA::expression_t property = builder.makeScenarioProperty();
  EXPECT_GE(property[0].getIndex(), 0);
  EXPECT_GE(property[1].getIndex(), 0);

  std::string names;
  for (const ProcessRef &p : system->getProcesses()) {
    names += p->getName() + " ";
  }
  EXPECT_EQ(names, "Dispatcher Worker1 Worker2 obsTA ");
  const Process &observer = *system->getProcesses().back();
  std::string observed;
  for (const Location *l : observer.getLocations()) {
    observed += l->getName() + " ";
  }
  EXPECT_NE(observed.find("lmin "), std::string::npos) << observed;
  EXPECT_NE(observed.find("lmax "), std::string::npos) << observed;
}

/// `text` translated, checked again and compiled: the failure, empty when all went through.
std::string translateAndCompile(const std::string &text) {
  Model m(text);
  if (!m.errors.empty()) {
    return "model: " + m.errors;
  }
  m.compile();
  translateJob(m);
  std::string failure;
  compileAgain(m, failure);
  return failure;
}

TEST(ScenarioDriver, QuantifiedLabelsKeepTheirBoundVariables) {
  struct Case {
    const char *what;
    std::string from; ///< text of the example to replace
    std::string to;
  };
  const std::string condition = "<label kind=\"condition\">served &gt;= 1</label>";
  const Case cases[] = {
      {"a guard of a template that gets copied", "<label kind=\"synchronisation\">go?</label>",
       "<label kind=\"guard\">forall (j : id_t) served &gt;= j - 2</label>"
       "<label kind=\"synchronisation\">go?</label>"},
      {"a hot condition", condition,
       "<label kind=\"condition\">exists (j : id_t) served &gt;= j</label>"},
      {"a cold condition", "<label kind=\"condition\">served &lt; 3</label>",
       "<label kind=\"condition\">(sum (j : id_t) j) &gt; served</label>"},
      {"a condition beside a message", "<lsclocation>1</lsclocation><temperature>hot</temperature>",
       "<lsclocation>2</lsclocation><temperature>hot</temperature>"},
  };
  for (const Case &c : cases) {
    std::string text = example();
    if (std::string(c.what) == "a condition beside a message") {
      text.replace(text.find(condition), condition.size(),
                   "<label kind=\"condition\">forall (j : id_t) served &gt;= j</label>");
    }
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, c.from.size(), c.to);
    EXPECT_EQ(translateAndCompile(text), "") << c.what;
  }
}

// ---- bad input ----

TEST(ScenarioDriver, FailedTranslationsThrowTheirText) {
  // Each fails in another phase; run under the sanitizer, nothing they built may leak.
  struct Case {
    std::string from; ///< text of the example to replace
    std::string to;
    const char *thrown;
  };
  const Case cases[] = {
      {"<name>Dispatcher</name></instance>", "<name>Ghost</name></instance>",
       "$No_such_TA_process: Ghost"},
      {"<name>Worker(2)</name></instance>", "<name>Dispatcher</name></instance>",
       "Unresolved symbol"},
      {"<label kind=\"synchronisation\">req[id]!",
       "<label kind=\"select\">j : id_t</label><label kind=\"synchronisation\">req[j]!",
       "The observed send req[j]! of Worker1 has a selection and cannot be split"},
  };
  for (const Case &c : cases) {
    std::string text = example();
    text.replace(text.find(c.from), c.from.size(), c.to);
    Model m(text);
    ASSERT_EQ(m.errors, "") << c.thrown;
    m.compile();
    try {
      translateJob(m);
      ADD_FAILURE() << "no error: " << c.thrown;
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), c.thrown);
    }
  }
}

/// `xml` (the example) with one part of its chart, or of a send, changed: a line name, a
/// message label, a message end, a position along the chart, a condition, a temperature, the
/// prechart, the mode, an element removed, or a selection on an observed send.
std::string mutateChart(const std::string &xml, std::mt19937 &random) {
  static const std::vector<std::string> kLines = {"Worker(1)",   "Worker(2)",  "Worker(3)",
                                                  "Dispatcher",  "Ghost",      "Worker",
                                                  "Worker(1,2)", "Worker(id)", "Worker(0)"};
  static const std::vector<std::string> kMessages = {"req[1]",      "req[2]", "req[0]", "go",
                                                     "done",        "req",    "req[N]", "served",
                                                     "req[served]", "req[id]"};
  static const std::vector<std::string> kRefs = {"w1", "d", "w2", "nowhere"};
  static const std::vector<std::string> kConditions = {
      "served &gt;= 1",
      "served &lt; 3 || served == 7",
      "forall (q : id_t) served &gt; q",
      "true",
      "served",
      "served &gt; 1 &amp;&amp; (served &lt; 4 || served != 2)",
      "go",
      "served == N",
      "!(served &gt; 2)"};
  struct Slot {
    const char *before;
    const char *after;
    const std::vector<std::string> *values;
  };
  static const std::vector<std::string> kPlaces = {"0", "1", "2", "3", "4", "5", "-1"};
  static const std::vector<std::string> kTemperatures = {"hot", "cold"};
  static const Slot kSlots[] = {
      {"<instance id=\"", "</name>", &kLines},
      {"<label kind=\"message\">", "</label>", &kMessages},
      {"<source ref=\"", "\"", &kRefs},
      {"<target ref=\"", "\"", &kRefs},
      {"<lsclocation>", "</lsclocation>", &kPlaces},
      {"<label kind=\"condition\">", "</label>", &kConditions},
      {"<temperature>", "</temperature>", &kTemperatures},
  };
  std::string out = xml;
  const std::size_t chart = out.find("<lsc>");
  const std::uint32_t kind = random() % 10;
  if (kind < 7) {
    const Slot &slot = kSlots[kind];
    std::vector<std::size_t> places;
    for (std::size_t at = out.find(slot.before, chart); at != std::string::npos;
         at = out.find(slot.before, at + 1)) {
      places.push_back(at);
    }
    if (places.empty()) {
      return out;
    }
    std::size_t start = places[random() % places.size()] + std::string(slot.before).size();
    if (kind == 0) {
      start = out.find("<name>", start) + 6; // the line's name, not its id
    }
    const std::size_t end = out.find(slot.after, start);
    out.replace(start, end - start, (*slot.values)[random() % slot.values->size()]);
  } else if (kind == 7) {
    // One message, condition or the prechart goes.
    static const char *const kElements[] = {"message", "condition", "prechart"};
    const std::string element = kElements[random() % 3];
    const std::size_t at = out.find("<" + element + ">", chart);
    if (at != std::string::npos) {
      out.erase(at, out.find("</" + element + ">", at) + element.size() + 3 - at);
    }
  } else if (kind == 8) {
    out.insert(out.find("<yloccoord"), "<mode>invariant</mode>");
  } else {
    // An observed send with a selection.
    const std::string send = "<label kind=\"synchronisation\">req[id]!";
    const std::size_t at = out.find(send);
    if (at != std::string::npos) {
      out.replace(at, send.size(),
                  "<label kind=\"select\">j : id_t</label><label "
                  "kind=\"synchronisation\">req[j]!");
    }
  }
  return out;
}

TEST(ScenarioDriver, MutatedChartsEndInAnErrorNeverACrash) {
  const std::uint32_t seed = karvel::test::seed(3303);
  std::mt19937 random(seed);
  const std::string xml = example();
  int translated = 0;
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text = mutateChart(xml, random);
    for (std::uint32_t more = random() % 3; more > 0; --more) {
      text = mutateChart(text, random);
    }
    const std::string where = "round " + std::to_string(round) + " seed " + std::to_string(seed);
    std::unique_ptr<Model> m;
    try {
      m = std::make_unique<Model>(text);
    } catch (const std::runtime_error &) {
      continue; // the reader refused the document
    }
    if (!m->errors.empty()) {
      continue;
    }
    try {
      m->compile();
    } catch (const CompileError &) {
      continue;
    }
    try {
      translateJob(*m);
    } catch (const std::runtime_error &e) {
      ++refused;
      continue;
    } catch (const std::exception &e) {
      ADD_FAILURE() << where << ": " << e.what() << "\n" << text;
      continue;
    }
    ++translated;
    if (m->model.hasErrors()) {
      continue; // builder errors are in the model's list
    }
    // A translation without errors gives a model that checks and compiles again.
    std::string failure;
    compileAgain(*m, failure);
    EXPECT_EQ(failure, "") << where << "\n" << text;
  }
  EXPECT_GT(translated, 0) << "seed " << seed;
  EXPECT_GT(refused, 0) << "seed " << seed;
  RecordProperty("translated", translated);
  RecordProperty("refused", refused);
}

} // namespace
