// A second reachability check over the list a first one kept: it must answer as a fresh checker
// answers, whatever the first one met. The list is kept only where that is sure: the first search
// ran until nothing was left waiting, no trace is asked for, no meta value and no stopped clock
// depends on the order of the search, and the property cannot fail on a state. Every check starts
// from the declared meta values and with no stopped clock seen.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "checker/job.h"
#include "checker/property.h"
#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "symbolic_kit.h"

namespace {

using symbolic_test::Kit;
using symbolic_test::KitJob;

/// A model with global `declarations` and the templates given as XML.
std::string model(const std::string &declarations, const std::string &templates,
                  const std::string &system) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" + declarations +
         "</declaration>" + templates + "<system>system " + system + ";</system></nta>";
}

/// P: A -> B -> C, and A -> D; `updateB` on the edge into B, `updateC` into C, `guardB` on the
/// edge into B. Nothing is committed: no state is dropped under the default reduction.
std::string branching(const std::string &declarations, const std::string &guardB,
                      const std::string &updateB, const std::string &updateC) {
  return model(
      declarations,
      "<template><name>P</name><location id=\"a\"><name>A</name></location><location id=\"b\">"
      "<name>B</name></location><location id=\"c\"><name>C</name></location><location id=\"d\">"
      "<name>D</name></location><init ref=\"a\"/><transition><source ref=\"a\"/><target "
      "ref=\"b\"/><label kind=\"guard\">" +
          guardB + "</label><label kind=\"assignment\">" + updateB +
          "</label></transition><transition><source ref=\"b\"/><target ref=\"c\"/><label "
          "kind=\"assignment\">" +
          updateC +
          "</label></transition><transition><source ref=\"a\"/><target ref=\"d\"/></transition>"
          "</template>",
      "P");
}

const std::string kPlain = branching("int i;", "true", "i = 1", "i = 0");
const std::string kIndex = branching("int a[2]; int i;", "true", "i = 2", "a[i] = 1");
const std::string kMeta = branching("meta int m; int i;", "m == 0", "m = 1", "i = 0");
/// Run -> Hold, where the clock s stands still.
const std::string kStopWatch =
    model("clock s;",
          "<template><name>P</name><location id=\"r\"><name>Run</name></location><location "
          "id=\"h\"><name>Hold</name><label kind=\"invariant\">s' == 0</label></location><init "
          "ref=\"r\"/><transition><source ref=\"r\"/><target ref=\"h\"/></transition></template>",
          "P");
/// The same with Hold out of reach: no state ever stops the clock.
const std::string kStopWatchUnreached =
    model("clock s;",
          "<template><name>P</name><location id=\"r\"><name>Run</name></location><location "
          "id=\"h\"><name>Hold</name><label kind=\"invariant\">s' == 0</label></location><init "
          "ref=\"r\"/><transition><source ref=\"r\"/><target ref=\"h\"/><label kind=\"guard\">"
          "false</label></transition></template>",
          "P");
/// Three instances of a template with a parameter of a bounded type.
const std::string kInstances =
    model("typedef int[1,3] id_t; int a[4];",
          "<template><name>Q</name><parameter>const id_t k</parameter><location id=\"l\"><name>L"
          "</name></location><location id=\"m\"><name>M</name></location><init ref=\"l\"/>"
          "<transition><source ref=\"l\"/><target ref=\"m\"/><label kind=\"assignment\">a[k] = 1"
          "</label></transition></template>",
          "Q");

Options options(bool reuse, std::int32_t trace = 0) {
  Options o = symbolic_test::kitOptions();
  o.reuse = reuse;
  o.traceKind = trace;
  return o;
}

struct Case {
  const char *name;
  const std::string *model;
  Options options;
  const char *first;
  const char *second;
  bool reused;
};

TEST(ModelCheckerReuse, ASecondCheckAnswersAsAFreshCheckerAndReusesOnlyAWholeSearch) {
  const Case cases[] = {
      {"an exhaustive first search is reused", &kPlain, options(true), "A[] true", "E<> P.C", true},
      {"also for a property it refutes", &kPlain, options(true), "A[] i <= 1", "A[] not P.D", true},
      {"a first search stopped by its goal", &kPlain, options(true), "E<> P.C", "E<> P.D", false},
      {"reuse off", &kPlain, options(false), "A[] true", "E<> P.C", false},
      {"a trace asked for", &kPlain, options(true, 1), "A[] true", "E<> P.C", false},
      {"a first search that stopped at its goal", &kIndex, options(true), "E<> P.D", "A[] not P.A",
       false},
      {"a first search that ended in an error", &kIndex, options(true), "E<> P.C", "E<> P.C",
       false},
      {"meta values follow the order of the search", &kMeta, options(true), "A[] true", "E<> P.B",
       false},
      {"a property that may fail on a state", &kPlain, options(true), "A[] true",
       "E<> P.B and 10 / i == 10", false},
      {"stopped clocks met by the first search", &kStopWatch, options(true), "A[] true",
       "E<> P.Run", false},
      {"a stop-watch no state reaches", &kStopWatchUnreached, options(true), "A[] true",
       "E<> P.Run", true},
      {"subscripts inside their arrays", &kInstances, options(true), "A[] true",
       "E<> forall (k : id_t) Q(k).M and a[k] == 1", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kit kept(*c.model, c.options);
    kept.check(c.first);
    KitJob &second = kept.check(c.second);
    EXPECT_EQ(kept.checker().reusedPipeline(), c.reused);

    Kit fresh(*c.model, c.options);
    KitJob &answer = fresh.check(c.second);
    EXPECT_EQ(second.status, answer.status);
    ASSERT_EQ(kept.errors().size(), fresh.errors().size());
    for (std::size_t i = 0; i < kept.errors().size(); ++i) {
      EXPECT_EQ(kept.errors()[i].message, fresh.errors()[i].message);
    }
  }
}

// A list that holds every state still does after a check that found its goal in it.
TEST(ModelCheckerReuse, AWholeListStaysWholeWhateverItsChecksFind) {
  Kit kit(kPlain, options(true));
  kit.check("A[] true");
  const char *checks[] = {"E<> P.C", "E<> P.D", "A[] not P.B", "E<> i == 5"};
  const AbstractJob::Status answers[] = {AbstractJob::SATISFIED, AbstractJob::SATISFIED,
                                         AbstractJob::NOT_SATISFIED, AbstractJob::NOT_SATISFIED};
  for (std::size_t k = 0; k < std::size(checks); ++k) {
    EXPECT_EQ(kit.check(checks[k]).status, answers[k]) << checks[k];
    EXPECT_TRUE(kit.checker().reusedPipeline()) << checks[k];
  }
}

// The answers the cases above compare, spelled out for the faults they stand for.
TEST(ModelCheckerReuse, TheAnswersOfAFreshChecker) {
  struct Expected {
    const std::string *model;
    const char *first;
    const char *second;
    AbstractJob::Status status;
  };
  const Expected cases[] = {
      // The first check ends on the index error; the second meets it again.
      {&kIndex, "E<> P.C", "E<> P.C", AbstractJob::ERROR},
      // The initial state refutes it at once, before anything indexes out of range.
      {&kIndex, "E<> P.D", "A[] not P.A", AbstractJob::NOT_SATISFIED},
      // The guard reads the declared value, not the one the first search left.
      {&kMeta, "A[] true", "E<> P.B", AbstractJob::SATISFIED},
      // Nothing stops a clock before the initial state answers.
      {&kStopWatch, "A[] true", "E<> P.Run", AbstractJob::SATISFIED},
  };
  for (const Expected &c : cases) {
    Kit kit(*c.model, options(true));
    kit.check(c.first);
    EXPECT_EQ(kit.check(c.second).status, c.status) << c.first << "; " << c.second;
  }
}

// Which properties may fail on a state, decided on the property as the checker reads it.
TEST(ModelCheckerReuse, PropertiesThatMayFailOnAState) {
  struct Row {
    const std::string *model;
    const char *property;
    bool mayFail;
  };
  const Row rows[] = {
      {&kPlain, "E<> P.C", false},
      {&kPlain, "A[] i <= 1 and not (P.B imply i == 0)", false},
      {&kPlain, "E<> i * 3 - 1 > 2 or -i == 0", false},
      {&kPlain, "E<> i / 2 == 0", true},
      {&kPlain, "E<> i % 2 == 0", true},
      {&kPlain, "E<> (i << 2) == 0", true},
      {&kIndex, "E<> a[1] == 0", false},
      {&kIndex, "E<> a[2] == 0", true},
      {&kIndex, "E<> a[i] == 0", true},
      {&kInstances, "E<> Q(2).M", false},
      {&kInstances, "E<> Q(4).M", true},
      {&kInstances, "E<> exists (k : id_t) Q(k).M", false},
      {&kInstances, "E<> exists (k : int[0,3]) Q(k).M", true},
      {&kInstances, "E<> exists (k : int[0,3]) a[k] == 1", false},
      {&kInstances, "E<> exists (k : int[0,4]) a[k] == 1", true},
  };
  for (const Row &row : rows) {
    Kit kit(*row.model, options(true));
    KitJob &job = kit.job(row.property);
    Compiler &compiler = *kit.checker().getCompiler();
    const bool mayFail =
        mayFailWhenEvaluated(job.expression, [&compiler](const VEXA::expression_t &e) {
          try {
            return std::optional<std::int32_t>(compiler.evaluateConstant(e));
          } catch (const CannotEvaluateExpression &) {
            return std::optional<std::int32_t>();
          }
        });
    EXPECT_EQ(mayFail, row.mayFail) << row.property;
  }
}

} // namespace
