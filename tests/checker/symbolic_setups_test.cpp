// Symbolic properties decided end to end by the model checker: the status of each property form
// on small fixtures whose verdicts follow from their text and on the examples, every trace
// replayed into a path whose end shows the verdict, the results the set-ups hand back, the
// optimal-trace sink, checks from a start state, the sup and inf result texts, and a property the
// compiler refuses.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checker/stop_sinks.h"
#include "checker/user_fault.h"
#include "clock_copy_models.h"
#include "symbolic_kit.h"
#include "test_seed.h"

namespace {

using symbolic_test::fixture;
using symbolic_test::holdsSomewhere;
using symbolic_test::Kit;
using symbolic_test::KitJob;
using symbolic_test::readSource;

Options traced(std::int32_t order = 0) {
  Options options = symbolic_test::kitOptions();
  options.traceKind = 1;
  options.order = order;
  return options;
}

/// Whether the job's trace shows its verdict. A reachability trace ends in a state satisfying
/// the searched predicate (the negation of p for "A[]"). A liveness witness (also of leads-to)
/// ends in a final part on which the searched predicate holds throughout and which closes a
/// cycle back to where it began, or ends in a state that is deadlocked or lets time pass for ever.
void expectTraceShowsVerdict(Kit &kit, KitJob &job) {
  ASSERT_TRUE(job.prefixTrace) << "no trace";
  const bool liveness = job.type == PROP_EG || job.type == PROP_AF || job.type == PROP_LEADSTO ||
                        job.type == PROP_SCENARIO;
  if (!liveness) {
    const ExpressionRef goal = job.getExpression(0);
    const PathRef path = kit.replay(job, goal);
    ASSERT_TRUE(path) << "the trace does not replay to a goal state";
    EXPECT_TRUE(holdsSomewhere(*path->state, *goal));
    return;
  }
  const PathRef path = kit.replay(job, ExpressionRef());
  ASSERT_TRUE(path) << "the trace does not replay";
  const std::vector<Path *> chain = symbolic_test::elements(path);
  const std::size_t prefix = static_cast<std::size_t>(job.prefixTrace->length());
  const std::size_t loop = job.loopTrace ? static_cast<std::size_t>(job.loopTrace->length()) : 0;
  ASSERT_EQ(chain.size(), prefix + loop + 1);
  const ExpressionRef searched =
      job.getExpression(job.type == PROP_EG || job.type == PROP_AF ? 0 : 1);
  for (std::size_t k = prefix; k < chain.size(); ++k) {
    EXPECT_TRUE(holdsSomewhere(*chain[k]->state, *searched)) << "step " << k;
  }
  const SymbolicState &end = *chain.back()->state;
  if (loop > 0) {
    EXPECT_TRUE(end.equalsDiscrete(*chain[prefix]->state)) << "the final part is no cycle";
  } else {
    DeadlockExpr deadlock(kit.checker().getFilterConfiguration(), kit.checker().getSystem());
    EXPECT_TRUE(holdsSomewhere(end, deadlock) || end.getZone().isUnboundedAbove())
        << "the run neither cycles nor ends";
  }
}

struct Case {
  const char *property;
  std::int32_t status;
  bool trace;
};

void checkAll(Kit &kit, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    KitJob &job = kit.check(c.property);
    EXPECT_EQ(job.status, c.status);
    EXPECT_TRUE(kit.errors().empty()) << kit.errors().front().toString();
    EXPECT_EQ(static_cast<bool>(job.prefixTrace), c.trace);
    if (c.trace && job.prefixTrace) {
      expectTraceShowsVerdict(kit, job);
    }
  }
}

constexpr std::int32_t T = AbstractJob::SATISFIED;
constexpr std::int32_t F = AbstractJob::NOT_SATISFIED;

// Every run of the counter goes L0, L1 (n = 1), L0, L1 (n = 2), L0, L1 (n = 3), L2 and ends there.
TEST(SymbolicChecks, CounterFixture) {
  const std::vector<Case> cases = {
      {"E<> P.L2", T, true},
      {"A[] n < 3", F, true},
      {"A[] n <= 3", T, false},
      {"E<> deadlock", T, true},
      {"A[] not deadlock", F, true},
      {"E<> P.L0 && n == 3", F, false},
      {"E[] not P.L2", F, false},
      {"E[] n <= 3", T, true},
      {"A<> P.L2", T, false},
      {"A<> P.L0 && n == 2", T, false},
      {"A<> P.L0 && n == 3", F, true},
      {"P.L0 --> P.L1", T, false},
      {"P.L1 --> P.L0", F, true},
      // L0 is left by x = 3: a whole-number double bound is that integer, not ignored.
      {"E<> P.L0 && x > 3.0", F, false},
      {"E<> P.L0 && x >= 3.0", T, true},
      {"E<> P.L1 && x <= 1.0 && n == 2", T, true},
  };
  for (const std::int32_t order : {0, 1}) {
    SCOPED_TRACE(order == 0 ? "breadth-first" : "depth-first");
    Kit kit(fixture("symbolic_counter.xml"), traced(order));
    checkAll(kit, cases);
  }
}

// Q alternates between A and B for ever, or stops in S after A.
TEST(SymbolicChecks, CycleFixture) {
  Kit kit(fixture("symbolic_cycle.xml"), traced());
  checkAll(kit, {
                    {"E[] Q.A || Q.B", T, true}, // the cycle A, B
                    {"A<> Q.S", F, true},        // the same cycle avoids S
                    {"A<> Q.B", F, true},        // A, then S, where the run ends
                    {"E[] Q.A", F, false},
                    {"Q.A --> Q.B", F, true},
                    {"Q.B --> Q.A", T, false},
                    {"E<> Q.S && y > 5", F, false},
                });
}

TEST(SymbolicChecks, ScenarioHoldsOnlyWhenTheSecondMessageMustFollow) {
  const std::string text = fixture("symbolic_scenario.xml");
  std::string lazy = text;
  const std::string invariant = "<label kind=\"invariant\">x &lt;= 2</label>";
  lazy.erase(lazy.find(invariant), invariant.size());
  for (const auto &[model, status] : {std::pair{text, T}, std::pair{lazy, F}}) {
    Kit kit(model, traced());
    KitJob &job = kit.check("sat: Follow");
    EXPECT_EQ(job.status, status);
    // The scenario runs on a copy; the loaded model is checked as uploaded afterwards.
    EXPECT_EQ(kit.check("E<> S.Done && R.Whole").status, T);
  }
}

// One run of the fixture shows a then b, but S may also stay in Idle for ever. An existential
// chart holds when some run shows it, a universal one only when every run does; a chart whose
// messages no run shows in its order holds in neither reading.
TEST(SymbolicChecks, ExistentialChartAsksForOneRunThatShowsIt) {
  struct Variant {
    const char *what;
    const char *type;
    bool reversed; // the chart says b, then a
    bool deaf;     // R never takes b
    std::int32_t status;
  };
  const Variant variants[] = {
      {"a then b", "Existential", false, false, T},
      {"type in lower case", "existential", false, false, T},
      {"b then a", "Existential", true, false, F},
      {"b is never taken", "Existential", false, true, F},
      {"universal: S may stay in Idle", "Universal", false, false, F},
      {"universal, b then a", "Universal", true, false, F},
  };
  const std::string text = fixture("scenario_existential.xml");
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.what);
    std::string model = text;
    model.replace(model.find("Existential"), 11, v.type);
    if (v.reversed) {
      const std::string a = "\"message\">a<";
      const std::string b = "\"message\">b<";
      const std::size_t first = model.find(a);
      const std::size_t second = model.find(b);
      model.replace(first, a.size(), b);
      model.replace(second, b.size(), a);
    }
    if (v.deaf) {
      const std::string take = "<label kind=\"synchronisation\">b?</label>";
      model.replace(model.find(take), take.size(), "");
    }
    for (const std::int32_t order : {0, 1}) {
      SCOPED_TRACE(order == 0 ? "breadth-first" : "depth-first");
      Kit kit(model, traced(order));
      EXPECT_EQ(kit.check("sat: Follow").status, v.status);
      EXPECT_TRUE(kit.errors().empty());
      // The loaded model, not the observed copy, answers the next check.
      EXPECT_EQ(kit.check("E<> S.Sent").status, T);
    }
  }
}

// A prechart has no meaning in a chart that asks for one run: refused before any search,
// whatever the spelling of the type, and the model stays loaded.
TEST(SymbolicChecks, ExistentialChartWithAPrechartIsRefused) {
  std::string model = fixture("scenario_existential.xml");
  model.insert(model.find("<message>"), "<prechart><lsclocation>1</lsclocation></prechart>");
  Kit kit(model, traced());
  try {
    kit.check("sat: Follow");
    ADD_FAILURE() << "the chart was checked";
  } catch (const UserFault &e) {
    EXPECT_STREQ(e.what(), "$Existential_charts_must_not_have_prechart");
  }
  EXPECT_EQ(kit.check("E<> S.Done").status, T);
}

TEST(SymbolicChecks, Examples) {
  struct Example {
    const char *file;
    std::vector<Case> cases;
  };
  const Example examples[] = {
      {"examples/mutex.xml",
       {{"A[] forall (i : pid_t) forall (j : pid_t) Proc(i).critical && Proc(j).critical imply "
         "i == j",
         T, false},
        {"A[] not deadlock", T, false},
        {"E<> Proc(1).critical", T, true},
        {"Proc(1).claim --> Proc(1).critical", F, true}}},
      {"examples/train-gate.xml",
       {{"A[] Gate.len <= N", T, false}, {"Train(0).Appr --> Train(0).Cross", T, false}}},
      {"examples/fischer-scalarset.xml",
       {{"A[] forall (i : pid_t) forall (j : pid_t) Proc(i).critical && Proc(j).critical imply "
         "i == j",
         T, false},
        {"A[] not deadlock", T, false}}},
  };
  for (const Example &example : examples) {
    SCOPED_TRACE(example.file);
    Kit kit(readSource(example.file), traced());
    checkAll(kit, example.cases);
  }
}

TEST(SymbolicChecks, SupAndInfTexts) {
  struct Text {
    const char *property;
    const char *feedback;
  };
  const Text texts[] = {
      {"sup{P.L0}: x, n", "sup{P.L0}:\nx <= 3\nn <= 2\n"},
      {"inf{P.L1}: x, n", "inf{P.L1}:\nx >= 0\nn >= 1\n"},
      {"inf{P.L1 && n == 3}: x", "inf{P.L1 && n == 3}:\nx >= 0\n"},
      {"sup{P.L2}: x", "sup{P.L2}:\nx < inf\n"},
      {"inf{P.L0 && n == 3}: x, n", "inf{P.L0 && n == 3}:\nx ???\nn >= 3\n"},
  };
  Kit kit(fixture("symbolic_counter.xml"));
  for (const Text &t : texts) {
    KitJob &job = kit.check(t.property);
    EXPECT_EQ(job.status, T) << t.property;
    EXPECT_EQ(kit.checker().getFeedback(), t.feedback) << t.property;
  }
}

// A clock asked for in a sup or inf query is not extrapolated, so a loop that lets it grow makes
// an endless chain of zones; the search ends only through a zone met elsewhere that covers the
// chain (or gives the extreme value at once). Every order must come upon that zone and answer
// as the breadth-first search does; the state limit turns a search that never ends into a
// failure.
TEST(SymbolicChecks, SupAndInfOverGrowingClocksInEveryOrder) {
  struct Query {
    const char *property;
    const char *feedback;
  };
  struct Model {
    std::string text;
    std::vector<Query> queries;
  };
  const Model models[] = {
      {fixture("symbolic_growing_clock.xml"),
       {{"sup{P.A}: x", "sup{P.A}:\nx < inf\n"},
        {"sup{P.A}: x, y", "sup{P.A}:\nx < inf\ny <= 1\n"},
        {"inf{P.A && y == 1}: x", "inf{P.A && y == 1}:\nx >= 1\n"},
        {"inf{P.J}: x, y", "inf{P.J}:\nx >= 0\ny >= 0\n"}}},
      {readSource("examples/train-gate-broadcast.xml"),
       {{"inf{Gate.len > 1}: Gate.len, Train(0).x",
         "inf{Gate.len > 1}:\nGate.len >= 2\nTrain[0].x >= 0\n"}}},
  };
  for (const std::int32_t order : {0, 1, 2}) {
    for (const Model &model : models) {
      Options options = symbolic_test::kitOptions();
      options.order = order;
      options.progress = true;
      Kit kit(model.text, options);
      for (const Query &q : model.queries) {
        SCOPED_TRACE(std::string(q.property) + " in order " + std::to_string(order));
        KitJob &job = kit.job(q.property);
        job.limit = 10000;
        ASSERT_NO_THROW(kit.run(job));
        EXPECT_EQ(job.status, AbstractJob::SATISFIED);
        EXPECT_EQ(kit.checker().getFeedback(), q.feedback);
      }
    }
  }
}

// Each check sets up fresh state stores, which the address sanitizer makes slow: there every
// twenty-seventh option set, which still takes every value of each option.
constexpr int kTieOptionStride = karvel::test::plainOrSanitized(1, 27);

// Where a weak and a strict bound of one constant meet, the weak one is the extreme: the
// constant itself is reached. Priorities and broadcast receivers whose guard names the constant
// cut the point out of one discrete state, so a strict piece (often met first) stands beside a
// weak one in another. Each model is answered by hand; every order, reduction, extrapolation
// and representation must give its values, with M where the search is inexact (convex hulls,
// lower/upper extrapolation).
TEST(SymbolicChecks, SupAndInfWhereWeakAndStrictBoundsMeet) {
  using clock_copy_test::modelText;
  struct Query {
    const char *property;
    const char *values;
  };
  struct Model {
    const char *name;
    std::string text;
    std::vector<Query> queries;
  };
  // P1 (l0 -> l1, l1 with the given invariant) has a lower priority than P2 (m0 -> m1). An
  // invariant h <= 0 after a reset of h keeps g where the edge was taken.
  auto priority = [](const std::string &declarations, clock_copy_test::EdgeText first,
                     const std::string &invariant, const std::string &secondGuard) {
    return modelText(declarations,
                     {{"T1", "", 'l', 2, {std::move(first)}, {"", invariant}},
                      {"T2", "", 'm', 2, {{0, 1, secondGuard, "", ""}}}},
                     "P1 = T1();\nP2 = T2();\nsystem P1 < P2;");
  };
  // Snd (its edges, s1 and s2 with the given invariant) sends on b; Rcv (r0 -> r1) receives
  // where its guard holds, and must then take part.
  auto broadcast = [](const std::string &declarations, std::vector<clock_copy_test::EdgeText> sends,
                      const std::string &invariant, const std::string &receiverGuard) {
    return modelText(declarations,
                     {{"S", "", 's', 3, std::move(sends), {"", invariant, invariant}},
                      {"R", "", 'r', 2, {{0, 1, receiverGuard, "", "b?"}}}},
                     "Snd = S();\nRcv = R();\nsystem Snd, Rcv;");
  };
  const Model models[] = {
      // P1 may move at g == 0 only after P2, which then leaves g == 0 to it.
      {"priority, constant 0",
       priority("clock g; int[0,3] i = 3;", {0, 1, "", "", ""}, "", "g == 0"),
       {{"inf{P1.l1}: g", "g >= 0\n"},
        {"inf: g, i", "g >= 0\ni >= 3\n"},
        {"inf: g", "g >= 0\n"},
        {"inf{P1.l1}: i, g", "i >= 3\ng >= 0\n"},
        {"inf{P1.l1 && P2.m0}: g", "g > 0\n"}}},
      {"priority, constant 2",
       priority("clock g;", {0, 1, "g >= 2", "", ""}, "", "g == 2"),
       {{"inf{P1.l1}: g", "g >= 2\n"},
        {"inf{P1.l1 && P2.m0}: g", "g > 2\n"},
        {"inf{P1.l1 && P2.m1}: g", "g >= 2\n"}}},
      {"priority, upper bounds",
       priority("clock g, h;", {0, 1, "g <= 2", "h = 0", ""}, "h <= 0", "g == 2"),
       {{"sup{P1.l1}: g, h", "g <= 2\nh <= 0\n"},
        {"sup{P1.l1 && P2.m0}: g", "g < 2\n"},
        {"inf{P1.l1 && P2.m1}: g", "g >= 2\n"}}},
      // From s2 the strict bound of 1 lies below the weak one of 2 and stays.
      {"broadcast receiver, lower bounds",
       broadcast("clock g; broadcast chan b;",
                 {{0, 1, "g >= 2", "", "b!"}, {0, 2, "g > 1", "", "b!"}}, "", "g == 2"),
       {{"inf{Snd.s1}: g", "g >= 2\n"},
        {"inf{Snd.s1 && Rcv.r0}: g", "g > 2\n"},
        {"inf{Snd.s2}: g", "g > 1\n"},
        {"inf{Snd.s2 && Rcv.r1}: g", "g >= 2\n"}}},
      {"broadcast receiver, upper bounds",
       broadcast("clock g, h; broadcast chan b;",
                 {{0, 1, "g <= 2", "h = 0", "b!"}, {0, 2, "g < 3", "h = 0", "b!"}}, "h <= 0",
                 "g == 2"),
       {{"sup{Snd.s1}: g", "g <= 2\n"},
        {"sup{Snd.s1 && Rcv.r0}: g", "g < 2\n"},
        {"sup{Snd.s2}: g", "g < 3\n"},
        {"inf{Snd.s1 || Snd.s2}: g", "g >= 0\n"}}},
  };
  // The option sets in turn: 3 representations x 3 orders x 3 reductions x 5 extrapolations.
  const std::int32_t representations[] = {0, 1, 3};
  for (int k = 0; k < 135; k += kTieOptionStride) {
    Options options = symbolic_test::kitOptions();
    options.representation = representations[k / 45];
    options.order = k / 15 % 3;
    options.reduction = k / 5 % 3;
    options.extrapolation = k % 5;
    const bool exact = options.representation != 3 && options.extrapolation != 4;
    for (const Model &model : models) {
      Kit kit(model.text, options);
      for (const Query &q : model.queries) {
        SCOPED_TRACE(std::string(model.name) + ": " + q.property + " under representation " +
                     std::to_string(options.representation) + ", order " +
                     std::to_string(options.order) + ", reduction " +
                     std::to_string(options.reduction) + ", extrapolation " +
                     std::to_string(options.extrapolation));
        KitJob &job = kit.check(q.property);
        EXPECT_EQ(job.status, exact ? T : AbstractJob::MAYBE_SATISFIED);
        // The values follow the property's own line.
        const std::string feedback = kit.checker().getFeedback();
        EXPECT_EQ(feedback.substr(feedback.find('\n') + 1), q.values);
      }
    }
  }
}

/// Keeps what the dispatch handed back.
class Capturing : public ModelChecker {
public:
  using ModelChecker::ModelChecker;
  CheckResult runCheck() override {
    last = ModelChecker::runCheck();
    return last;
  }
  CheckResult last;
  static ModelChecker *make(VEXA::TimedAutomataSystem *model, const Options &options) {
    return new Capturing(model, options);
  }
};

TEST(SymbolicSetups, ResultsOfReachabilityRuns) {
  struct Result {
    const char *property;
    bool traces;
    bool found;
    bool indexed;
  };
  const Result results[] = {
      {"E<> P.L0 && n == 3", false, false, false},
      {"E<> P.L0 && n == 3", true, false, false},
      {"sup{P.L0 && n == 3}: x", false, true, false},
      {"E<> P.L2", false, true, false},
      {"E<> P.L2", true, true, true},
  };
  for (const Result &r : results) {
    SCOPED_TRACE(std::string(r.property) + (r.traces ? " with traces" : ""));
    Kit kit(fixture("symbolic_counter.xml"), r.traces ? traced() : symbolic_test::kitOptions(),
            &Capturing::make);
    kit.check(r.property);
    const CheckResult &last = static_cast<Capturing &>(kit.checker()).last;
    EXPECT_EQ(last.found, r.found);
    EXPECT_EQ(last.first != -1, r.indexed);
    EXPECT_EQ(last.second, -1);
    EXPECT_EQ(kit.checker().getActiveStage(), nullptr);
  }
}

// The optimal trace by depth keeps the cheapest goal and searches on: the two-step shortcut is
// reported whichever way a search meets first, breadth- or depth-first (depth-first, a search
// that stopped at its first goal would report a trace of five steps for one of the two goals).
TEST(SymbolicSetups, ShortestTraceIsThatOfTheShallowestGoal) {
  for (const std::int32_t order : {0, 1}) {
    Options options = traced(order);
    options.traceKind = 2;
    options.traceCriterion = 3;
    Kit kit(fixture("symbolic_shortcut.xml"), options);
    for (const char *property : {"E<> F.G", "E<> L.G"}) {
      SCOPED_TRACE(std::string(property) + (order == 0 ? " breadth-first" : " depth-first"));
      KitJob &job = kit.check(property);
      EXPECT_EQ(job.status, T);
      ASSERT_TRUE(job.prefixTrace);
      EXPECT_EQ(job.prefixTrace->length(), 2);
      expectTraceShowsVerdict(kit, job);
    }
  }
}

TEST(SymbolicSetups, TraceSinkReportsTheLastPairItReceived) {
  struct Target : pipeline::AbstractFilter<Successor, Successor> {
    void setProperty(const char *key, const void *) override { stops += key == verifier::STOP; }
    bool put(Successor *) override { return true; }
    int stops = 0;
  } target;
  TraceStopSink sink(&target);
  std::pair<int, int> cycle{2, 7};
  std::pair<int, int> deadlock{9, 9};
  EXPECT_TRUE(sink.put(&cycle));
  EXPECT_TRUE(sink.put(&deadlock));
  EXPECT_TRUE(sink.found);
  EXPECT_EQ(sink.first, 9);
  EXPECT_EQ(sink.second, 9);
  EXPECT_EQ(target.stops, 2);
}

// A check from a start state starts from that whole state: locations, variables and zone.
TEST(SymbolicSetups, ChecksFromAStartStateStartThere) {
  Kit kit(fixture("symbolic_counter.xml"), traced());
  KitJob &reach = kit.check("E<> P.L1 && n == 2");
  ASSERT_EQ(reach.status, T);
  const PathRef path = kit.replay(reach, reach.getExpression(0));
  ASSERT_TRUE(path);

  struct Case {
    const char *property;
    std::int32_t status;
  };
  const Case cases[] = {
      {"A[] n >= 2", T}, {"E<> P.L0 && n == 0", F}, {"E<> P.L0 && n == 2", T},
      {"A<> P.L2", T},   {"P.L1 --> P.L2", T},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    KitJob &job = kit.job(c.property);
    job.setStartState(path->state->clone());
    kit.run(job);
    EXPECT_EQ(job.status, c.status);
    if (job.prefixTrace) {
      // The trace replays from the same start.
      EXPECT_TRUE(kit.replay(job, ExpressionRef()));
    }
  }
}

// A property the compiler refuses is a model error at its range with status 6; the checker then
// goes on as before.
TEST(SymbolicSetups, FailedPropertyCompileGivesStatusSixAndTheNextCheckRuns) {
  Kit kit(fixture("symbolic_counter.xml"), traced());
  for (const char *property : {"E<> x <= 2000000000", "E<> P.L0 && n / Z == 1"}) {
    SCOPED_TRACE(property);
    KitJob &failed = kit.check(property);
    EXPECT_EQ(failed.status, AbstractJob::ERROR);
    ASSERT_EQ(kit.errors().size(), 1u);
    const VEXA::position_t at = failed.expression[0].getPosition();
    EXPECT_GE(kit.errors()[0].startPosition, at.start);
    EXPECT_LE(kit.errors()[0].endPosition, at.end);

    KitJob &next = kit.check("E<> P.L2");
    EXPECT_EQ(next.status, T);
    EXPECT_TRUE(kit.errors().empty());
  }
  // A refused comparison of a clock with a double is the user's fault, before any run.
  KitJob &refused = kit.job("E<> x < 2.5");
  EXPECT_THROW(kit.run(refused), UserFault);
  EXPECT_EQ(kit.check("A[] n <= 3").status, T);
}

} // namespace
