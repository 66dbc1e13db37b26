// Symmetry reduction through the model checker: on models whose scalarset table is a true
// renaming, on models where it is not (two parameters of one scalarset, an array indexed twice
// by it) and on models whose code visits the scalarset's values in order, every verdict equals
// the verdict of a search without symmetry; also on seeded random symmetric models.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tools/xml_text.h"
#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "checker/stop_sinks.h"
#include "compiler/compiler.h"
#include "exploration/symmetry_filter.h"
#include "symbolic_kit.h"
#include "test_seed.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

// Turns an error from the checker into a test failure, so a check that breaks cannot pass for one
// that answers "not satisfied". It also counts the progress ticks, which `verdict` hands to its
// caller.
class VerdictJob : public AbstractJob {
public:
  using AbstractJob::AbstractJob;
  void reset() override {}
  void tick() override { ++ticks; }
  int ticks = 0;
  void error(const char *text) override { ADD_FAILURE() << text; }
};

/// A checker that compiles "E<> p" itself and drives the reachability pipeline once with a stop
/// sink, as the reachability set-up does.
class SearchingChecker : public ModelChecker {
public:
  using ModelChecker::ModelChecker;

  // Child 0 of the property is the p of "E<> p". The list is cleared first so that the compiled
  // formula sits at index 0, where `runCheck` fetches it.
  void compileProperty(AbstractJob *job) override {
    job->expressions.clear();
    const VEXA::expression_t goal = job->expression[0];
    job->addExpression(goal, getCompiler()->createStateFormula(goal, nullptr));
  }

  // Wires the sink and the settings into the pipeline, prepares it, and then pushes the initial
  // state through. The answer is read from the sink afterwards: a state kept there means that the
  // goal was reached.
  CheckResult runCheck() override {
    pipeline::Filter<Successor, Successor> &search = *getReachabilityPipeline();
    StopSink sink(&search, nullptr);
    bool polyhedraFailed = false;
    ActiveStageScope active(*this, &search);
    search.connect(&sink);
    search.setProperty(verifier::JOB, getJob());
    search.setProperty(verifier::SUP_FEEDBACK, nullptr);
    // The pipeline is given only the raw pointer, so this reference has to stay in scope until the
    // search is over.
    ExpressionRef goal = getJob()->getExpression(0);
    search.setProperty(verifier::EXPRESSION, goal.get());
    search.setProperty(verifier::DBM_OK_POL_NOK, &polyhedraFailed);
    search.prepare();
    // Locals are destroyed in reverse order, so this scope ends while the goal, the flag and the
    // sink still exist. The pipeline holds pointers to all three, so keep this declaration below
    // them.
    FinishScope finish(search);
    Successor initial;
    initial.state = getSystem()->getInitialState(nullptr);
    search.put(&initial);
    return CheckResult{sink.state() != nullptr, -1, -1};
  }
};

// The system line names P without arguments, so there is one process for each combination of
// parameter values: "const S i" gives two processes, "const S i, const S j" gives four. All three
// arguments are pasted into the XML as they are, so a caller must write `&lt;` and `&amp;` itself.
std::string scalarsetModel(const std::string &declarations, const std::string &parameters,
                           const std::string &edges) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>typedef scalar[2] S; " +
         declarations + "</declaration><template><name>P</name><parameter>" + parameters +
         "</parameter><location id=\"l\"><name>L</name></location><location id=\"m\"><name>M"
         "</name></location><init ref=\"l\"/>" +
         edges + "</template><system>system P;</system></nta>";
}

/// Whether `property` holds on `text`, with symmetry reduction allowed or switched off; `ticks`
/// receives the job's progress ticks when progress is reported.
bool verdict(const std::string &text, const std::string &property, bool symmetry,
             bool progress = false, int *ticks = nullptr) {
  installCheckerStages();
  // The switch is shared by the whole process. It is set before the checker is built and put back
  // after the check, so that a call with the reduction off does not switch it off for later tests.
  driverSwitches().symmetryDisabled = !symmetry;
  auto parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  EXPECT_EQ(VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true), 0);
  for (const auto &e : parsed->getErrors()) {
    ADD_FAILURE() << e.toString();
  }
  Options options;
  options.storeStatisticalDefaults();
  options.representation = 0;
  options.progress = progress;
  // The checker receives a bare pointer to the parsed system. `parsed` is declared earlier and so
  // outlives it.
  base::ObjectRef<SearchingChecker> checker(new SearchingChecker(parsed.get(), options));
  checker->initialise();
  base::ObjectRef<PropertyBuilder> builder = checker->createPropertyBuilder();
  builder->parse(property.c_str());
  EXPECT_EQ(builder->getProperties().size(), 1u) << property;
  // The error list is read again after the property has been parsed, this time with the property's
  // text in the message.
  for (const auto &e : parsed->getErrors()) {
    ADD_FAILURE() << property << ": " << e.toString();
  }
  base::ObjectRef<VerdictJob> job(new VerdictJob(builder->getProperties().front()));
  checker->check(job.get());
  driverSwitches().symmetryDisabled = false;
  if (ticks != nullptr) {
    *ticks = job->ticks;
  }
  // Any status other than SATISFIED comes out as false. An error is still noticed, because
  // `VerdictJob` reports it as a failure.
  return job->status == AbstractJob::SATISFIED;
}

TEST(ModelCheckerSymmetry, VerdictsEqualThoseWithoutSymmetry) {
  // Each of the two processes raises only its own cell, and the guard stops it at 2. The cells run
  // through 0 to 2 independently, and g[a] == 3 is never reached.
  const std::string renaming =
      scalarsetModel("int[0,3] g[S];", "const S i",
                     "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"guard\">"
                     "g[i] &lt; 2</label><label kind=\"assignment\">g[i] = g[i] + 1</label>"
                     "</transition>");
  // Each of the four processes moves at most once, and two of them share each j, so no cell
  // exceeds 2. P(1,1) followed by P(0,1) brings g[1] to 2 while g[0] is still 0. Both cells cannot
  // reach 2: P(1,0) needs g[1] == 0 and P(0,1) needs g[0] == 0, so whichever cell is raised first
  // blocks one of them.
  const std::string twoParameters =
      scalarsetModel("int[0,3] g[S];", "const S i, const S j",
                     "<transition><source ref=\"l\"/><target ref=\"m\"/><label kind=\"guard\">"
                     "g[i] == 0 &amp;&amp; g[j] &lt; 3</label><label kind=\"assignment\">"
                     "g[j] = g[j] + 1</label></transition>");
  // Process i picks any k and raises m[i][k] up to 2, so the scalarset indexes both dimensions.
  // The cells are independent: m[0][1] can be 2 while m[1][0] is still 0, which a renaming of rows
  // alone would not preserve.
  const std::string square =
      scalarsetModel("int[0,3] m[S][S];", "const S i",
                     "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"select\">"
                     "k : S</label><label kind=\"guard\">m[i][k] &lt; 2</label><label kind="
                     "\"assignment\">m[i][k] = m[i][k] + 1</label></transition>");
  // Only the processes with i == j can leave L, that is, two of the four, once each. Hence g[a]
  // ends at 1, and P(a, b).M matches a == b once both have moved.
  const std::string diagonal =
      scalarsetModel("int[0,3] g[S];", "const S i, const S j",
                     "<transition><source ref=\"l\"/><target ref=\"m\"/><label kind=\"guard\">"
                     "i == j</label><label kind=\"assignment\">"
                     "g[j] = g[j] + 1</label></transition>");
  struct Case {
    const std::string *model;
    const char *property;
    bool holds;
  };
  const Case cases[] = {
      {&renaming, "E<> forall (a : S) g[a] == 2", true},
      {&renaming, "E<> exists (a : S) g[a] == 3", false},
      {&twoParameters, "E<> exists (a : S) g[a] == 2", true},
      {&twoParameters, "E<> forall (a : S) g[a] == 1", true},
      {&twoParameters, "E<> forall (a : S) g[a] == 2", false},
      {&twoParameters, "E<> exists (a : S) g[a] == 3", false},
      {&diagonal, "E<> exists (a : S) exists (b : S) a != b && P(a, b).M", false},
      {&diagonal, "E<> exists (a : S) P(a, a).M && g[a] == 1", true},
      {&diagonal, "E<> forall (a : S) forall (b : S) P(a, b).M == (a == b)", true},
      {&square, "E<> exists (a : S) exists (b : S) m[a][b] == 2 && m[b][a] == 0", true},
      {&square, "E<> forall (a : S) forall (b : S) m[a][b] == 2", true},
      {&square, "E<> exists (a : S) m[a][a] == 3", false},
  };
  // The full search is held against the value worked out by hand, and the reduced one against the
  // full search. Comparing only the two searches would let an error they share go unseen.
  for (const Case &c : cases) {
    const bool reduced = verdict(*c.model, c.property, true);
    const bool full = verdict(*c.model, c.property, false);
    EXPECT_EQ(full, c.holds) << c.property;
    EXPECT_EQ(reduced, full) << c.property;
  }
}

/// A checker over `text` with the reduction allowed or switched off for the checks it runs.
struct SwitchedKit {
  // Only the wish is stored here; `check` applies it to the shared switch around each check. Two
  // kits with opposite settings can therefore be used in turn.
  SwitchedKit(const std::string &text, bool symmetry) : symmetry(symmetry), kit(text) {}
  /// The job's status; `reduced` tells whether the check ran with the symmetry stage.
  AbstractJob::Status check(const std::string &property, bool *reduced = nullptr) {
    driverSwitches().symmetryDisabled = !symmetry;
    const AbstractJob::Status status = kit.check(property).status;
    driverSwitches().symmetryDisabled = false;
    // Asks the registry, as the check left it, for its symmetry stage and tests the type. Any
    // other stage, or none, makes the cast null and counts as not reduced. The stage obtained here
    // is owned by this block and is dropped at its end.
    if (reduced != nullptr) {
      std::unique_ptr<pipeline::Connectable> stage =
          kit.checker().getFilterConfiguration().getFilter(stagenames::SYMMETRY_FILTER);
      *reduced = dynamic_cast<SymmetryFilter *>(stage.get()) != nullptr;
    }
    return status;
  }
  bool symmetry;
  symbolic_test::Kit kit;
};

/// One process per value of `typedef scalar[2] S`, locations A, B and C (A initial), `bool t`,
/// the given functions and the given edges.
std::string orderModel(const std::string &functions, const std::string &edges) {
  // The edge from A to B both requires !t and sets t, so only one process ever leaves A as long as
  // the added edges leave t alone. Functions and edges are inserted unescaped.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>typedef scalar[2] S; "
         "bool t; " +
         functions +
         "</declaration><template><name>P</name><parameter>const S pid</parameter>"
         "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name>"
         "</location><location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">!t</label>"
         "<label kind=\"assignment\">t = true</label></transition>" +
         edges + "</template><system>system P;</system></nta>";
}

// The guard goes into the XML unescaped, which suits plain calls such as `isFirst(pid)`; one with
// < or && would have to arrive escaped.
std::string guardedEdge(const char *guard) {
  return std::string("<transition><source ref=\"b\"/><target ref=\"c\"/><label kind=\"guard\">") +
         guard + "</label></transition>";
}

// Were two mirrored states merged here, the one kept could be the one in which the process in B
// does not hold the value visited first, and C would seem unreachable. So the test checks both the
// verdict and whether the symmetry stage was in use.
TEST(ModelCheckerSymmetry, CodeThatTellsTheValuesApartIsNotReduced) {
  // The loop returns in its first round, so the result is true only for the value that is visited
  // first.
  const char *isFirst = "bool isFirst(S e) { for (i : S) { return i == e; } return false; }";
  // Returns how many values are visited before e. For the second of two, the first round raises r
  // to 1 and the next sets `seen`, so the result is 1; for the first value it is 0.
  const char *rank = "int rank(S e) { int r = 0; bool seen = false; for (i : S) { if (i == e) "
                     "seen = true; if (!seen) r++; } return r; }";
  // True for every value while t is false. Once t is set, the other value of S makes e == i fail,
  // so the result is false. A process in B has already set t, which is why C is never reached in
  // the last case.
  const char *least = "bool least(S e) { return forall (i : S) e == i || !t; }";
  struct Case {
    const char *name;
    std::string model;
    const char *property;
    bool holds;
    bool reduced;
  };
  const Case cases[] = {
      // Whichever process the loop visits first takes A -> B first, then passes the guard.
      {"loop in a guard's function", orderModel(isFirst, guardedEdge("isFirst(pid)")),
       "E<> exists (i : S) P(i).C", true, false},
      {"loop counting the values before one", orderModel(rank, guardedEdge("rank(pid) == 0")),
       "E<> exists (i : S) P(i).C", true, false},
      {"loop in a function the query calls", orderModel(isFirst, ""),
       "E<> exists (i : S) P(i).B && isFirst(i)", true, false},
      {"loop in a function the query calls, safety", orderModel(isFirst, ""),
       "A[] forall (i : S) P(i).B imply !isFirst(i)", false, false},
      // A quantifier over the values keeps the model symmetric.
      {"quantifier in a guard's function", orderModel(least, guardedEdge("least(pid)")),
       "E<> exists (i : S) P(i).C", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const AbstractJob::Status expected =
        c.holds ? AbstractJob::SATISFIED : AbstractJob::NOT_SATISFIED;
    for (const bool symmetry : {true, false}) {
      SwitchedKit kit(c.model, symmetry);
      bool reduced = false;
      EXPECT_EQ(kit.check(c.property, &reduced), expected) << "symmetry " << symmetry;
      // With the reduction switched off the stage must be absent in every case, not only in those
      // with loops.
      EXPECT_EQ(reduced, symmetry && c.reduced) << "symmetry " << symmetry;
    }
  }
}

/// A random small model over `typedef scalar[n] S`: one process per value, arrays indexed by the
/// scalarset, a variable of it, selects, quantifiers and sums over it, and sometimes functions
/// with loops over it (order-free or not). Everything the code does treats the values alike
/// except through such loops.
struct RandomSymmetricModel {
  std::string text;
  // Twelve queries, an "E<>" and an "A[]" in turn.
  std::vector<std::string> properties;
};

// Every choice is drawn from the generator passed in, so a seed fixes the whole series of models.
// Adding, removing or reordering a draw changes the models that follow for the same seed.
RandomSymmetricModel randomSymmetricModel(std::mt19937 &random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto choose = [&](const std::vector<std::string> &from) {
    return from[static_cast<std::size_t>(pick(0, static_cast<int>(from.size()) - 1))];
  };
  const int n = pick(2, 3);
  const bool loops = pick(0, 2) == 0;
  std::string declarations = "typedef scalar[" + std::to_string(n) +
                             "] S; const int K = 2; int[0,K] g[S]; bool f[S]; S last; bool t; "
                             "bool least(S e) { return forall (k : S) g[e] <= g[k]; } ";
  // The empty entry stands for no guard; the edge is then written without that label. The empty
  // update below works the same way.
  std::vector<std::string> guards = {"",
                                     "g[i] < K",
                                     "!t",
                                     "f[i]",
                                     "last == i",
                                     "least(i)",
                                     "exists (k : S) f[k] && k != i",
                                     "(sum (k : S) g[k]) <= 2",
                                     "x >= 1"};
  // The counter wraps to 0 at K, which keeps g within int[0,K].
  std::vector<std::string> updates = {
      "",      "g[i] = g[i] < K ? g[i] + 1 : 0", "t = !t", "f[i] = !f[i]", "last = i",
      "x = 0", "f[i] = true, g[i] = 0"};
  // These mention k freely, so they are used only on edges whose select label declares it.
  const std::vector<std::string> selectGuards = {"f[k]", "g[k] < g[i]", "k != i", "last == k"};
  const std::vector<std::string> selectUpdates = {"f[k] = true", "g[k] = 0", "last = k",
                                                  "f[k] = f[i]"};
  // `isFirst` and `rank` depend on the order of the visits, while `count` does not. With at most
  // three values `rank` is at most 2, which equals K, so g[i] = rank(i) stays in range.
  if (loops) {
    declarations += "bool isFirst(S e) { for (k : S) { return k == e; } return false; } "
                    "int rank(S e) { int r = 0; bool seen = false; for (k : S) { if (k == e) "
                    "seen = true; if (!seen) r++; } return r; } "
                    "int count() { int c = 0; for (k : S) { if (f[k]) c++; } return c; } ";
    guards.insert(guards.end(), {"isFirst(i)", "rank(i) == 0", "count() < 2", "rank(i) < g[i]"});
    updates.insert(updates.end(), {"g[i] = rank(i)", "f[i] = isFirst(i)"});
  }
  std::string edges;
  const int locations = 3;
  const int edgeCount = pick(3, 5);
  for (int e = 0; e < edgeCount; ++e) {
    // The first two edges are fixed as l0 to l1 and l1 to l2, so a path of edges leads to every
    // location; there are always at least three edges, and the rest join random locations.
    const int source = e < locations - 1 ? e : pick(0, locations - 1);
    const int target = e < locations - 1 ? e + 1 : pick(0, locations - 1);
    const bool select = pick(0, 3) == 0;
    std::string guard = choose(guards);
    std::string update = choose(updates);
    if (select) {
      const std::string extra = choose(selectGuards);
      guard = guard.empty() ? extra : guard + " && " + extra;
      update = pick(0, 1) == 0 ? choose(selectUpdates) : update;
    }
    edges += "<transition><source ref=\"l" + std::to_string(source) + "\"/><target ref=\"l" +
             std::to_string(target) + "\"/>";
    if (select) {
      edges += "<label kind=\"select\">k : S</label>";
    }
    if (!guard.empty()) {
      // Guards and updates are kept as plain text until here, because they contain < and &&.
      edges += "<label kind=\"guard\">" + test_tools::xmlEscaped(guard) + "</label>";
    }
    if (!update.empty()) {
      edges += "<label kind=\"assignment\">" + test_tools::xmlEscaped(update) + "</label>";
    }
    edges += "</transition>";
  }
  std::string locationText;
  // Only L1 can get an invariant, in about half of the models. Its text is written already
  // escaped, since this string is not escaped again.
  for (int l = 0; l < locations; ++l) {
    locationText +=
        "<location id=\"l" + std::to_string(l) + "\"><name>L" + std::to_string(l) + "</name>" +
        (l == 1 && pick(0, 1) == 0 ? "<label kind=\"invariant\">x &lt;= 3</label>" : "") +
        "</location>";
  }
  RandomSymmetricModel m;
  // Only the declarations still need escaping. The locations and edges are finished XML, and
  // escaping them would turn their tags into text.
  m.text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
           test_tools::xmlEscaped(declarations) +
           "</declaration><template><name>P</name><parameter>const S i</parameter>"
           "<declaration>clock x;</declaration>" +
           locationText + "<init ref=\"l0\"/>" + edges +
           "</template><system>system P;</system></nta>";
  // The location and the bound are drawn once per round and shared by all candidate formulas of
  // that round. With v = 2, for example, "g[a] <= 2" holds by the range of g, while smaller bounds
  // can fail.
  for (int q = 0; q < 6; ++q) {
    const std::string l = "P(a).L" + std::to_string(pick(0, locations - 1));
    const std::string v = std::to_string(pick(0, 2));
    std::vector<std::string> reach = {
        "exists (a : S) " + l + " && g[a] == " + v, "(sum (a : S) g[a]) == " + v,
        "exists (a : S) " + l + " && last == a", "forall (a : S) " + l,
        "exists (a : S) " + l + " && f[a] && t"};
    std::vector<std::string> safe = {
        "forall (a : S) g[a] <= " + v, "forall (a : S) " + l + " imply f[a]",
        "(sum (a : S) (f[a] ? 1 : 0)) <= " + v, "forall (a : S) " + l + " imply P(a).x <= 3"};
    if (loops) {
      reach.push_back("exists (a : S) " + l + " && isFirst(a)");
      safe.push_back("forall (a : S) " + l + " imply rank(a) <= g[a]");
    }
    m.properties.push_back("E<> " + choose(reach));
    m.properties.push_back("A[] " + choose(safe));
  }
  return m;
}

// Each check sets up fresh state stores, which the address sanitizer makes slow: fewer models
// there, whose figures are then too few to judge.
constexpr int kSymmetricModels = karvel::test::plainOrSanitized(120, 12);

TEST(ModelCheckerSymmetry, RandomSymmetricModelsGiveTheVerdictsOfTheFullSearch) {
  const std::uint32_t seed = karvel::test::seed(7301);
  std::mt19937 random(seed);
  int reducedChecks = 0;
  // Counts the checks that ran without the symmetry stage although it was allowed, going by the
  // stage found and not by how the model was generated.
  int loopChecks = 0;
  int holding = 0;
  int failing = 0;
  // Stops after the first model with a failure, so the output shows one model together with its
  // seed and number.
  for (int m = 0; m < kSymmetricModels && !testing::Test::HasFailure(); ++m) {
    const RandomSymmetricModel model = randomSymmetricModel(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", model " + std::to_string(m) + ":\n" +
                 model.text);
    // Each kit serves all twelve properties of its model in the same order, so later checks run on
    // a checker that has already been used.
    SwitchedKit withSymmetry(model.text, true);
    SwitchedKit without(model.text, false);
    for (const std::string &property : model.properties) {
      bool reduced = false;
      const AbstractJob::Status full = without.check(property);
      EXPECT_EQ(withSymmetry.check(property, &reduced), full) << property;
      // Two checks that end in the same error would also compare as equal, so the status must be a
      // real answer.
      ASSERT_TRUE(full == AbstractJob::SATISFIED || full == AbstractJob::NOT_SATISFIED)
          << property << ": status " << full;
      (full == AbstractJob::SATISFIED ? holding : failing) += 1;
      (reduced ? reducedChecks : loopChecks) += 1;
    }
  }
  // The full run makes 120 times 12, or 1440 checks; the shortened one makes 144, and the floors
  // below are set for the former.
  if (kSymmetricModels < 120) {
    return;
  }
  // Both kinds of model were met, and both answers: the comparison is not empty.
  EXPECT_GT(reducedChecks, 50) << "seed " << seed;
  EXPECT_GT(loopChecks, 20) << "seed " << seed;
  EXPECT_GT(holding, 20) << "seed " << seed;
  EXPECT_GT(failing, 20) << "seed " << seed;
}

// The goal is unreachable, so the search cannot stop early and the number of ticks is the number
// of states. The reduction is off because mirrored valuations such as (0,1) and (1,0) could
// otherwise be merged.
TEST(ModelCheckerProgress, ReportingProgressTicksTheJobPerExploredState) {
  const std::string text =
      scalarsetModel("int[0,3] g[S];", "const S i",
                     "<transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\"guard\">"
                     "g[i] &lt; 2</label><label kind=\"assignment\">g[i] = g[i] + 1</label>"
                     "</transition>");
  for (const bool progress : {false, true}) {
    // Starts at -1 so that a count never written cannot pass for the expected 0.
    int ticks = -1;
    EXPECT_FALSE(verdict(text, "E<> exists (a : S) g[a] == 3", false, progress, &ticks));
    // Without reduction the search explores all nine valuations of g.
    EXPECT_EQ(ticks, progress ? 9 : 0) << progress;
  }
}

} // namespace
