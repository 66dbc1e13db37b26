// The transition stage on models compiled by the real compiler: the order and the rules of the
// enumeration, a guard protecting its synchronisation, and the broadcast explosion. Skipped while
// the compiler does not build whole models.

#if KARVEL_HAVE_MODEL_LOADER

#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../tools/xml_text.h"
#include "base/exceptions.h"
#include "exploration/delay_filter.h"
#include "exploration/lazy_copy_filter.h"
#include "exploration/property_keys.h"
#include "exploration/query_filter.h"
#include "exploration/successor_filter.h"
#include "exploration/transition_filter.h"
#include "model/concrete_state.h"
#include "model_loader.h"
#include "stage_kit.h"

namespace {

using namespace exploration_test;

/// A template "name" with the given locations (name, kind) and transitions.
struct Tpl {
  // Prefixes each location id in the document, so two templates may both have a location "A":
  // template P gives "PA" and Q gives "QA". The name goes in unescaped, so it must hold no markup
  // characters.
  std::string name;
  std::string parameter;
  // The first entry is the initial location, so the list must not be empty. Edges refer to a
  // location by its bare name, without the "@invariant" part.
  std::vector<std::pair<std::string, Kind>> locations; ///< "name" or "name@invariant"
  /// source, target, guard, synchronisation, select, assignment
  std::vector<std::vector<std::string>> edges;
};

// Assembles the model text by plain concatenation. Declarations, parameters, labels and the system
// line are escaped, so a guard such as "i < 2" can be written as it reads in the model; names are
// inserted as they are.
std::string document(const std::string &declarations, const std::vector<Tpl> &templates,
                     const std::string &system) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                  test_tools::xmlEscaped(declarations) + "</declaration>";
  for (const Tpl &t : templates) {
    x += "<template><name>" + t.name + "</name>";
    if (!t.parameter.empty()) {
      x += "<parameter>" + test_tools::xmlEscaped(t.parameter) + "</parameter>";
    }
    for (const auto &[spec, kind] : t.locations) {
      // "name@invariant" gives the location an invariant.
      const std::size_t at = spec.find('@');
      // Without an '@' the position is npos and substr takes the whole spec. With "K@x <= 5" the
      // name is "K" and the invariant label below gets "x <= 5".
      const std::string name = spec.substr(0, at);
      x += "<location id=\"" + t.name + name + "\"><name>" + name + "</name>";
      if (at != std::string::npos) {
        x +=
            "<label kind=\"invariant\">" + test_tools::xmlEscaped(spec.substr(at + 1)) + "</label>";
      }
      // Plain locations get no marker element.
      x += kind == Committed ? "<committed/>" : kind == Urgent ? "<urgent/>" : "";
      x += "</location>";
    }
    // The initial reference must match an id written above, so the invariant part is cut off here
    // too.
    const std::string first = t.locations.front().first;
    x += "<init ref=\"" + t.name + first.substr(0, first.find('@')) + "\"/>";
    // Only source and target are required. The size checks let trailing fields be left out: {"E",
    // "T"} is a bare internal edge, while {"A", "B", "", "c?"} needs the empty guard to keep the
    // synchronisation in its place.
    for (const std::vector<std::string> &e : t.edges) {
      x += "<transition><source ref=\"" + t.name + e[0] + "\"/><target ref=\"" + t.name + e[1] +
           "\"/>";
      // The select label is written first although it sits at index 4, after guard and
      // synchronisation, in the edge's own field order.
      if (e.size() > 4 && !e[4].empty()) {
        x += "<label kind=\"select\">" + test_tools::xmlEscaped(e[4]) + "</label>";
      }
      if (e.size() > 2 && !e[2].empty()) {
        x += "<label kind=\"guard\">" + test_tools::xmlEscaped(e[2]) + "</label>";
      }
      if (e.size() > 3 && !e[3].empty()) {
        x += "<label kind=\"synchronisation\">" + test_tools::xmlEscaped(e[3]) + "</label>";
      }
      if (e.size() > 5 && !e[5].empty()) {
        x += "<label kind=\"assignment\">" + test_tools::xmlEscaped(e[5]) + "</label>";
      }
      x += "</transition>";
    }
    x += "</template>";
  }
  return x + "<system>" + test_tools::xmlEscaped(system) + "</system></nta>";
}

/// The model compiled, or null with the reason in `why` when this build cannot compile it.
std::unique_ptr<LoadedModel> compile(const std::string &text, std::string &why) {
  // Both ways of failing end in a null pointer with `why` filled in: an exception while compiling,
  // and a model that compiles without being complete. On success `why` is left untouched. The
  // callers choose whether a null result skips or fails their test.
  try {
    auto model = std::make_unique<LoadedModel>(compileModelText(text, "fixture"));
    if (!model->complete()) {
      why = "no runtime processes";
      return nullptr;
    }
    return model;
  } catch (const std::exception &e) {
    why = e.what();
    return nullptr;
  }
}

// Runs the transition stage alone on the initial state. The sink is connected and the system set
// before prepare, and the state is put last. The caller compares the pool counters afterwards, so
// the state passed in here has to be back in the pool by then.
std::vector<std::string> enumerate(System &system) {
  TransitionFilter stage;
  RecordingSink sink(false);
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.prepare();
  stage.put(system.getInitialState(nullptr));
  return sink.transitions();
}

struct Case {
  const char *name;
  std::string model;
  // One string per transition, in the exact order of enumeration: "Process:source->target" parts
  // joined by commas, the emitter before its receivers, then a closing "end".
  std::vector<std::string> expected;
};

TEST(CompiledEnumeration, OrderAndRules) {
  // In the handshake case P's own c? is never paired with its c!, and each c! edge meets the
  // receivers in process order. The six broadcasts are 2 edges of P times 3 of R, with P's choice
  // changing fastest; Q, which cannot receive, blocks nothing. With P in committed K only steps
  // that involve P survive: Q:A->Q1, the handshake of Q with R and the broadcast on d all drop
  // out. In the last case i is 5, so evaluating c[i] would index past c[2].
  const Case cases[] = {
      {"nothing enabled",
       document("int i = 1;", {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "i == 0"}}}},
                "system P;"),
       {"end"}},
      {"receivers only",
       document("chan c; broadcast chan b;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "", "c?"}}},
                 {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "", "b?"}}}},
                "system P, Q;"),
       {"end"}},
      {"handshakes, internal first",
       document("chan c;",
                {{"P",
                  "",
                  {{"A", Plain}, {"X1", Plain}, {"X2", Plain}, {"Z", Plain}},
                  {{"A", "X1", "", "c!"}, {"A", "X2", "", "c!"}, {"A", "Z", "", "c?"}}},
                 {"Q", "", {{"C", Plain}, {"Y1", Plain}}, {{"C", "Y1", "", "c?"}}},
                 {"R",
                  "",
                  {{"E", Plain}, {"Y2", Plain}, {"T", Plain}},
                  {{"E", "Y2", "", "c?"}, {"E", "T"}}}},
                "system P, Q, R;"),
       {"R:E->T", "P:A->X1,Q:C->Y1", "P:A->X1,R:E->Y2", "P:A->X2,Q:C->Y1", "P:A->X2,R:E->Y2",
        "end"}},
      {"six broadcast combinations",
       document("broadcast chan bc;",
                {{"Tx", "", {{"S", Plain}, {"T", Plain}}, {{"S", "T", "", "bc!"}}},
                 {"P",
                  "",
                  {{"A", Plain}, {"a", Plain}, {"b", Plain}},
                  {{"A", "a", "", "bc?"}, {"A", "b", "", "bc?"}}},
                 {"Q", "", {{"Idle", Plain}}, {}},
                 {"R",
                  "",
                  {{"C", Plain}, {"c", Plain}, {"d", Plain}, {"e", Plain}},
                  {{"C", "c", "", "bc?"}, {"C", "d", "", "bc?"}, {"C", "e", "", "bc?"}}}},
                "system Tx, P, Q, R;"),
       {"Tx:S->T,P:A->a,R:C->c", "Tx:S->T,P:A->b,R:C->c", "Tx:S->T,P:A->a,R:C->d",
        "Tx:S->T,P:A->b,R:C->d", "Tx:S->T,P:A->a,R:C->e", "Tx:S->T,P:A->b,R:C->e", "end"}},
      {"committed rules",
       document(
           "chan c; broadcast chan b, d;",
           {{"P",
             "",
             {{"K", Committed}, {"P1", Plain}, {"P2", Plain}, {"P3", Plain}},
             {{"K", "P1"}, {"K", "P2", "", "c?"}, {"K", "P3", "", "b?"}}},
            {"Q",
             "",
             {{"A", Plain}, {"Q1", Plain}, {"Q2", Plain}, {"Q3", Plain}},
             {{"A", "Q1"}, {"A", "Q2", "", "c!"}, {"A", "Q3", "", "b?"}, {"A", "Q3", "", "d?"}}},
            {"R",
             "",
             {{"E", Plain}, {"R1", Plain}, {"R2", Plain}, {"R3", Plain}},
             {{"E", "R1", "", "c?"}, {"E", "R2", "", "b!"}, {"E", "R3", "", "d!"}}}},
           "system P, Q, R;"),
       {"P:K->P1", "Q:A->Q2,P:K->P2", "R:E->R2,P:K->P3,Q:A->Q3", "end"}},
      {"a false guard keeps c[i] from being evaluated",
       document("chan c[2]; int i = 5;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "i < 2", "c[i]!"}}},
                 {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "", "c[0]?"}}}},
                "system P, Q;"),
       {"end"}},
  };
  // Collects the name and reason of each case that did not compile, for the skip or failure
  // message at the end.
  std::string skipped;
  int ran = 0;
  for (const Case &c : cases) {
    std::string why;
    std::unique_ptr<LoadedModel> model = compile(c.model, why);
    if (!model) {
      skipped += std::string(c.name) + ": " + why + "; ";
      continue;
    }
    ++ran;
    EXPECT_EQ(enumerate(*model->system), c.expected) << c.name;
    // Each state taken from the pool must have been returned once the enumeration is over,
    // including for models where nothing is enabled.
    EXPECT_EQ(model->system->statesHandedOut(), model->system->statesReturned()) << c.name;
  }
  // If no case compiled, the compiler is taken as unable to build whole models and the test is
  // skipped. If some compiled and others did not, the check below fails and names the ones left
  // out.
  if (ran == 0) {
    GTEST_SKIP() << skipped;
  }
  EXPECT_TRUE(skipped.empty()) << skipped;
}

// R is instantiated for each id from 0 to 4, and the select gives every instance 100 receiving
// edges. That makes 100^5 = 10^10 receiver combinations for one flood!, more than a 32-bit integer
// can count; four receivers would give 10^8, which still fits.
TEST(CompiledEnumeration, FiveReceiversOverAHundredValuesOverflow) {
  const std::string model =
      document("broadcast chan flood; typedef int[0,4] id_t;",
               {{"Tx", "", {{"S", Plain}, {"T", Plain}}, {{"S", "T", "", "flood!"}}},
                {"R",
                 "const id_t id",
                 {{"Wait", Plain}, {"Got", Plain}},
                 {{"Wait", "Got", "", "flood?", "v : int[0,99]"}}}},
               "system Tx, R;");
  std::string why;
  std::unique_ptr<LoadedModel> loaded = compile(model, why);
  if (!loaded) {
    GTEST_SKIP() << why;
  }
  System &system = *loaded->system;
  TransitionFilter stage;
  RecordingSink sink(false);
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.prepare();
  // The exception must name the channel as its context and describe the state, where the receivers
  // are still in Wait. A put that returns normally reaches ADD_FAILURE.
  try {
    stage.put(system.getInitialState(nullptr));
    ADD_FAILURE() << "no exception";
  } catch (const SuccessorException &e) {
    EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    EXPECT_STREQ(e.context(), "flood");
    EXPECT_NE(std::string(e.state()).find("Wait"), std::string::npos) << e.state();
  }
  // The state handed to put must go back to the pool even though put was left by an exception.
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}

// Builds a transition from pairs of process index and edge index, both counted from 0: {{0, 1},
// {1, 0}} is the second edge of the first process with the first edge of the second. The order of
// the pairs is kept, which the guard test below relies on. The indices are not checked.
Transition edgesOf(System &system, std::initializer_list<std::pair<int, int>> processEdge) {
  std::vector<Edge *> edges;
  for (const auto &[p, e] : processEdge) {
    edges.push_back(system.getProcesses()[static_cast<std::size_t>(p)]
                        ->getEdges()[static_cast<std::size_t>(e)]
                        .get());
  }
  // The null pointer ends the edge array, since intern is given no length.
  edges.push_back(nullptr);
  return Transition::intern(edges.data());
}

// The last transition travels with the source state itself and the earlier ones with other states,
// so a single transition needs no copy at all. After the transitions a null item arrives as end
// marker, but with no transition the sink receives nothing, not even that.
TEST(CompiledStages, CopyGivesEachTransitionItsOwnState) {
  struct CopyCase {
    int transitions;
    std::vector<std::string> expected;
    std::vector<bool> isSource;
  };
  const CopyCase cases[] = {
      {0, {}, {}},
      {1, {"P:A->T1", "null"}, {true}},
      {3, {"P:A->T1", "P:A->T2", "P:A->T3", "null"}, {false, false, true}},
  };
  for (const CopyCase &c : cases) {
    Tpl p{"P", "", {{"A", Plain}}, {}};
    // Adds locations T1 to Tk, each reached from A by a bare internal edge, so all k transitions
    // are enabled at once and keep this order.
    for (int k = 1; k <= c.transitions; ++k) {
      p.locations.push_back({"T" + std::to_string(k), Plain});
      p.edges.push_back({"A", "T" + std::to_string(k)});
    }
    std::string why;
    std::unique_ptr<LoadedModel> model = compile(document("", {p}, "system P;"), why);
    if (!model) {
      GTEST_SKIP() << why;
    }
    System &system = *model->system;
    TransitionFilter transitions;
    LazyCopyFilter copy;
    RecordingSink sink(true);
    // Stages are chained from producer to consumer, and both are prepared before the first put.
    transitions.connect(&copy);
    copy.connect(&sink);
    transitions.setProperty(verifier::SYSTEM, &system);
    transitions.prepare();
    copy.prepare();
    SymbolicState *source = system.getInitialState(nullptr);
    EXPECT_TRUE(transitions.put(source));
    EXPECT_EQ(sink.transitions(), c.expected) << c.transitions;
    // Compares addresses only, because the states may already be back in the pool. The closing
    // null item has no entry in isSource and is not looked at.
    for (std::size_t k = 0; k < c.isSource.size(); ++k) {
      EXPECT_EQ(sink.items[k].state == source, c.isSource[k]) << c.transitions << " " << k;
    }
    EXPECT_EQ(system.statesHandedOut(), system.statesReturned()) << c.transitions;
  }
}

TEST(CompiledStages, QueryFalseRecyclesAndAnswersFalse) {
  std::string why;
  std::unique_ptr<LoadedModel> model =
      compile(document("int i = 3;", {{"P", "", {{"A", Plain}}, {}}}, "system P;"), why);
  if (!model) {
    GTEST_SKIP() << why;
  }
  System &system = *model->system;
  // i == 4 and i == 3 as runtime expressions: constant guards compiled into the model are not
  // reachable from here, so the query is the kit's.
  Variable *i = system.findVariable("i");
  ASSERT_NE(i, nullptr);
  // The variable i is 3 in the initial state, so this query gives 0. The filter gets only a raw
  // pointer from four.get(), so `four` has to stay alive until the put is done.
  ExpressionRef four = fn([i](PublicState *s) { return i->getValue(s) == 4 ? 1 : 0; });
  QueryFilter query;
  RecordingSink sink(true);
  query.connect(&sink);
  query.setProperty(verifier::EXPRESSION, four.get());
  Successor item{system.getInitialState(nullptr), Transition(), {}};
  EXPECT_FALSE(query.put(&item));
  EXPECT_TRUE(sink.items.empty());
  // The item itself lives on the stack; what the filter has to give back when it refuses is the
  // pooled state inside it.
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}

// Q's guard divides by z, which is 0, so evaluating it throws. That makes it visible whether the
// guard ran: behind P's false guard x > 5 the put must quietly answer false, and behind P's
// unguarded second edge it must throw.
TEST(CompiledStages, AFalseFirstGuardNeverRunsTheSecond) {
  std::string why;
  std::unique_ptr<LoadedModel> model =
      compile(document("clock x; int z = 0; chan c;",
                       {{"P",
                         "",
                         {{"A", Plain}, {"B", Plain}},
                         {{"A", "B", "x > 5", "c!"}, {"A", "B", "", "c!"}}},
                        {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "x <= 10 / z", "c?"}}}},
                       "system P, Q;"),
              why);
  if (!model) {
    GTEST_SKIP() << why;
  }
  System &system = *model->system;
  SuccessorFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  Successor blocked{system.getInitialState(nullptr), edgesOf(system, {{0, 0}, {1, 0}}), {}};
  // The zone is the origin: x > 5 leaves nothing, and the bound 10 / z is never computed.
  EXPECT_FALSE(stage.put(&blocked));
  EXPECT_TRUE(sink.items.empty());
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
  // The counterpart that gives the first half its meaning: nothing stops the guards before Q's
  // here, so the division is reached. The state still has to return to the pool.
  Successor failing{system.getInitialState(nullptr), edgesOf(system, {{0, 1}, {1, 0}}), {}};
  EXPECT_ANY_THROW(stage.put(&failing));
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}

TEST(CompiledStages, DelayCases) {
  struct DelayCase {
    const char *name;
    std::string model;
    // Value to pin x to before the put; a negative value leaves the initial zone as it is.
    std::int32_t setX; // -1: the initial zone
    bool accepted;
    bool delayed;
  };
  // Delay is expected only where no urgent or committed rule forbids it. In the one-way case the
  // receiver's guard i == 1 is false with i = 0, so the urgent handshake cannot happen and time
  // may pass. The broadcast sender can fire without a receiver, so it stops time alone. In the
  // last case x = 7 violates x <= 5, which leaves an empty zone, and the state is refused.
  const DelayCase cases[] = {
      {"committed: no delay, invariant applied",
       document("clock x;", {{"P", "", {{"K@x <= 5", Committed}}, {}}}, "system P;"), -1, true,
       false},
      {"urgent pair",
       document("urgent chan u; clock x;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "", "u!"}}},
                 {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "", "u?"}}}},
                "system P, Q;"),
       -1, true, false},
      {"urgent channel one way only",
       document("urgent chan u; clock x; int i = 0;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "", "u!"}}},
                 {"Q", "", {{"C", Plain}, {"D", Plain}}, {{"C", "D", "i == 1", "u?"}}}},
                "system P, Q;"),
       -1, true, true},
      {"urgent broadcast sender",
       document("urgent broadcast chan ub; clock x;",
                {{"P", "", {{"A", Plain}, {"B", Plain}}, {{"A", "B", "", "ub!"}}}}, "system P;"),
       -1, true, false},
      {"x = 7 under x <= 5",
       document("clock x;", {{"P", "", {{"A@x <= 5", Plain}}, {}}}, "system P;"), 7, false, false},
  };
  for (const DelayCase &c : cases) {
    std::string why;
    std::unique_ptr<LoadedModel> model = compile(c.model, why);
    if (!model) {
      // A model that does not compile is a failure here, not a skip, and the remaining cases still
      // run.
      ADD_FAILURE() << c.name << ": " << why;
      continue;
    }
    System &system = *model->system;
    const auto clocks = static_cast<std::uint32_t>(system.getClockCount());
    SymbolicState *state = system.getInitialState(nullptr);
    if (c.setX >= 0) {
      // The initial zone is the origin, so x has to be let grow before it can be pinned to 7;
      // constraining it directly would leave nothing. Index 0 is the reference clock and x is the
      // last one, hence clocks - 1.
      state->getZone().future();
      state->getZone().constrainClockTo(clocks - 1, c.setX);
    }
    DelayFilter stage;
    RecordingSink sink(true);
    stage.connect(&sink);
    Successor item{state, Transition(), {}};
    EXPECT_EQ(stage.put(&item), c.accepted) << c.name;
    // Has to be fatal, because items[0] is read next.
    ASSERT_EQ(sink.items.size(), c.accepted ? 1u : 0u) << c.name;
    if (c.accepted) {
      // Asks whether the point where each clock has reached 3 is in the zone, with the reference
      // clock kept at 0. From the origin that takes a delay. The value 3 also satisfies x <= 5, so
      // in the committed case it is missing because no time passed and not because of the
      // invariant.
      std::vector<std::int32_t> later(clocks, 3);
      later[0] = 0;
      EXPECT_EQ(sink.items[0].zone.containsIntValuation(later.data(), clocks), c.delayed) << c.name;
    }
    EXPECT_EQ(system.statesHandedOut(), system.statesReturned()) << c.name;
  }
}

TEST(CompiledStages, AStopWatchHoldsItsClockWhileTheOthersGrow) {
  std::string why;
  std::unique_ptr<LoadedModel> model =
      compile(document("clock x, y;", {{"P", "", {{"A@y' == 0", Plain}}, {}}}, "system P;"), why);
  if (!model) {
    GTEST_SKIP() << why;
  }
  System &system = *model->system;
  ASSERT_TRUE(system.hasStopWatches());
  DelayFilter stage;
  RecordingSink sink(true);
  stage.connect(&sink);
  Successor item{system.getInitialState(nullptr), Transition(), {}};
  ASSERT_TRUE(stage.put(&item));
  ASSERT_EQ(sink.items.size(), 1u);
  // Values are in the order reference clock, x, y. After 4 time units the rate y' == 0 leaves y at
  // 0, so (4, 0) is reachable, while (4, 4) would be in the zone only if y had run along with x.
  const std::int32_t xGrew[] = {0, 4, 0};
  const std::int32_t bothGrew[] = {0, 4, 4};
  EXPECT_TRUE(sink.items[0].zone.containsIntValuation(xGrew, 3));
  EXPECT_FALSE(sink.items[0].zone.containsIntValuation(bothGrew, 3));
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}

// Spawned processes take part like static ones, after them by slot: their internal edges come
// after the static processes' ones, and they receive a broadcast. A process spawned after the
// stage was prepared makes it prepare again rather than overrun its tables.
TEST(CompiledEnumeration, SpawnedProcessesAfterTheStaticOnes) {
  const std::string model = document(
      "broadcast chan go; dynamic Job(int s);",
      {{"Job",
        "int s",
        {{"A", Plain}, {"B", Plain}, {"C", Plain}},
        {{"A", "B", "", "go?"}, {"A", "C", "s == 2"}}},
       {"Boss",
        "",
        {{"Idle", Plain}},
        {{"Idle", "Idle", "", "", "k : int[1,2]", "spawn Job(k)"}, {"Idle", "Idle", "", "go!"}}}},
      "system Boss;");
  std::string why;
  std::unique_ptr<LoadedModel> loaded = compile(model, why);
  if (!loaded) {
    GTEST_SKIP() << why;
  }
  System &system = *loaded->system;
  // Boss is the only process in the system line, so it has index 0, and Idle is its location 0.
  const std::vector<EdgeRef> &spawns = system.getProcesses()[0]->getOutgoing()[0];
  ASSERT_EQ(spawns.size(), 3u); // the select unfolds into two spawning edges, then go!

  // This one stage serves both calls of the lambda below and is prepared here, before any job
  // exists.
  TransitionFilter stage;
  RecordingSink sink(false);
  stage.connect(&sink);
  stage.setProperty(verifier::SYSTEM, &system);
  stage.prepare();

  // Spawns Job(k) for each k given on a concrete state and lists the transitions of a symbolic
  // state with the same locations and variables.
  auto listAfterSpawning = [&](std::vector<int> ks) {
    // Each call starts from a fresh initial state, so the jobs of an earlier call are not in it.
    std::unique_ptr<ConcreteState> concrete = system.getInitialConcreteState();
    for (int k : ks) {
      // The select's values start at 1 and the unfolded edges at 0, so Job(2) is spawned by
      // spawns[1]. The array ends in null, as in edgesOf.
      Edge *edges[] = {spawns[static_cast<std::size_t>(k - 1)].get(), nullptr};
      system.applyUpdates(concrete.get(), edges);
    }
    SymbolicState *state = system.newSymbolicState();
    state->copyLocationsAndVariables(*concrete);
    // The symbolic state needs at least as many process slots as the concrete one before locations
    // are written to them. Slots beyond the concrete state's count are set to null in the loop.
    if (state->getSlotCount() < concrete->getSlotCount()) {
      state->addDynamicSlots(
          static_cast<std::uint32_t>(concrete->getSlotCount() - state->getSlotCount()));
    }
    for (std::int32_t slot = 0; slot < state->getSlotCount(); ++slot) {
      state->setLocation(static_cast<std::uint32_t>(slot),
                         slot < concrete->getSlotCount()
                             ? concrete->getLocation(static_cast<std::uint32_t>(slot))
                             : nullptr);
    }
    // The smaller of the two fixed counts keeps the copy inside both arrays.
    std::copy_n(
        concrete->getVariableArray().data(),
        std::min(concrete->getVariableArray().fixedCount(), state->getVariableArray().fixedCount()),
        state->getVariableArray().data());
    // First gives the zone the system's dimension, then lifts every bound, so that only locations
    // and variables decide which transitions are enabled.
    state->getZone().setEmpty(static_cast<std::uint32_t>(system.getClockCount()));
    state->getZone().makeUnconstrained();
    // The sink is shared between the calls; without this the second list would start with the
    // first one's transitions.
    sink.items.clear();
    stage.put(state);
    return sink.transitions();
  };

  // Without jobs there are the two spawning edges and go!, which as a broadcast fires with no
  // receiver.
  const std::vector<std::string> none = listAfterSpawning({});
  EXPECT_EQ(none, (std::vector<std::string>{"Boss:Idle->Idle", "Boss:Idle->Idle", "Boss:Idle->Idle",
                                            "end"}));
  // Five entries: the two spawning edges, A->C of the job with s == 2 (the job with s == 1 fails
  // that guard), go! and the end. The count is asserted because the checks below index up to
  // two[4].
  const std::vector<std::string> two = listAfterSpawning({1, 2});
  ASSERT_EQ(two.size(), 5u) << ::testing::PrintToString(two);
  // Only the emitter's part is compared in full. The jobs are matched by their edges alone, so the
  // test does not depend on how spawned processes are named.
  EXPECT_EQ(two[3].substr(0, 15), "Boss:Idle->Idle") << two[3];
  // The second job (s == 2) leaves A on its own, after the static process's edges.
  EXPECT_NE(two[2].find(":A->C"), std::string::npos) << two[2];
  // go! reaches both jobs: emitter, then the receivers by slot.
  EXPECT_EQ(std::count(two[3].begin(), two[3].end(), ','), 2) << two[3];
  EXPECT_NE(two[3].find(":A->B"), std::string::npos) << two[3];
  EXPECT_EQ(two[4], "end");
  EXPECT_EQ(system.statesHandedOut(), system.statesReturned());
}

} // namespace

#endif
