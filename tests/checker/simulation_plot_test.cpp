/*
 * Checks how simulation results become plot text, and the colour conversion on its own. A table of
 * HSV inputs is compared with exact packed RGB values. The plot tests fill a SimulationResult by
 * hand, give a stub job a bound kind, and compare everything writePlot puts on a stream with a
 * literal string. So no model is loaded and no simulation runs, and a change of spacing, line
 * order or number format fails a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checker/job.h"
#include "checker/simulation_plot.h"
#include "checker/simulation_result.h"
#include "vexa/expression.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

namespace {

struct ColourCase {
  // Hue is in degrees, 60 to a sector; saturation and value have a nominal range of 0 to 1.
  float hue, saturation, value;
  // Packed as 0xRRGGBB.
  std::uint32_t rgb;
};

// clang-format off
const ColourCase kColours[] = {
    {0, 1, 1, 0xff0000},
    {60, 1, 1, 0xffff00},
    {120, 1, 1, 0x00ff00},
    {180, 1, 1, 0x00ffff},
    {240, 1, 1, 0x0000ff},
    {300, 1, 1, 0xff00ff},
    {30, 1, 1, 0xff8000},         // even sector, halfway: 127.5 rounds up
    {90, 1, 1, 0x80ff00},         // odd sector, halfway
    {200, 0.25f, 0.8f, 0x99bbcc}, // partial saturation, value byte 204
    {360, 1, 1, 0xffffff},        // the sixth sector is grey
    {-1, 1, 0.5f, 0x7f7f7f},      // outside the circle: grey of the value, truncated
    {361, 0, 1, 0xffffff},
    {NAN, 1, 1, 0xffffff},
    {0, 2, 1, 0xff0000},          // saturation above 1 counts as 1
    {0, 0.5f, 2, 0xff8080},       // value above 1 counts as 1
    {0, 1, -0.5f, 0x000000},      // channels never go below 0
};
// clang-format on

TEST(HsvToRgb, SectorsRoundingAndLimits) {
  for (const ColourCase &c : kColours) {
    EXPECT_EQ(hsvToRgb(c.hue, c.saturation, c.value), c.rgb)
        << c.hue << " " << c.saturation << " " << c.value;
  }
}

// The empty overrides only make the job instantiable; the tests set its bound kind and
// expressions, from which the x axis gets its label.
class PlotJob : public AbstractJob {
public:
  PlotJob() : AbstractJob(property_t{}) {}
  void reset() override {}
  void tick() override {}
  void error(const char *) override {}
};

// The outer vector has one entry per run, the inner one that run's points, so `{{}}` is one run
// without points and `{}` is no run at all.
SimulationSeries series(const char *name, std::vector<std::vector<SimulationSeries::Point>> runs) {
  SimulationSeries s;
  s.name = name;
  s.runs = std::move(runs);
  return s;
}

std::string plotOf(const SimulationResult &result, const AbstractJob &job) {
  std::ostringstream os;
  result.writePlot(os, job);
  return os.str();
}

TEST(SimulationPlot, TwoSeriesOfTwoRunsOverTime) {
  // The first series sits at hue 0, the second at 180; the runs of one series differ in
  // brightness only, which the scaling to length 255 takes out again. An empty run slot still
  // has its line.
  JobRef job(new PlotJob());
  job->boundKind = 1;
  SimulationResult result;
  result.series.push_back(series("x", {{{0, 0}, {1, 1.5}}, {{0, 3.14159265}}}));
  // Hue 180 at full brightness is (0, 255, 255), of length about 360.6; scaled to length 255 each
  // channel becomes 180.3, written as b4.
  result.series.push_back(series("y", {{{0.25, 1}}, {}}));
  EXPECT_EQ(plotOf(result, *job), "P 'Simulations (2)' 'time' 'value'\\\n"
                                  "D 'x' l 0xff0000 2 0 0 1 1.5 \\\n"
                                  "D '' l 0xff0000 1 0 3.14159 \\\n"
                                  "D 'y' l 0x00b4b4 1 0.25 1 \\\n"
                                  "D '' l 0x00b4b4 0 \\\n");
}

TEST(SimulationPlot, ThreeSeriesInStepsGetRedGreenBlue) {
  JobRef job(new PlotJob());
  job->boundKind = 0;
  SimulationResult result;
  // Three series with one run each also show that the number in the title counts runs, not series.
  for (const char *name : {"a", "b", "c"})
    result.series.push_back(series(name, {{{0, 1}}}));
  EXPECT_EQ(plotOf(result, *job), "P 'Simulations (1)' 'steps' 'value'\\\n"
                                  "D 'a' l 0xff0000 1 0 1 \\\n"
                                  "D 'b' l 0x00ff00 1 0 1 \\\n"
                                  "D 'c' l 0x0000ff 1 0 1 \\\n");
}

TEST(SimulationPlot, ClockBoundIsLabelledWithTheBoundClock) {
  VEXA::frame_t frame = VEXA::frame_t::createFrame();
  const VEXA::symbol_t clock = frame.addSymbol("cl", VEXA::type_t::createPrimitive(VEXA::CLOCK));
  JobRef job(new PlotJob());
  job->boundKind = 2;
  // The bound comes first and the clock second; the label expected below is the name of the second
  // expression.
  job->addExpression(VEXA::expression_t::createConstant(3), ExpressionRef());
  job->addExpression(VEXA::expression_t::createIdentifier(clock), ExpressionRef());
  SimulationResult result;
  result.series.push_back(series("v", {{{0, 7}, {2.5, 3.14159}}}));
  std::ostringstream os;
  // The caller's precision must reach the points: with two digits 3.14159 is written as 3.1.
  os.precision(2);
  result.writePlot(os, *job);
  EXPECT_EQ(os.str(), "P 'Simulations (1)' 'cl' 'value'\\\n"
                      "D 'v' l 0xff0000 2 0 7 2.5 3.1 \\\n");
}

TEST(SimulationPlot, NothingWithoutSeriesOrWithoutRunsInTheFirst) {
  JobRef job(new PlotJob());
  SimulationResult none;
  EXPECT_EQ(plotOf(none, *job), "");
  SimulationResult firstEmpty;
  // The first series decides: the run in the second does not bring even the header line out.
  firstEmpty.series.push_back(series("a", {}));
  firstEmpty.series.push_back(series("b", {{{0, 1}}}));
  EXPECT_EQ(plotOf(firstEmpty, *job), "");
}

} // namespace
