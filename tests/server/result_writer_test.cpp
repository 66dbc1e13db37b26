// The result reply on hand-filled jobs: the status letters, the result block of every property
// type (which result line, which plot records in which order), the comparison record, and the
// reply of a real check on a small model with and without a trace.
#include "server/result_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "checker/checker_stages.h"
#include "checker/comparison_curve.h"
#include "checker/job.h"
#include "checker/model_checker.h"
#include "checker/options.h"
#include "checker/property.h"
#include "checker/property_builder.h"
#include "checker/trace.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/system.h"
#include "model/transition.h"
#include "server/fixture_text.h"
#include "server/protocol_error.h"
#include "server/stream_fixture.h"
#include "server/wire.h"
#include "vexa/system.h"
#include "vexa/typechecker/model_entry.h"

namespace server {
namespace {

class HandJob : public AbstractJob {
public:
  explicit HandJob(PropertyType type, VEXA::expression_t e = VEXA::expression_t())
      : AbstractJob(property_t{0, 0, type, std::move(e)}) {}
  void reset() override { ++resets; }
  void tick() override {}
  void error(const char *) override {}
  int resets = 0;
};

TEST(StatusLetter, FinishedStatusesAndTheRest) {
  const struct {
    std::int32_t status;
    char letter;
  } cases[] = {{2, 'T'}, {3, 'F'}, {4, 'M'}, {5, 'N'}, {6, 'E'}};
  for (const auto &c : cases)
    EXPECT_EQ(statusLetter(c.status), c.letter) << c.status;
  for (std::int32_t unfinished : {0, 1, 7, -1})
    EXPECT_THROW(statusLetter(unfinished), Bug) << unfinished;
}

/// A curve of four points from 0 in steps of 0.5.
void fillCurve(ComparisonCurve &curve) {
  curve.title = "time";
  curve.count = 4;
  curve.start = 0;
  curve.step = 0.5;
  curve.end = 2;
  curve.values = std::make_unique<double[]>(4);
  const double values[] = {0, 0.5, 1, 0.25};
  std::copy(values, values + 4, curve.values.get());
}

const char *const kCurveRecord = "P 'Probability comparison' 'time' 'probability'\\\n"
                                 "D 'comparison' b 0xA0A0A0 4 0 0 0.5 0.5 1 1 1.5 0.25 \\\n"
                                 "C value 0.0 means less-than is true.\\\n"
                                 "C value 0.5 means probabilities are indistuinguishable.\\\n"
                                 "C value 1.0 means greater-than is true.\\\n";

TEST(ComparisonCurvePlot, FourPointsAndScale) {
  ComparisonCurve curve;
  fillCurve(curve);
  std::ostringstream os;
  curve.writePlot(os, 1.0);
  EXPECT_EQ(os.str(), kCurveRecord);
  // The scale multiplies the values, never the abscissas.
  std::ostringstream scaled;
  curve.writePlot(scaled, 2.0);
  EXPECT_NE(scaled.str().find("4 0 0 0.5 1 1 2 1.5 0.5 \\\n"), std::string::npos) << scaled.str();
}

/// The lines of a block that open a plot record or carry a result, in order.
std::vector<std::string> outline(const std::string &block) {
  std::vector<std::string> lines;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(line.empty() || line.back() != '\\') << "unterminated line: " << line;
    if (line.rfind("P ", 0) == 0 || line.rfind("R ", 0) == 0)
      lines.push_back(line);
  }
  return lines;
}

/// Values 1, 2, 2, 3 over five runs (one without a value), laid out by the histogram itself.
void fillHistogram(Histogram &h) { h.build(false, 0, 0, {1, 2, 2, 3}, 5, "steps"); }

const std::string kDensity = "P 'Probability Density Distribution' 'steps' 'probability density'\\";
const std::string kDensityCI =
    "P 'Probability Density Confidence Intervals' 'steps' 'probability density'\\";
const std::string kProbability = "P 'Probability Distribution' 'steps' 'probability'\\";
const std::string kProbabilityCI = "P 'Probability Confidence Intervals' 'steps' 'probability'\\";
const std::string kCumulative = "P 'Cumulative Probability Distribution' 'steps' 'probability'\\";
const std::string kCumulativeCI =
    "P 'Cumulative Probability Confidence Intervals' 'steps' 'probability'\\";
const std::string kFrequency = "P 'Frequency Histogram' 'steps' 'count'\\";
const std::string kComparison = "P 'Probability comparison' 'time' 'probability'\\";

struct BlockCase {
  const char *name;
  PropertyType type;
  bool histogram;
  bool curve;
  double estimate;
  std::vector<std::string> outline;
};

TEST(ResultBlock, ResultLineAndPlotsPerPropertyType) {
  // The estimate's interval is deliberately outside [0, 1]: it is written clamped.
  const std::string interval = "R [0,1]\\";
  const std::string fivePlots[] = {kDensity, kProbability, kCumulative, kCumulativeCI, kFrequency};
  std::vector<std::string> estimateBlock = {"R 2 \xC2\xB1 1.29923\\"};
  estimateBlock.insert(estimateBlock.end(), std::begin(fivePlots), std::end(fivePlots));
  std::vector<std::string> mitlBlock = {interval};
  mitlBlock.insert(mitlBlock.end(), std::begin(fivePlots), std::end(fivePlots));
  mitlBlock.push_back(kComparison);
  const BlockCase cases[] = {
      {"reachability", PROP_EF, false, false, -1, {}},
      {"hypothesis", PROP_PR_DIAMOND_TEST, false, false, 0.5, {}},
      {"box with histogram", PROP_PR_BOX, true, false, 0.5, {interval}},
      {"box without histogram", PROP_PR_BOX, false, false, 0.5, {interval}},
      {"box without estimate", PROP_PR_BOX, false, false, -1, {}},
      {"diamond with histogram and curve",
       PROP_PR_DIAMOND,
       true,
       true,
       0.5,
       {interval, kDensity, kDensityCI, kProbability, kProbabilityCI, kCumulative, kCumulativeCI,
        kFrequency, kComparison}},
      {"diamond without histogram", PROP_PR_DIAMOND, false, true, 0.5, {interval, kComparison}},
      {"comparison", PROP_PR_COMPARE, false, true, -1, {kComparison}},
      {"comparison without curve", PROP_PR_COMPARE, false, false, -1, {}},
      {"expected value", PROP_EXPECTED, true, false, 2, estimateBlock},
      {"expected value without histogram", PROP_EXPECTED, false, false, 2, {}},
      {"mitl with histogram", PROP_MITL, true, true, 0.5, mitlBlock},
      {"mitl without histogram", PROP_MITL, false, false, 0.5, {}},
  };
  for (const BlockCase &c : cases) {
    HandJob job(c.type);
    job.estimate = c.estimate;
    job.lowerBound = -0.25;
    job.upperBound = 1.5;
    if (c.histogram)
      fillHistogram(job.histogram);
    if (c.curve)
      fillCurve(job.comparison);
    EXPECT_EQ(outline(resultBlock(job, 0.05, 0.05)), c.outline) << c.name;
  }
}

TEST(ResultBlock, ComparisonRecordIsWrittenWhole) {
  HandJob job(PROP_PR_COMPARE);
  fillCurve(job.comparison);
  EXPECT_EQ(resultBlock(job, 0.05, 0.05), kCurveRecord);
}

TEST(ResultBlock, ExpectedValueOfOneRun) {
  HandJob job(PROP_EXPECTED);
  job.histogram.build(false, 0, 0, {7}, 3, "steps");
  job.estimate = 7;
  const std::string block = resultBlock(job, 0.05, 0.05);
  EXPECT_EQ(block.substr(0, block.find('\n') + 1), "R ~ 7\\\n");
}

SimulationSeries series(const char *name) {
  SimulationSeries s;
  s.name = name;
  s.runs = {{{0, 1}, {2, 3}}};
  return s;
}

TEST(ResultBlock, SimulationsWithAndWithoutFilter) {
  // A plain simulation has only its plot; a filtered one first says how many runs it accepted
  // as an exact interval: none of 10 at alpha 0.05 gives [0, 0.308497].
  HandJob plain(PROP_SIMULATE);
  plain.boundKind = 1; // runs bounded by time
  plain.simulation.requestedRuns = 1;
  plain.simulation.series.push_back(series("x"));
  EXPECT_EQ(outline(resultBlock(plain, 0.05, 0.05)),
            std::vector<std::string>{"P 'Simulations (1)' 'time' 'value'\\"});

  HandJob filtered(PROP_SIMULATE_PRED);
  filtered.simulation.filtered = true;
  filtered.simulation.acceptingRuns = 0;
  filtered.simulation.runsTried = 10;
  const std::string block = resultBlock(filtered, 0.05, 0.05);
  EXPECT_EQ(block, "R [0,0.308497]\\\n");
}

// ---- the reply of a real check ---------------------------------------------------------------

/// One process with clock x moving A -> B -> C, the first edge after x >= 1, the second after
/// x >= 2; "n" counts the steps.
const char *const kSteps =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; int n;</declaration>"
    "<template><name>P</name><location id=\"a\"><name>A</name></location><location id=\"b\">"
    "<name>B</name></location><location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"assignment\">n = n + 1</label></transition><transition><source ref=\"b\"/>"
    "<target ref=\"c\"/><label kind=\"guard\">x &gt;= 2</label><label kind=\"assignment\">"
    "n = n + 1</label></transition></template><system>system P;</system></nta>";

struct Checked {
  std::unique_ptr<VEXA::TimedAutomataSystem> model;
  base::ObjectRef<ModelChecker> checker;
};

Checked loadChecker(const Options &options, const std::string &text = kSteps) {
  installCheckerStages();
  Checked c;
  c.model = std::make_unique<VEXA::TimedAutomataSystem>();
  EXPECT_EQ(VEXA::parseXMLBuffer(text.c_str(), c.model.get(), true), 0);
  EXPECT_FALSE(c.model->hasErrors());
  c.checker = base::ObjectRef<ModelChecker>(new ModelChecker(c.model.get(), options));
  c.checker->initialise();
  return c;
}

struct ReplyCase {
  const char *name;
  const char *property;
  std::int32_t traceKind;
  std::string reply;
};

/// A trace of two transitions and no cycle: the length line, three states (locations, the
/// constraints each closed by a "." line, the values) separated by two edge lines each closed by
/// a "." line, and a final "." line.
const char *const kTwoSteps = "2 0\n"
                              "0 \n.\n0 1 0\n.\n.\n0 \n.\n"
                              "1 0 0 ; \n.\n"
                              "1 \n.\n0 1 -2\n.\n.\n1 \n.\n"
                              "1 0 1 ; \n.\n"
                              "2 \n.\n0 1 -4\n.\n.\n2 \n.\n"
                              "\n.\n";

TEST(WriteResult, RepliesOfRealChecks) {
  const ReplyCase cases[] = {
      {"holds, no trace", "E<> P.C\n", 0, "ok\nT\n.\n-1 0 \n"},
      {"fails, no trace", "A[] n < 2\n", 0, "ok\nF\n.\n-1 0 \n"},
      {"holds, with trace", "E<> P.C\n", 1, std::string("ok\nT\n.\n") + kTwoSteps},
      {"fails, with trace", "A[] n < 2\n", 1, std::string("ok\nF\n.\n") + kTwoSteps},
  };
  for (const ReplyCase &c : cases) {
    Options options;
    options.traceKind = c.traceKind;
    Checked checked = loadChecker(options);
    auto builder = checked.checker->createPropertyBuilder();
    builder->parse(c.property);
    ASSERT_FALSE(checked.model->hasErrors()) << c.name;
    ASSERT_EQ(builder->getProperties().size(), 1u) << c.name;
    const property_t &p = builder->getProperties().front();
    base::ObjectRef<HandJob> job(new HandJob(p.type, p.expression));

    test::Streams streams("");
    Wire wire(streams.in, streams.out);
    int reports = 0;
    ResultContext context{
        wire,   *checked.checker, *checked.model, options, [&](AbstractJob &) { ++reports; },
        nullptr};
    writeResult(context, *job, c.property);
    EXPECT_EQ(streams.output(), c.reply) << c.name;
    EXPECT_EQ(job->resets, 1) << c.name;
    EXPECT_EQ(reports, 0) << c.name; // progress is off
  }
}

// A trace that no path of the model follows is refused with the protocol's message after its
// length line, never taken for an internal fault. In this model a broadcast of higher priority is
// enabled wherever P's edge is, so P's edge alone is such a trace.
TEST(WriteResult, TraceThatNoPathFollowsIsRefused) {
  Options options;
  options.traceKind = 1;
  Checked checked = loadChecker(options, test::fixtureText("priority_blocks_clock_guard.xml"));
  auto builder = checked.checker->createPropertyBuilder();
  builder->parse("E<> P.Goal\n");
  const property_t &p = builder->getProperties().front();
  base::ObjectRef<HandJob> job(new HandJob(p.type, p.expression));
  checked.checker->check(job.get());
  EXPECT_EQ(job->status, AbstractJob::NOT_SATISFIED);
  Edge *const blocked[2] = {checked.checker->getSystem()->getProcesses()[0]->getEdges()[0].get(),
                            nullptr};
  job->prefixTrace = TraceRef(new MTSTrace({Transition::intern(blocked).index()}));

  for (const bool withGoal : {true, false}) {
    SCOPED_TRACE(withGoal ? "with goal" : "without goal");
    test::Streams streams("");
    Wire wire(streams.in, streams.out);
    try {
      writeTrace(wire, *checked.checker, *job, withGoal);
      ADD_FAILURE() << "a trace no path follows was written";
    } catch (const ProtocolError &e) {
      EXPECT_STREQ(e.what(), "$Cannot_generate_trace");
    }
    EXPECT_EQ(streams.output(), "1 0\n");
  }
}

TEST(WriteResult, ProgressAroundTheCheckAndErrorsCleared) {
  Options options;
  options.progress = true;
  Checked checked = loadChecker(options);
  auto builder = checked.checker->createPropertyBuilder();
  builder->parse("E<> P.B\n");
  const property_t &p = builder->getProperties().front();
  base::ObjectRef<HandJob> job(new HandJob(p.type, p.expression));
  checked.model->addWarning(0, 1, "$a_warning");

  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  std::vector<int> seen;
  ResultContext context{wire,
                        *checked.checker,
                        *checked.model,
                        options,
                        [&](AbstractJob &j) {
                          wire.write("progress\n");
                          seen.push_back(static_cast<HandJob &>(j).resets);
                        },
                        nullptr};
  writeResult(context, *job, "E<> P.B\n");
  // One line before the check, one after the job's reset.
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  EXPECT_EQ(streams.output(), "progress\nprogress\nok\nT\n.\n-1 0 \n");
  EXPECT_TRUE(checked.model->getWarnings().empty());
}

// The errors and warnings of a check go with its command however it ends: left on the model, the
// next property would be refused with them, or show them in its "E" reply.
TEST(WriteResult, ErrorsClearedWhenTheReplyFails) {
  Options options;
  Checked checked = loadChecker(options);
  auto builder = checked.checker->createPropertyBuilder();
  builder->parse("E<> 1 / (n - n) == 1\n");
  ASSERT_FALSE(checked.model->hasErrors());
  const property_t &p = builder->getProperties().front();
  base::ObjectRef<HandJob> job(new HandJob(p.type, p.expression));
  checked.model->addWarning(0, 1, "$a_warning");

  test::Streams streams("");
  Wire wire(streams.in, streams.out);
  ResultContext context{wire,
                        *checked.checker,
                        *checked.model,
                        options,
                        nullptr,
                        [](const VEXA::error_t &, std::string_view) {
                          throw ProtocolError("the record cannot be written");
                        }};
  EXPECT_THROW(writeResult(context, *job, "E<> 1 / (n - n) == 1\n"), ProtocolError);
  EXPECT_EQ(job->status, AbstractJob::ERROR);
  EXPECT_FALSE(checked.model->hasErrors());
  EXPECT_TRUE(checked.model->getWarnings().empty());
}

// The feedback of a reply is its own check's: a check refused by the compiler before its run
// writes none, whatever the check before it wrote.
TEST(WriteResult, FeedbackOfTheCheckAlone) {
  Options options;
  Checked checked = loadChecker(options);
  std::string deep = "E<> ";
  for (int i = 0; i < 1100; ++i)
    deep += "x > 1 imply ";
  deep += "x > 1\n";
  const struct {
    const char *name;
    std::string property;
    std::string reply;
  } steps[] = {
      {"sup", "sup: n\n", "ok\nT\nM sup{true}:\nn <= 2\n\\\n.\n-1 0 \n"},
      {"refused by the compiler", deep, "ok\nE\n.\n-1 0 \n"},
      {"inf", "inf{P.C}: n\n", "ok\nT\nM inf{P..C}:\nn >= 2\n\\\n.\n-1 0 \n"},
      {"plain", "E<> P.C\n", "ok\nT\n.\n-1 0 \n"},
  };
  for (const auto &step : steps) {
    auto builder = checked.checker->createPropertyBuilder();
    builder->parse(step.property.c_str());
    ASSERT_FALSE(checked.model->hasErrors()) << step.name;
    const property_t &p = builder->getProperties().front();
    base::ObjectRef<HandJob> job(new HandJob(p.type, p.expression));
    test::Streams streams("");
    Wire wire(streams.in, streams.out);
    ResultContext context{wire, *checked.checker, *checked.model, options, nullptr, nullptr};
    writeResult(context, *job, step.property);
    EXPECT_EQ(streams.output(), step.reply) << step.name;
  }
}

} // namespace
} // namespace server
