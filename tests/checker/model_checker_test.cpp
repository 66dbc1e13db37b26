// The model checker's driver and the configuration of a run, on small models: the stage registry
// a run gets, reuse of the reachability pipeline, the exactness rule, status and result texts on
// hand-filled jobs, model errors of the first preparation, and scenario runs on a copy.
#include "checker/model_checker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "checker/job.h"
#include "checker/job_progress_filter.h"
#include "checker/property.h"
#include "checker/trace_store.h"
#include "checker/user_fault.h"
#include "compiler/compiler.h"
#include "dbm/bound.h"
#include "exploration/ch_passed_waiting_list.h"
#include "exploration/extrapolation_filter.h"
#include "exploration/passed_list.h"
#include "exploration/passed_waiting_list.h"
#include "exploration/sorting_filter.h"
#include "exploration/sweep_line_passed_waiting_list.h"
#include "exploration/symmetry_filter.h"
#include "model/exceptions.h"
#include "vexa/kind.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace {

// ---- models -----------------------------------------------------------------------------------

/// A one-template model: `declarations` globally, one process with clock x (global) moving from
/// A to B under `guard` with `update`.
std::string model(const std::string &declarations, const std::string &guard = "x &gt; 2",
                  const std::string &update = "x = 0", const std::string &extra = "") {
  // The pieces are pasted into the XML as they stand, so callers must escape comparison signs
  // themselves, as in x &gt; 2. Text in declarations continues on the same line after the fixed x,
  // y and n declarations, so changing that prefix shifts the column numbers the compile error test
  // expects. The system line names only P.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y; int[0,10] n; " +
         declarations +
         "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
         "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" +
         guard + "</label><label kind=\"assignment\">" + update +
         "</label></transition></template>" + extra + "<system>system P;</system></nta>";
}

// Baseline with guard x &gt; 2 and reset x = 0: it has neither a clock difference nor an
// assignment of a non-zero value, so a refusal in a test that uses it must come from the options
// or the property, not from the model.
const std::string kPlain = model("");
// Two processes synchronise on a and b, with b above a in priority, and the sender of a also has a
// clock guard. That guard matters: the exactness test expects forced lower/upper extrapolation to
// be refused for this model even on a plain E<> check.
const std::string kPriorities =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; int[0,10] n; chan a, "
    "b; chan priority a &lt; b;</declaration><template><name>P</name><location id=\"l\"><name>"
    "L</name></location><init ref=\"l\"/><transition><source ref=\"l\"/><target ref=\"l\"/>"
    "<label kind=\"guard\">x &gt; 1</label><label kind=\"synchronisation\">a!</label>"
    "</transition><transition><source ref=\"l\"/><target ref=\"l\"/><label kind=\""
    "synchronisation\">b!</label></transition></template><template><name>Q</name><location id="
    "\"m\"><name>M</name></location><init ref=\"m\"/><transition><source ref=\"m\"/><target ref="
    "\"m\"/><label kind=\"synchronisation\">a?</label></transition><transition><source ref=\"m\"/>"
    "<target ref=\"m\"/><label kind=\"synchronisation\">b?</label></transition></template>"
    "<system>system P, Q;</system></nta>";
// Only the guard compares two clocks; the update stays the reset x = 0. The exactness tests need
// this apart from the next model, because under automatic extrapolation this one is checked and
// the next one is refused.
const std::string kDifference = model("", "x - y &gt; 1");
const std::string kDifferenceAndAssignment = model("", "x - y &gt; 1", "x = 5");

/// Scalarset models: one process per element (a true renaming), a template with two parameters
/// of the same scalarset, and an array indexed twice by it.
std::string scalarsetModel(const std::string &declarations, const std::string &parameters) {
  // P is put in the system without arguments, so its scalarset parameters stay free and are
  // instantiated over their values. With scalar[2], one parameter gives two processes and two
  // parameters give four.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>typedef scalar[2] S; " +
         declarations + "</declaration><template><name>P</name><parameter>" + parameters +
         "</parameter><location id=\"l\"><name>L</name></location><location id=\"m\"><name>M"
         "</name></location><init ref=\"l\"/><transition><source ref=\"l\"/><target ref=\"m\"/>"
         "</transition></template><system>system P;</system></nta>";
}
// One process and one array cell belong to each element, so swapping two elements swaps whole
// processes and whole cells.
const std::string kRenaming = scalarsetModel("int[0,3] g[S];", "const S i");
// The process for the pair (i, j) belongs to two elements at once, so exchanging elements is no
// longer a plain exchange of one process per element.
const std::string kTwoParameters = scalarsetModel("", "const S i, const S j");
// A cell m[a][b] depends on two elements, the data counterpart of the model with two parameters.
const std::string kSquare = scalarsetModel("int[0,3] m[S][S];", "const S i");
// Code over the scalarset's values: a loop visits them in order, quantifiers and sums do not.
const std::string kLoopOverValues = scalarsetModel(
    "int[0,3] g[S]; int first() { for (k : S) { return g[k]; } return 0; }", "const S i");
const std::string kQuantifiersOverValues =
    scalarsetModel("int[0,3] g[S]; bool least(S e) { return forall (k : S) g[e] &lt;= g[k]; } "
                   "int total() { return sum (k : S) g[k]; }",
                   "const S i");

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened is not reported
// here: nothing is inserted and the result is an empty string, so the trouble surfaces in whatever
// uses the text.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fixture(const char *name) {
  return readFile(std::string(KARVEL_SOURCE_DIR) + "/tests/exploration/fixtures/" + name);
}

/// A parsed, type-checked model; the checker compiles it.
std::unique_ptr<VEXA::TimedAutomataSystem> parse(const std::string &text) {
  // The result is checked with EXPECT and ADD_FAILURE because the fatal ASSERT macros cannot be
  // used in a function that returns a value. After a bad parse the test is marked as failed but
  // goes on with the model it got.
  auto parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  EXPECT_EQ(VEXA::parseXMLBuffer(text.c_str(), parsed.get(), true), 0);
  // Since parser errors already fail the test here, tests that later count getErrors() can take
  // the entries they find as the checker's own.
  for (const auto &e : parsed->getErrors()) {
    ADD_FAILURE() << e.toString();
  }
  return parsed;
}

// An unknown name fails the test but still returns a default symbol, for the same reason as in
// parse().
VEXA::symbol_t global(VEXA::TimedAutomataSystem &m, const char *name) {
  VEXA::symbol_t s;
  EXPECT_TRUE(m.getGlobals().frame.resolve(name, s)) << name;
  return s;
}

// ---- a job and a checker whose check is scripted ------------------------------------------------

class TestJob : public AbstractJob {
public:
  // A default expression means the job carries no property. The tests that need a deadlock
  // property pass createDeadlock() instead; the scripted checker never compiles either of them.
  explicit TestJob(PropertyType type, VEXA::expression_t e = VEXA::expression_t())
      : AbstractJob(property_t{0, 0, type, std::move(e)}) {}
  void reset() override {}
  void tick() override {}
  // Each message is copied into a string, so it can be compared after run() returns, whatever the
  // lifetime of the text passed in.
  void error(const char *text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

/// Stands in for the reachability pipeline: numbers its instances and records the keys it gets.
class RecordingPipeline : public pipeline::AbstractFilter<Successor, Successor> {
public:
  // Serials start at 1, which leaves 0 free for ScriptedChecker::pipelineSerial() to mean that
  // there is no recording pipeline.
  RecordingPipeline() : serial(++created) {}
  // Keys are compared by address, not by text, so this works only when the driver passes the very
  // constants from verifier. The value arrives untyped, and each cast must match the type the
  // driver stores under that key: a 32-bit integer for the size, a bool for the lower/upper
  // switch.
  void setProperty(const char *key, const void *value) override {
    keys.push_back(key);
    if (key == verifier::PASSEDSIZE) {
      passedSize = *static_cast<const std::int32_t *>(value);
    } else if (key == verifier::EXTRAPOLATE_LU) {
      lowerUpper = *static_cast<const bool *>(value);
    }
  }
  bool put(Successor *) override { return true; }

  // Shared by all tests of the program and never reset, so a serial is unique but its number
  // depends on what ran before. Compare serials with each other, not with fixed numbers.
  static inline int created = 0;
  int serial;
  std::vector<const char *> keys;
  // No real size is negative, so -1 shows that the size was never set.
  std::int32_t passedSize = -1;
  bool lowerUpper = false;
};

// Every call makes a new instance with a new serial. A pipeline that the driver builds again
// therefore differs in serial from the one before, while a pipeline that it keeps does not.
std::unique_ptr<pipeline::Connectable> createRecordingPipeline(FilterConfiguration &,
                                                               const char *) {
  return std::make_unique<RecordingPipeline>();
}

// The registry hands over a new stage, which is destroyed when this returns. A missing stage gives
// a null pointer and so false. The cast also accepts classes derived from T, so a case that must
// rule out a more specific stage needs a second, negated check.
template <typename T> bool builds(FilterConfiguration &registry, const char *name) {
  std::unique_ptr<pipeline::Connectable> stage = registry.getFilter(name);
  return dynamic_cast<T *>(stage.get()) != nullptr;
}

/// A checker whose `runCheck` answers a scripted result; a root trace entry is stored first so
/// that the result can name it.
class ScriptedChecker : public ModelChecker {
public:
  using ModelChecker::ModelChecker;

  // The real configuration runs first and only the reachability stage is replaced afterwards, so
  // every other stage the tests ask the registry for is the one the driver chose.
  void configureFilters(std::int32_t extrapolation) override {
    ModelChecker::configureFilters(extrapolation);
    getFilterConfiguration().replace(stagenames::REACHABILITY_FILTER, &createRecordingPipeline);
  }
  // The scripted jobs carry no property: their lists are filled by hand, if at all.
  void compileProperty(AbstractJob *) override {}
  // Stands in for the search. The order inside matters: the check is counted before the failure
  // hook runs, and the two lists are filled after it. A check whose hook throws thus appears in
  // checks but leaves no entry in processesSeen or hullListsSeen.
  CheckResult runCheck() override {
    ++checks;
    if (failure) {
      failure(*this);
    }
    processesSeen.push_back(getSystem()->getProcessCount());
    hullListsSeen.push_back(
        builds<CHPassedList>(getFilterConfiguration(), stagenames::PASSED_LIST));
    // checks is already incremented, so it is a one-based position. With a script of two results,
    // check 1 reads index 0, check 2 reads index 1, and check 3 reads index 1 again. An empty
    // script falls back to result.
    CheckResult r = script.empty() ? result : script[std::min(script.size(), checks) - 1];
    // In a scripted result a first of 0 asks for a trace: it is replaced by the index of a new
    // entry without a parent. When the driver made no trace store, or the script says -1, the
    // value is passed on unchanged.
    if (r.first == 0 && getTraceStore() != nullptr) {
      r.first = getTraceStore()->add(Transition(), -1);
    }
    return r;
  }
  int pipelineSerial() const {
    auto *p = dynamic_cast<RecordingPipeline *>(getReachabilityPipeline());
    return p != nullptr ? p->serial : 0;
  }
  // Requires that the reachability pipeline exists, as it does once the checker has been
  // initialised; the pointer is dereferenced without a test. Use pipelineSerial() where there may
  // be none.
  RecordingPipeline &pipeline() const {
    return dynamic_cast<RecordingPipeline &>(*getReachabilityPipeline());
  }

  // Answers every check for which no script is set.
  CheckResult result;
  /// When not empty, the result of each check in turn (the last one repeated).
  std::vector<CheckResult> script;
  // Called at the start of each check with the checker itself, so it can look at the current
  // options or trace store. It may throw to make the check fail; if it returns, the check goes on
  // as scripted.
  std::function<void(ScriptedChecker &)> failure;
  // Counts over the checker's whole life, not per run. A test that runs several cases on one
  // checker has to set it back to 0.
  std::size_t checks = 0;
  std::vector<std::int32_t> processesSeen;
  /// Per check: whether the registry's passed list keeps convex hulls.
  std::vector<bool> hullListsSeen;
};

Options defaults() {
  Options o;
  o.storeStatisticalDefaults();
  return o;
}

/// One loaded model with its checker, initialised.
struct Loaded {
  // For models and options that are expected to prepare without complaint: any error left on the
  // model after initialise() fails the test. Tests that expect an error, or an exception from
  // initialise(), build the parsed model and the checker by hand instead.
  explicit Loaded(const std::string &text, const Options &options = defaults())
      : parsed(parse(text)), checker(new ScriptedChecker(parsed.get(), options)) {
    checker->initialise();
    for (const auto &e : parsed->getErrors()) {
      ADD_FAILURE() << e.toString();
    }
  }
  // Must stay declared before checker. The checker is built from a raw pointer to this model, and
  // members are destroyed in reverse order, so this order keeps the model in place until the
  // struct has let go of its checker.
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed;
  base::ObjectRef<ScriptedChecker> checker;
};

// ---- the registry
// ----------------------------------------------------------------------------------

struct RegistryCase {
  const char *name;
  std::string model;
  // Applied on top of defaults(), so a case states only what it changes.
  std::function<void(Options &)> options;
  // Goes into the driver's switches and not into Options, which is why it has a field of its own.
  bool sweepLineDisabled;
  std::int32_t kind; // extrapolation kind chosen
  std::function<bool(FilterConfiguration &)> holds;
};

TEST(ModelCheckerRegistry, StagesFollowOptionsAndModel) {
  const RegistryCase cases[] = {
      {"priorities, automatic extrapolation: local", kPriorities, [](Options &) {}, false, 3,
       [](FilterConfiguration &r) {
         // The same kind 3 gives a different stage further down, where a fastest trace is asked
         // for, so each case checks both the kind and the class of the stage.
         return builds<LocalExtrapolationFilter>(r, stagenames::EXTRAPOLATION_FILTER);
       }},
      {"plain reachability, automatic: lower/upper; the job's progress stage", kPlain,
       [](Options &) {}, false, 4,
       [](FilterConfiguration &r) {
         // The default order needs no sorting, so the sorting stage must be absent from the
         // registry altogether, not merely of another class.
         return builds<LULocalExtrapolationFilter>(r, stagenames::EXTRAPOLATION_FILTER) &&
                builds<JobProgressFilter<SymbolicState>>(r, stagenames::PROGRESS_FILTER) &&
                !r.getFilter(stagenames::SORTING_FILTER);
       }},
      {"local with a fastest trace: lower/upper over #tau", kPlain,
       [](Options &o) {
         o.extrapolation = 3;
         o.traceKind = 2;
         o.traceCriterion = 1;
       },
       false, 3,
       [](FilterConfiguration &r) {
         // Kind 3 is still reported, yet the stage is the lower/upper one, and the second
         // extrapolation stage must be present as well.
         return builds<LULocalExtrapolationFilter>(r, stagenames::EXTRAPOLATION_FILTER) &&
                builds<LULocalExtrapolationFilter>(r, stagenames::VORN_EXTRAPOLATION_FILTER);
       }},
      {"no extrapolation erases the stage", kPlain, [](Options &o) { o.extrapolation = 1; }, false,
       1,
       [](FilterConfiguration &r) {
         // Asking for an erased stage gives an empty pointer and does not throw, so the absence
         // can be tested directly.
         return !r.getFilter(stagenames::EXTRAPOLATION_FILTER) &&
                !r.getFilter(stagenames::VORN_EXTRAPOLATION_FILTER);
       }},
      {"convex hull, random depth-first", kPlain,
       [](Options &o) {
         o.representation = 3;
         o.order = 2;
       },
       false, 4,
       [](FilterConfiguration &r) {
         // The convex hull list must be the plain one: this model has no progress measures, so the
         // sweep-line variant would be wrong here.
         return builds<CHPassedWaitingList>(r, stagenames::PASSED_WAITING_LIST) &&
                !builds<CHSweepLinePassedWaitingList>(r, stagenames::PASSED_WAITING_LIST) &&
                builds<RandomSortingFilter>(r, stagenames::SORTING_FILTER);
       }},
      {"progress measures: sweep line", fixture("rounds.xml"), [](Options &) {}, false, 4,
       [](FilterConfiguration &r) {
         return builds<CSSSweepLinePassedWaitingList>(r, stagenames::PASSED_WAITING_LIST);
       }},
      {"progress measures, sweep line switched off", fixture("rounds.xml"), [](Options &) {}, true,
       4,
       [](FilterConfiguration &r) {
         // Same model and options as the case before; only the switch differs, which shows that
         // the switch alone brings back the ordinary list.
         return builds<CSSPassedWaitingList>(r, stagenames::PASSED_WAITING_LIST) &&
                !builds<CSSSweepLinePassedWaitingList>(r, stagenames::PASSED_WAITING_LIST);
       }},
      {"scalarsets without a trace: symmetry", kRenaming, [](Options &) {}, false, 4,
       [](FilterConfiguration &r) {
         return builds<SymmetryFilter>(r, stagenames::SYMMETRY_FILTER);
       }},
      {"scalarsets with a trace: no symmetry", kRenaming, [](Options &o) { o.traceKind = 1; },
       false, 4,
       [](FilterConfiguration &r) {
         // The negated check holds both when the registry has no symmetry stage and when it has
         // one of another class.
         return !builds<SymmetryFilter>(r, stagenames::SYMMETRY_FILTER);
       }},
      {"two parameters of one scalarset: no symmetry", kTwoParameters, [](Options &) {}, false, 4,
       [](FilterConfiguration &r) {
         return !builds<SymmetryFilter>(r, stagenames::SYMMETRY_FILTER);
       }},
      {"array indexed twice by a scalarset: no symmetry", kSquare, [](Options &) {}, false, 4,
       [](FilterConfiguration &r) {
         return !builds<SymmetryFilter>(r, stagenames::SYMMETRY_FILTER);
       }},
      {"a loop over a scalarset: no symmetry", kLoopOverValues, [](Options &) {}, false, 4,
       [](FilterConfiguration &r) {
         return !builds<SymmetryFilter>(r, stagenames::SYMMETRY_FILTER);
       }},
      {"quantifiers and sums over a scalarset: symmetry", kQuantifiersOverValues, [](Options &) {},
       false, 4,
       [](FilterConfiguration &r) {
         return builds<SymmetryFilter>(r, stagenames::SYMMETRY_FILTER);
       }},
  };
  for (const RegistryCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The switch is global to the driver, so every case sets it, and does so before Loaded
    // initialises the checker and fills the registry. After the loop it goes back to false for the
    // tests that follow.
    driverSwitches().sweepLineDisabled = c.sweepLineDisabled;
    Options options = defaults();
    c.options(options);
    Loaded s(c.model, options);
    // Everything below needs a compiled system, so a model that failed to compile ends the test
    // here.
    ASSERT_TRUE(s.checker->getSystem());
    // For the automatic cases this is the kind the driver settled on, 3 or 4, not the value in the
    // options.
    EXPECT_EQ(s.checker->getExtrapolationKind(), c.kind);
    EXPECT_TRUE(c.holds(s.checker->getFilterConfiguration()));
  }
  driverSwitches().sweepLineDisabled = false;
}

TEST(ModelCheckerRegistry, UnsupportedOrderIsABugAndUnsupportedRepresentationAUserFault) {
  struct Case {
    std::int32_t order;
    std::int32_t representation;
    const char *name;
    const char *message;
    bool userFault;
  };
  // The order is checked first: an unsupported order is reported even with an unsupported
  // representation. The representation comes from the user's options.
  const Case cases[] = {
      {7, 1, stagenames::PASSED_WAITING_LIST, "Order not supported", false},
      {7, 9, stagenames::PASSED_WAITING_LIST, "Order not supported", false},
      {0, 9, stagenames::PASSED_WAITING_LIST, "Representation not supported", true},
      {0, 9, stagenames::PASSED_LIST, "Representation not supported", true},
  };
  for (const Case &c : cases) {
    Options options = defaults();
    options.order = c.order;
    options.representation = c.representation;
    // Loading succeeds even with these unsupported values. The exception comes only when the stage
    // is requested from the registry, so the try block covers getFilter() alone.
    Loaded s(kPlain, options);
    try {
      s.checker->getFilterConfiguration().getFilter(c.name);
      // Reached only when no exception was thrown. An exception of a third type is not caught and
      // fails the test through the framework.
      ADD_FAILURE() << c.message;
    } catch (const UserFault &e) {
      EXPECT_TRUE(c.userFault) << c.message;
      EXPECT_STREQ(e.what(), c.message);
    } catch (const Bug &e) {
      EXPECT_FALSE(c.userFault) << c.message;
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ModelCheckerRegistry, ScalarsetTableIsATrueRenamingOnlyWhenNothingIsSharedByTwoElements) {
  const std::pair<const std::string *, bool> cases[] = {
      {&kRenaming, true}, {&kTwoParameters, false}, {&kSquare, false}};
  for (const auto &[text, renaming] : cases) {
    Loaded s(*text);
    // Without this a false answer could simply mean that the model has no scalarsets, and the two
    // negative cases would prove nothing.
    ASSERT_TRUE(s.checker->getCompiler()->hasScalarsets());
    // Asks the function directly, while the registry test sees its effect only through the
    // presence of the symmetry stage.
    EXPECT_EQ(isTrueRenaming(s.checker->getCompiler()->getScalarsetInfo(), *s.checker->getSystem()),
              renaming)
        << *text;
  }
}

// ---- base keys and the passed-list size
// ----------------------------------------------------------

TEST(ModelCheckerConfigure, BaseKeysInOrder) {
  Options options = defaults();
  options.order = 5;
  options.traceKind = 2;
  options.traceCriterion = 3;
  Loaded s(kPlain, options);
  // The complete sequence, compared by address like the keys in RecordingPipeline::setProperty().
  // A key that the driver adds, drops, repeats or moves makes this test fail and has to be
  // reflected here.
  const std::vector<const char *> expected = {
      verifier::REDUCE,        verifier::COLOR_STATE_SET, verifier::REUSE,
      verifier::SYSTEM,        verifier::TRACESTORE,      verifier::EXPRESSION_INFO,
      verifier::SILENT,        verifier::REUSE_KEYS,      verifier::PRUNING,
      verifier::INFCOST,       verifier::SUPCOST,         verifier::PASSEDSIZE,
      verifier::SPACEOPT,      verifier::SCALARSET_INFO,  verifier::EXTRAPOLATE_LU,
      verifier::USE_POLYHEDRA, verifier::TARGET_ORDER,    verifier::PRIORITYFUNCTION};
  EXPECT_EQ(s.checker->pipeline().keys, expected);
  // The size is an exponent: 27 stands for 2^27 bits, or 16 MiB.
  EXPECT_EQ(s.checker->pipeline().passedSize, 27);
  // The model text declares neither variable, so finding them shows that preparation added them to
  // the compiled system.
  EXPECT_NE(s.checker->getSystem()->findVariable("#dist"), nullptr);
  EXPECT_NE(s.checker->getSystem()->findVariable("#depth"), nullptr);
}

TEST(ModelCheckerConfigure, PassedListSizeIsCountedIn64BitsAndCappedByMemory) {
  struct Case {
    std::int32_t hashSize;
    std::uint64_t memoryKB;
    std::int32_t bits;
  };
  // hashSize and bits are exponents of two, and the cap is half the memory counted in bits. For 1
  // GiB, half is 2^29 bytes, which is 2^32 bits, so 33 and 40 both come down to 32. For 64 kB,
  // half is 2^15 bytes, which is 2^18 bits. The lower limit of 5 is one 32-bit word and even
  // raises a requested 4.
  const Case cases[] = {
      {27, 0, 27},                 // unknown memory caps nothing
      {27, 16u * 1024 * 1024, 27}, // 16 GiB: 16 MiB of bits fit
      {32, 1024 * 1024, 32},       // 1 GiB: 512 MiB of bits take half of it
      {33, 1024 * 1024, 32},       // beyond half the memory
      {40, 1024 * 1024, 32},
      {4, 1024, 5}, // never below one word
      {27, 64, 18}, // 64 kB: 32 kB of bits
  };
  for (const Case &c : cases) {
    EXPECT_EQ(passedListBits(c.hashSize, c.memoryKB), c.bits)
        << c.hashSize << " bits, " << c.memoryKB << " kB";
  }
}

// ---- preparation errors and the first preparation
// ------------------------------------------------

TEST(ModelCheckerPrepare, OptimalTraceFaultsAreUserFaultsAndReleaseTheModel) {
  struct Case {
    const std::string *model;
    std::int32_t order;
    std::int32_t criterion;
    const char *message;
  };
  // Criteria 1 and 2 are refused because of the clock difference in the model. The last case has
  // no difference but asks for search order 3 with criterion 0, so its fault lies in the options
  // alone.
  const Case cases[] = {
      {&kDifference, 0, 1,
       "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints"},
      {&kDifference, 0, 2,
       "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints"},
      {&kPlain, 3, 0,
       "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_"
       "criterion"},
  };
  for (const Case &c : cases) {
    Options options = defaults();
    options.order = c.order;
    options.traceKind = 2;
    options.traceCriterion = c.criterion;
    // Loaded cannot be used: an exception in its constructor would destroy the checker before its
    // state after the fault could be examined.
    std::unique_ptr<VEXA::TimedAutomataSystem> parsed = parse(*c.model);
    base::ObjectRef<ScriptedChecker> checker(new ScriptedChecker(parsed.get(), options));
    try {
      checker->initialise();
      ADD_FAILURE() << c.message;
    } catch (const UserFault &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(checker->getSystem()) << c.message;
    // The index lives outside the checker, so a failed preparation has to leave it at -1 or the
    // next model would start with a stale clock index.
    EXPECT_EQ(tauClockIndex, -1);
  }
}

TEST(ModelCheckerPrepare, CompileErrorsBecomeModelErrorsWithTheirRange) {
  // The initialiser is out of the variable's range: the compiler refuses it at the initialiser.
  const std::string text = model("int[0,3] v = 7;");
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = parse(text);
  base::ObjectRef<ScriptedChecker> checker(new ScriptedChecker(parsed.get(), defaults()));
  // Unlike the user faults above, a compile error does not leave initialise() as an exception. It
  // is recorded on the parsed model, and the checker ends up without a system.
  checker->initialise();
  ASSERT_EQ(parsed->getErrors().size(), 1u);
  const VEXA::error_t &error = parsed->getErrors().front();
  EXPECT_EQ(error.message, "$Initial_value_out_of_range");
  // The range is that of the initialiser "7", the 38th character of the declaration line.
  EXPECT_NE(error.toString().find("line 1 column 38 to line 1 column 39"), std::string::npos)
      << error.toString();
  EXPECT_FALSE(checker->getSystem());
}

// ---- reuse of the reachability pipeline
// ------------------------------------------------------------

TEST(ModelCheckerReuse, SecondReachabilityCheckKeepsThePipelineUnlessSomethingChanged) {
  // Each case runs two checks on one checker. options applies to both runs, while startState,
  // newBound and deadlock change only the second; kept tells whether the second run must use the
  // same pipeline object.
  struct Case {
    const char *name;
    std::function<void(Options &)> options;
    bool startState;
    bool newBound;
    bool deadlock;
    bool kept;
  };
  const Case cases[] = {
      {"nothing changed", [](Options &) {}, false, false, false, true},
      {"reuse off", [](Options &o) { o.reuse = false; }, false, false, false, false},
      {"bit-state", [](Options &o) { o.representation = 2; }, false, false, false, false},
      {"start state", [](Options &) {}, true, false, false, false},
      {"trace criterion",
       [](Options &o) {
         o.traceKind = 2;
         o.traceCriterion = 3;
       },
       false, false, false, false},
      {"new clock bound", [](Options &) {}, false, true, false, false},
      {"deadlock in the property", [](Options &) {}, false, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = defaults();
    // Reuse and representation 1 are set before the case's own changes, so that a case can switch
    // reuse off or choose bit states.
    options.reuse = true;
    options.representation = 1;
    c.options(options);
    Loaded s(kPlain, options);
    TestJob first(PROP_EF);
    s.checker->run(ExtrapolationInfo(), &first);
    const int serial = s.checker->pipelineSerial();
    // A serial of 0 means no pipeline. Without this check, two missing pipelines would compare
    // equal and pass for a kept one.
    ASSERT_NE(serial, 0);

    TestJob second(PROP_EF,
                   c.deadlock ? VEXA::expression_t::createDeadlock() : VEXA::expression_t());
    if (c.startState) {
      // The state given is the system's own initial state, so it is the presence of an explicit
      // start state that prevents reuse, not a different starting point.
      second.setStartState(s.checker->getSystem()->getInitialState(nullptr));
    }
    ExtrapolationInfo bounds;
    if (c.newBound) {
      // The first run was given empty extrapolation bounds, so an upper bound of 7 for clock 1 is
      // new to the pipeline it left behind.
      bounds.addUpperBound(1, 7);
    }
    s.checker->run(bounds, &second);
    EXPECT_EQ(s.checker->pipelineSerial() == serial, c.kept);
    // Keeping the pipeline must not skip the search itself: both runs reach runCheck().
    EXPECT_EQ(s.checker->checks, 2u);
  }
}

// The mirror image of the last case above: here the deadlock check comes first. It must leave the
// previous type at -1, so that the plain check after it finds nothing to reuse and builds its own
// pipeline.
TEST(ModelCheckerReuse, DeadlockPropertyLeavesNoPipelineForReuse) {
  Options options = defaults();
  options.reuse = true;
  Loaded s(kPlain, options);
  TestJob deadlock(PROP_EF, VEXA::expression_t::createDeadlock());
  s.checker->run(ExtrapolationInfo(), &deadlock);
  EXPECT_EQ(s.checker->getPreviousType(), -1);
  const int serial = s.checker->pipelineSerial();
  TestJob next(PROP_EF);
  s.checker->run(ExtrapolationInfo(), &next);
  EXPECT_NE(s.checker->pipelineSerial(), serial);
}

// ---- exactness
// ------------------------------------------------------------------------------------

TEST(ModelCheckerExactness, UnderApproximationOverAnInexactAbstractionIsRefusedByItsCause) {
  // The refusal names what makes the abstraction inexact: a model without clock differences
  // must not be told that it has them.
  const char *const differencesAndAssignments =
      "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_"
      "non-zero_assignments_to_clocks";
  const char *const diagonal = "$Local_extrapolation_is_used_with_diagonal_constraints";
  const char *const lowerUpper =
      "$Cannot_use_under-approximation_with_inexact_lower/upper_extrapolation";
  struct Case {
    const char *name;
    const std::string *model;
    std::int32_t extrapolation;
    PropertyType type;
    bool deadlock;
    const char *message; // null: the check runs
  };
  // On the plain model forced lower/upper extrapolation passes only for E<> without deadlock;
  // deadlock and the other property types listed are refused. Forced 3 stays allowed with
  // deadlock. Where the model itself is the cause, its message wins over the lower/upper one, as
  // in the case with differences and forced 4.
  const Case cases[] = {
      {"differences and assignments", &kDifferenceAndAssignment, 0, PROP_EF, false,
       differencesAndAssignments},
      {"differences and assignments, forced 4", &kDifferenceAndAssignment, 4, PROP_EF, false,
       differencesAndAssignments},
      {"differences, forced 4", &kDifference, 4, PROP_EF, false, diagonal},
      {"differences, forced 3", &kDifference, 3, PROP_EF, false, diagonal},
      {"differences, automatic", &kDifference, 0, PROP_EF, false, nullptr},
      {"forced 4 with deadlock", &kPlain, 4, PROP_EF, true, lowerUpper},
      {"forced 4, E[]", &kPlain, 4, PROP_EG, false, lowerUpper},
      {"forced 4, A<>", &kPlain, 4, PROP_AF, false, lowerUpper},
      {"forced 4, leads-to", &kPlain, 4, PROP_LEADSTO, false, lowerUpper},
      {"forced 4, sup", &kPlain, 4, PROP_SUP, false, lowerUpper},
      {"forced 4, inf", &kPlain, 4, PROP_INF, false, lowerUpper},
      {"forced 4, priorities with clock guards", &kPriorities, 4, PROP_EF, false, lowerUpper},
      {"forced 4, E<>", &kPlain, 4, PROP_EF, false, nullptr},
      {"forced 3 with deadlock", &kPlain, 3, PROP_EF, true, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = defaults();
    // Representation 2 is the under-approximation, which is what makes an inexact abstraction a
    // reason to refuse.
    options.representation = 2;
    options.extrapolation = c.extrapolation;
    Loaded s(*c.model, options);
    TestJob job(c.type, c.deadlock ? VEXA::expression_t::createDeadlock() : VEXA::expression_t());
    s.checker->run(ExtrapolationInfo(), &job);
    if (c.message == nullptr) {
      EXPECT_TRUE(job.errors.empty());
      EXPECT_EQ(s.checker->checks, 1u);
      continue;
    }
    ASSERT_EQ(job.errors.size(), 1u);
    EXPECT_EQ(job.errors[0], c.message);
    // The refusal comes before the search starts. It goes to the job's error() and not out as an
    // exception, and the job keeps the RUNNING status it had by then.
    EXPECT_EQ(s.checker->checks, 0u);
    EXPECT_EQ(job.status, AbstractJob::RUNNING);
  }
}

TEST(ModelCheckerExactness, InexactRunsStoreNoTraceAndAnswerMaybe) {
  struct Case {
    const char *name;
    std::int32_t extrapolation;
    bool deadlock;
    bool traced;
    std::int32_t status;
  };
  const Case cases[] = {
      {"exact", 0, false, true, AbstractJob::SATISFIED},
      {"lower/upper with deadlock", 4, true, false, AbstractJob::MAYBE_SATISFIED},
      {"lower/upper without deadlock", 4, false, true, AbstractJob::SATISFIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = defaults();
    // A trace is requested in every case, so a missing one can only be due to the inexact run.
    options.traceKind = 1;
    options.extrapolation = c.extrapolation;
    Loaded s(kPlain, options);
    // The 0 asks runCheck() for a stored entry. In the inexact case there is to be no trace, and
    // the answer drops to maybe although the scripted search reports a find.
    s.checker->result = CheckResult{true, 0, -1};
    TestJob job(PROP_EF, c.deadlock ? VEXA::expression_t::createDeadlock() : VEXA::expression_t());
    s.checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(static_cast<bool>(job.prefixTrace), c.traced);
    // The loop trace is expected together with the prefix even though the scripted result ends in
    // -1.
    EXPECT_EQ(static_cast<bool>(job.loopTrace), c.traced);
    EXPECT_EQ(job.status, c.status);
  }
}

// Over convex hulls the searches for a cycle confirm nothing they find: with a trace the driver
// runs the check again over plain zones and answers from that run; without one the answer stays
// "maybe". Reachability confirms its own goals, and a witness the hulls do not find is no witness.
TEST(ModelCheckerExactness, CycleFoundInTheHullsIsDecidedByAnExactRun) {
  const CheckResult found{true, 0, 0};
  const CheckResult none{};
  struct Case {
    const char *name;
    PropertyType type;
    std::int32_t representation;
    std::int32_t traceKind;
    std::vector<CheckResult> script; // per run
    // Also fixes the number of runs: {true, false} means one run over hulls followed by one over
    // plain zones, and a single value means that no second run may happen.
    std::vector<bool> hullLists;     // per run
    std::int32_t status;
    bool traced;
    const std::string *model = &kPlain;
  };
  // To trace one case: for A<> with the cycle only in the hulls, run 1 reports a find, so run 2
  // goes over plain zones, reports nothing, and the answer is SATISFIED without a trace. For E[]
  // the same two results give NOT_SATISFIED, since there a find is the witness.
  const Case cases[] = {
      {"A<>, refuted in both",
       PROP_AF,
       3,
       1,
       {found, found},
       {true, false},
       AbstractJob::NOT_SATISFIED,
       true},
      {"A<>, the cycle only in the hulls",
       PROP_AF,
       3,
       1,
       {found, none},
       {true, false},
       AbstractJob::SATISFIED,
       false},
      {"E[], witness in both",
       PROP_EG,
       3,
       2,
       {found, found},
       {true, false},
       AbstractJob::SATISFIED,
       true},
      {"E[], witness only in the hulls",
       PROP_EG,
       3,
       3,
       {found, none},
       {true, false},
       AbstractJob::NOT_SATISFIED,
       false},
      {"leads-to, refuted in both",
       PROP_LEADSTO,
       3,
       1,
       {found, found},
       {true, false},
       AbstractJob::NOT_SATISFIED,
       true},
      {"leads-to, the cycle only in the hulls",
       PROP_LEADSTO,
       3,
       1,
       {found, none},
       {true, false},
       AbstractJob::SATISFIED,
       false},
      {"A<> without a trace",
       PROP_AF,
       3,
       0,
       {found},
       {true},
       AbstractJob::MAYBE_NOT_SATISFIED,
       false},
      {"E[] without a trace", PROP_EG, 3, 0, {found}, {true}, AbstractJob::MAYBE_SATISFIED, false},
      {"A<> with no cycle in the hulls",
       PROP_AF,
       3,
       1,
       {none},
       {true},
       AbstractJob::SATISFIED,
       false},
      {"E[] with no cycle in the hulls",
       PROP_EG,
       3,
       1,
       {none},
       {true},
       AbstractJob::NOT_SATISFIED,
       false},
      {"E<> over hulls", PROP_EF, 3, 1, {found}, {true}, AbstractJob::SATISFIED, true},
      {"A<> over plain zones", PROP_AF, 0, 1, {found}, {false}, AbstractJob::NOT_SATISFIED, true},
      {"A<> over bit states", PROP_AF, 2, 1, {found}, {false}, AbstractJob::NOT_SATISFIED, true},
      {"A<> on a model no search decides exactly",
       PROP_AF,
       3,
       1,
       {found},
       {true},
       AbstractJob::MAYBE_NOT_SATISFIED,
       false,
       &kDifferenceAndAssignment},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = defaults();
    options.representation = c.representation;
    options.traceKind = c.traceKind;
    Loaded s(*c.model, options);
    s.checker->script = c.script;
    TestJob job(c.type);
    s.checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(s.checker->hullListsSeen, c.hullLists);
    EXPECT_EQ(job.status, c.status);
    EXPECT_EQ(static_cast<bool>(job.prefixTrace), c.traced);
    // The exact run works with changed options for its own duration; afterwards the user's
    // representation must be back.
    EXPECT_EQ(s.checker->getOptions().representation, c.representation);

    // The next check is prepared as the options ask, not reusing the exact run's stores.
    TestJob next(PROP_EF);
    // With the script empty the default result is used, so this check depends only on how the
    // driver prepares it. Its list must again be the hull list exactly when the options ask for
    // hulls.
    s.checker->script.clear();
    s.checker->run(ExtrapolationInfo(), &next);
    EXPECT_EQ(s.checker->hullListsSeen.back(), c.representation == 3);
  }
}

TEST(ModelCheckerExactness, ExactRunThatFailsGivesTheOptionsBack) {
  Options options = defaults();
  options.representation = 3;
  options.traceKind = 1;
  Loaded s(kPlain, options);
  // A single entry is repeated for each check, so every run that is not made to fail reports a
  // find.
  s.checker->script = {CheckResult{true, 0, 0}};
  s.checker->failure = [](ScriptedChecker &checker) {
    // The driver sets representation 0 for the exact run, so this lets the run over hulls pass and
    // fails only the second one.
    if (checker.getOptions().representation == 0) {
      throw UserFault(std::string("refused"));
    }
  };
  TestJob job(PROP_AF);
  // A user fault leaves run() as an exception, unlike the evaluation errors in the next test. The
  // options must be restored on this way out too.
  EXPECT_THROW(s.checker->run(ExtrapolationInfo(), &job), UserFault);
  EXPECT_EQ(s.checker->checks, 2u);
  EXPECT_EQ(s.checker->getOptions().representation, 3);
  s.checker->failure = nullptr;
  TestJob next(PROP_AF);
  s.checker->run(ExtrapolationInfo(), &next);
  // The failed run records nothing; the next check runs over hulls, then exactly.
  EXPECT_EQ(s.checker->hullListsSeen, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(next.status, AbstractJob::NOT_SATISFIED);
}

// A hull holds valuations that no run reaches: an evaluation error met over hulls is decided by
// the check over plain zones, with or without a trace, and only an error met there is reported.
TEST(ModelCheckerExactness, EvaluationErrorOverHullsIsDecidedByAnExactRun) {
  struct Case {
    const char *name;
    PropertyType type;
    std::int32_t representation;
    std::int32_t traceKind;
    // False: the error occurs only while the checker works over hulls. True: it occurs in
    // whichever run is made.
    bool errorWhenExact;
    std::size_t checks;
    std::int32_t status;
  };
  const Case cases[] = {
      {"E<> with a trace, error only in the hulls", PROP_EF, 3, 1, false, 2,
       AbstractJob::SATISFIED},
      {"A<> without a trace, error only in the hulls", PROP_AF, 3, 0, false, 2,
       AbstractJob::NOT_SATISFIED},
      {"sup, error only in the hulls", PROP_SUP, 3, 1, false, 2, AbstractJob::SATISFIED},
      {"E[], a real error", PROP_EG, 3, 1, true, 2, AbstractJob::ERROR},
      {"E<> over plain zones", PROP_EF, 0, 1, true, 1, AbstractJob::ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = defaults();
    options.representation = c.representation;
    options.traceKind = c.traceKind;
    Loaded s(kPlain, options);
    s.checker->result = CheckResult{true, 0, 0};
    const bool errorWhenExact = c.errorWhenExact;
    s.checker->failure = [errorWhenExact](ScriptedChecker &checker) {
      // Representation 3 identifies the run over hulls. In the cases without a real error the
      // second run has another representation, does not throw, and answers with the scripted find.
      if (checker.getOptions().representation == 3 || errorWhenExact) {
        // Without a requested trace there may be no store; the error then carries -1 in place of a
        // state.
        TraceStore *store = checker.getTraceStore();
        throw CannotEvaluateExpression("$Division_by_zero", 20, 25, "n / 0",
                                       store != nullptr ? store->add(Transition(), -1) : -1);
      }
    };
    TestJob job(c.type);
    // A sup check works on a list of expressions whose first entry is the condition. The constant
    // 1 is a condition that always holds.
    if (c.type == PROP_SUP) {
      job.addExpression(VEXA::expression_t::createConstant(1), ExpressionRef());
    }
    s.checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(s.checker->checks, c.checks);
    EXPECT_EQ(job.status, c.status);
    // An error met over hulls and not confirmed must leave nothing on the model, so exactly the
    // cases that end in ERROR show one entry.
    EXPECT_EQ(s.parsed->getErrors().size(), c.status == AbstractJob::ERROR ? 1u : 0u);
    // Holds for both outcomes: with a trace requested, the job gets either the trace of the find
    // or the one that leads to the error.
    EXPECT_EQ(static_cast<bool>(job.prefixTrace), c.traceKind != 0);
    EXPECT_EQ(s.checker->getOptions().representation, c.representation);
  }
}

// ---- errors during a run
// --------------------------------------------------------------------------

TEST(ModelCheckerErrors, EvaluationAndCompileErrorsOfARunBecomeModelErrors) {
  // The failure hook throws from inside the check. run() must turn the exception into one error on
  // the model with the same message, positions and context, and must not let it escape.
  struct Case {
    const char *name;
    std::function<void(ScriptedChecker &)> failure;
    const char *message;
    bool traced;
    const char *context = "";
  };
  const Case cases[] = {
      {"evaluation error at a stored state",
       [](ScriptedChecker &c) {
         // The stored entry gives the error a state, and so the job gets a trace to it. The other
         // two cases name no state and must leave both traces empty.
         const std::int32_t index = c.getTraceStore()->add(Transition(), -1);
         throw CannotEvaluateExpression("$Division_by_zero", 20, 25, "n / 0", index);
       },
       "$Division_by_zero", true, "n / 0"},
      {"evaluation error without a state",
       [](ScriptedChecker &) { throw CannotEvaluateExpression("$Division_by_zero", 20, 25); },
       "$Division_by_zero", false},
      {"compile error", [](ScriptedChecker &) { throw CompileError("$Not_a_constant", 20, 25); },
       "$Not_a_constant", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options options = defaults();
    // Also ensures that there is a trace store, which the first case uses without testing for
    // null.
    options.traceKind = 1;
    Loaded s(kPlain, options);
    s.checker->failure = c.failure;
    TestJob job(PROP_EF);
    s.checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(job.status, AbstractJob::ERROR);
    ASSERT_EQ(s.parsed->getErrors().size(), 1u);
    const VEXA::error_t &error = s.parsed->getErrors().front();
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.startPosition, 20u);
    EXPECT_EQ(error.endPosition, 25u);
    EXPECT_EQ(error.context, c.context);
    EXPECT_EQ(static_cast<bool>(job.prefixTrace), c.traced);
    EXPECT_EQ(static_cast<bool>(job.loopTrace), c.traced);
  }
}

// ---- status by mode
// --------------------------------------------------------------------------------

TEST(ModelCheckerStatus, StatusByPropertyTypeAndMode) {
  struct Case {
    PropertyType type;
    bool found;
    std::int32_t representation; // 1 exact, 2 under-, 3 over-approximation
    std::int32_t status;
  };
  // found means a counterexample for the A properties and leads-to, and a witness for the E ones.
  // Over-approximation makes a find uncertain, under-approximation makes the lack of one
  // uncertain. So A[] with a find gives MAYBE_NOT_SATISFIED under 3, and without one gives
  // MAYBE_SATISFIED under 2.
  const Case cases[] = {
      {PROP_AG, true, 1, AbstractJob::NOT_SATISFIED},
      {PROP_AG, true, 3, AbstractJob::MAYBE_NOT_SATISFIED},
      {PROP_AG, false, 2, AbstractJob::MAYBE_SATISFIED},
      {PROP_AG, false, 1, AbstractJob::SATISFIED},
      {PROP_EF, true, 1, AbstractJob::SATISFIED},
      {PROP_EF, true, 3, AbstractJob::MAYBE_SATISFIED},
      {PROP_EF, false, 2, AbstractJob::MAYBE_NOT_SATISFIED},
      {PROP_EF, false, 1, AbstractJob::NOT_SATISFIED},
      {PROP_AF, true, 1, AbstractJob::NOT_SATISFIED},
      {PROP_LEADSTO, false, 1, AbstractJob::SATISFIED},
      {PROP_EG, true, 1, AbstractJob::SATISFIED},
      {PROP_PR_DIAMOND, false, 1, AbstractJob::NOT_SATISFIED},
      {PROP_SIMULATE, true, 1, AbstractJob::SATISFIED},
      {PROP_SUP, true, 1, AbstractJob::SATISFIED},
      {PROP_INF, false, 2, AbstractJob::MAYBE_NOT_SATISFIED},
  };
  for (const Case &c : cases) {
    Options options = defaults();
    options.representation = c.representation;
    Loaded s(kPlain, options);
    // The two -1 values ask for no trace, so only the status is at stake.
    s.checker->result = CheckResult{c.found, -1, -1};
    TestJob job(c.type);
    // These two types need their list of expressions; the constant serves as the condition, as in
    // the sup case above.
    if (c.type == PROP_SUP || c.type == PROP_INF) {
      job.addExpression(VEXA::expression_t::createConstant(1), ExpressionRef());
    }
    s.checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(job.status, c.status)
        << "type " << c.type << " found " << c.found << " rep " << c.representation;
  }
}

TEST(ModelCheckerStatus, SymbolicChecksRefuseModelsTheSearchCannotHandle) {
  const std::string urgentGuard =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; urgent chan u;"
      "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
      "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"guard\">"
      "x &gt; 1</label><label kind=\"synchronisation\">u!</label></transition></template>"
      "<template><name>Q</name><location id=\"b\"><name>B</name></location><init ref=\"b\"/>"
      "<transition><source ref=\"b\"/><target ref=\"b\"/><label kind=\"synchronisation\">u?"
      "</label></transition></template><system>system P, Q;</system></nta>";
  // Parsed without the helper parse(), which would turn a language error into a test failure; here
  // such an error is a possible outcome, handled by the skip below.
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = std::make_unique<VEXA::TimedAutomataSystem>();
  ASSERT_EQ(VEXA::parseXMLBuffer(urgentGuard.c_str(), parsed.get(), true), 0);
  base::ObjectRef<ScriptedChecker> checker(new ScriptedChecker(parsed.get(), defaults()));
  checker->initialise();
  ASSERT_TRUE(checker->getSystem());
  if (!checker->getSystem()->hasClockGuardsOnUrgentEdges()) {
    GTEST_SKIP() << "the model language refuses clock guards on urgent edges outright";
  }
  TestJob job(PROP_EF);
  // This refusal is an exception and comes before the job is started, so its status is still
  // NOT_RUN.
  EXPECT_THROW(checker->run(ExtrapolationInfo(), &job), UserFault);
  EXPECT_EQ(job.status, AbstractJob::NOT_RUN);
}

// The parser accepts "A[]*" and "E<>*", which no checker decides: the user's property is
// refused, the program is sound.
TEST(ModelCheckerStatus, TypesWithoutASetUpAreRefused) {
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = parse(kPlain);
  // The real checker is used on purpose: ScriptedChecker replaces both the property compilation
  // and the check.
  base::ObjectRef<ModelChecker> plain(new ModelChecker(parsed.get(), defaults()));
  plain->initialise();
  for (PropertyType type : {PROP_AG_MULT, PROP_EF_MULT}) {
    TestJob again(
        type, VEXA::expression_t::createUnary(type == PROP_AG_MULT ? VEXA::AG_MULT : VEXA::EF_MULT,
                                              VEXA::expression_t::createConstant(1)));
    try {
      plain->run(ExtrapolationInfo(), &again);
      ADD_FAILURE() << "type " << type;
    } catch (const UserFault &e) {
      EXPECT_STREQ(e.what(), "Unsupported property type.");
    }
    // By the time the type is refused the job has already been marked as running, in contrast to
    // the urgent guard test, where it has not.
    EXPECT_EQ(again.status, AbstractJob::RUNNING);
  }
}

// ---- feedback texts
// --------------------------------------------------------------------------------

TEST(ModelCheckerFeedback, ResultTextsOfStatisticalTypes) {
  struct Case {
    PropertyType type;
    bool found;
    // Writes the figures a statistical search would have left in the job. The scripted check does
    // not touch them, so they reach the text as given.
    std::function<void(AbstractJob &)> fill;
    const char *text;
  };
  // The tests of a hypothesis print 0.5 plus or minus 0.01, depending on which side was accepted.
  // An estimate that was not reached and a simulation print nothing.
  const Case cases[] = {
      {PROP_PR_DIAMOND_TEST, true, [](AbstractJob &j) { j.estimate = 0.5; },
       "H0: Pr(<> ...) >= 0.51\nwith confidence 0.95.\n"},
      {PROP_PR_BOX_TEST, false, [](AbstractJob &j) { j.estimate = 0.5; },
       "H1: Pr([] ...) <= 0.49\nwith confidence 0.95.\n"},
      {PROP_PR_DIAMOND, true,
       [](AbstractJob &j) {
         // An interval is cut to the range of a probability, so -0.01 prints as 0. Numbers come
         // out with six significant digits, which turns 0.123456789 into 0.123457.
         j.lowerBound = -0.01;
         j.upperBound = 0.123456789;
       },
       "Pr(<> ...) in [0,0.123457]\nwith confidence 0.95.\n"},
      {PROP_PR_BOX, false, [](AbstractJob &) {}, ""},
      {PROP_PR_COMPARE, true, [](AbstractJob &) {}, "Pr(..)/Pr(..) >= 1.1 with confidence 0.95.\n"},
      {PROP_PR_COMPARE, false, [](AbstractJob &) {},
       "Pr(..)/Pr(..) <= 0.9 with confidence 0.95.\n"},
      {PROP_EXPECTED, true,
       [](AbstractJob &j) {
         // Selects E(max); the next case leaves it unset and gets E(min).
         j.takeMaximum = 1;
         j.estimate = 12.5;
       },
       "E(max) = 12.5\n"},
      {PROP_EXPECTED, true, [](AbstractJob &j) { j.estimate = 1e-7; }, "E(min) = 1e-07\n"},
      {PROP_MITL, true, [](AbstractJob &j) { j.estimate = 0.98; },
       "Pr(MITL ) in [0.93,1]\nwith confidence 0.95.\n"},
      {PROP_SIMULATE, true, [](AbstractJob &) {}, ""},
  };
  for (const Case &c : cases) {
    Loaded s(kPlain);
    s.checker->result = CheckResult{c.found, -1, -1};
    TestJob job(c.type);
    c.fill(job);
    s.checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(s.checker->getFeedback(), c.text) << "type " << c.type;
  }
}

TEST(ModelCheckerFeedback, SupAndInfLines) {
  struct Entry {
    const char *name; // "x" (clock) or "n" (integer in [0, 10])
    // For a clock, low and high are raw bounds and not plain numbers; for the integer they are
    // values. The sup lines are printed from low and the inf lines from high.
    std::int32_t low;
    std::int32_t high;
    bool found;
  };
  struct Case {
    PropertyType type;
    std::vector<Entry> entries;
    const char *text;
  };
  const Case cases[] = {
      {PROP_SUP,
       {{"x", dbm::makeRaw(7, true), dbm::RAW_UNBOUNDED, true},
        {"x", dbm::RAW_UNBOUNDED, dbm::RAW_UNBOUNDED, true},
        {"x", dbm::makeRaw(3, false), 0, true},
        {"x", 1, dbm::RAW_UNBOUNDED, false},
        {"n", 0, 10, false}},
       "sup{1}:\nx <= 7\nx < inf\nx < 3\nx ???\nn <= 0\n"},
      {PROP_INF,
       {{"x", 1, dbm::makeRaw(4, false), true},
        {"x", 1, dbm::makeRaw(2, true), true},
        {"x", 1, dbm::RAW_UNBOUNDED, false},
        {"n", 0, 10, true}},
       "inf{1}:\nx > 4\nx >= 2\nx ???\nn >= 10\n"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<VEXA::TimedAutomataSystem> parsed = parse(kPlain);
    // The compiled list stands in for the property compilation: condition first, then one
    // entry per listed expression with its bound-array triple.
    class Filled : public ScriptedChecker {
    public:
      using ScriptedChecker::ScriptedChecker;
      // Run by the driver as part of run(), so the triples are put in place just before the check
      // and not when the test fills them.
      void compileProperty(AbstractJob *) override { getBoundArray() = triples; }
      std::vector<BoundEntry> triples;
    };
    base::ObjectRef<Filled> checker(new Filled(parsed.get(), defaults()));
    checker->initialise();
    checker->result = CheckResult{true, -1, -1};
    TestJob job(c.type);
    // The condition has to be added first; it also appears in the heading, as sup{1}. It has no
    // triple of its own.
    job.addExpression(VEXA::expression_t::createConstant(1), ExpressionRef());
    for (const Entry &e : c.entries) {
      job.addExpression(VEXA::expression_t::createIdentifier(global(*parsed, e.name)),
                        ExpressionRef());
      // Expression and triple are added in the same step, because the two lists are matched by
      // position.
      checker->triples.push_back(BoundEntry{e.low, e.high, e.found});
    }
    checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(checker->getFeedback(), c.text);
  }
}

// ---- scope guards
// ---------------------------------------------------------------------------------

TEST(ModelCheckerScopes, ActiveStageAndFinishSurviveAFailingSearch) {
  struct Failing : pipeline::AbstractFilter<Successor, Successor> {
    bool put(Successor *) override { throw std::runtime_error("search failed"); }
    void finish() override { ++finished; }
    int finished = 0;
  };
  Loaded s(kPlain);
  // Declared outside the try block, since its counter is read after the scopes have been unwound.
  Failing stage;
  try {
    ModelChecker::ActiveStageScope active(*s.checker, &stage);
    // The scopes end in reverse order: the stage is finished first, while it is still the active
    // one, and only then is the active stage cleared.
    ModelChecker::FinishScope finish(stage);
    EXPECT_EQ(s.checker->getActiveStage(), &stage);
    stage.put(nullptr);
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(s.checker->getActiveStage(), nullptr);
  EXPECT_EQ(stage.finished, 1);
  { ModelChecker::FinishScope finish(stage); }
  // Leaving a scope normally finishes the stage as well, and exactly once.
  EXPECT_EQ(stage.finished, 2);
}

// ---- scenario runs
// ---------------------------------------------------------------------------------

TEST(ModelCheckerScenario, RunsTranslateACopyAndLeaveTheLoadedModelAsUploaded) {
  const std::string text = readFile(std::string(KARVEL_SOURCE_DIR) + "/examples/dispatch.xml");
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = parse(text);
  base::ObjectRef<ScriptedChecker> checker(new ScriptedChecker(parsed.get(), defaults()));
  // Gives the checker the text behind the parsed model, before initialise(). It has to be the same
  // document that was parsed.
  checker->setModelDocument(text, true);
  checker->initialise();
  ASSERT_TRUE(checker->getSystem());
  // Both counts are taken before any scenario run and serve as the reference for the loaded model
  // and for its compiled form.
  const std::size_t processes = parsed->getProcesses().size();
  const std::int32_t compiled = checker->getSystem()->getProcessCount();

  VEXA::instance_t *chart = nullptr;
  for (VEXA::template_t &t : parsed->getTemplates()) {
    // A scenario chart is kept among the templates but is not a timed automaton, so the flag tells
    // it apart from an ordinary template of the same name.
    if (!t.isTA && t.uid.getName() == "Job") {
      chart = &t;
    }
  }
  ASSERT_NE(chart, nullptr);
  VEXA::symbol_t name = chart->uid;
  // The second round would show anything the first left behind, such as an observer added to the
  // loaded model, which would give one process too many.
  for (int round = 0; round < 2; ++round) {
    TestJob job(PROP_SCENARIO, VEXA::expression_t::createIdentifier(name));
    checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(job.status, AbstractJob::SATISFIED) << "round " << round;
    // The job came in with a bare identifier; the run replaces its expression by the translated
    // one.
    EXPECT_EQ(job.expression.getKind(), VEXA::SCENARIO_BOUNDS);
    // The run's system is the copy with its observer, compiled: one process more.
    ASSERT_EQ(checker->processesSeen.size(), static_cast<std::size_t>(round + 1));
    EXPECT_EQ(checker->processesSeen.back(), compiled + 1);
    EXPECT_EQ(parsed->getProcesses().size(), processes);
    EXPECT_EQ(parsed->observerName, "");
    EXPECT_FALSE(checker->getSystem()) << "the copy goes with its run";
  }

  // The next check compiles the loaded model afresh.
  TestJob plain(PROP_EF);
  checker->run(ExtrapolationInfo(), &plain);
  // No observer is left: the count is the one from before the scenarios, and the checker has a
  // system again.
  EXPECT_EQ(checker->processesSeen.back(), compiled);
  EXPECT_EQ(checker->getSystem()->getProcessCount(), compiled);
}

// A scenario's copy lives for one run, so no second run over plain zones confirms what the hulls
// find: a witness leaves the answer open, with or without a trace, and an error stands.
TEST(ModelCheckerScenario, WitnessOverHullsLeavesTheAnswerOpen) {
  const std::string text = readFile(std::string(KARVEL_SOURCE_DIR) + "/examples/dispatch.xml");
  std::unique_ptr<VEXA::TimedAutomataSystem> parsed = parse(text);
  Options options = defaults();
  // Hulls with a trace is the combination that makes the driver add an exact run for A<>, E[] and
  // leads-to; here it must not.
  options.representation = 3;
  options.traceKind = 1;
  base::ObjectRef<ScriptedChecker> checker(new ScriptedChecker(parsed.get(), options));
  checker->setModelDocument(text, true);
  checker->initialise();
  VEXA::symbol_t name;
  for (VEXA::template_t &t : parsed->getTemplates()) {
    if (!t.isTA && t.uid.getName() == "Job") {
      name = t.uid;
    }
  }
  struct Case {
    const char *name;
    bool error;
    CheckResult result;
    std::int32_t status;
  };
  // A find is a violation of the scenario, so an unconfirmed one gives MAYBE_NOT_SATISFIED.
  // Finding nothing over the larger set of states is conclusive, hence SATISFIED.
  const Case cases[] = {
      {"witness", false, CheckResult{true, 0, 0}, AbstractJob::MAYBE_NOT_SATISFIED},
      {"no witness", false, CheckResult{}, AbstractJob::SATISFIED},
      {"evaluation error", true, CheckResult{}, AbstractJob::ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one checker, so the counter has to start again for the single check expected
    // below.
    checker->checks = 0;
    checker->result = c.result;
    // The lambda stays in the checker after this iteration ends, so it holds its own copy of the
    // flag and no reference to the case.
    const bool error = c.error;
    checker->failure = [error](ScriptedChecker &) {
      if (error) {
        throw CannotEvaluateExpression("$Division_by_zero", 20, 25);
      }
    };
    TestJob job(PROP_SCENARIO, VEXA::expression_t::createIdentifier(name));
    checker->run(ExtrapolationInfo(), &job);
    EXPECT_EQ(checker->checks, 1u);
    EXPECT_EQ(job.status, c.status);
  }
}

} // namespace
