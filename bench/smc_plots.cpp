// Writing the seven histogram plot records of a statistical result (the per-bucket confidence
// limits dominate), for a histogram of the given number of buckets.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "checker/histogram.h"
#include "smc/plots.h"

namespace {

/// One value per bucket position and three in every seventh, out of twice as many runs, so that
/// the bucket counts and the cumulative counts vary.
Histogram histogramOf(std::uint32_t buckets) {
  std::vector<double> values;
  for (std::uint32_t i = 0; i < buckets; ++i) {
    values.push_back(i + 0.25);
    if (i % 7 == 0) {
      values.push_back(i + 0.5);
      values.push_back(i + 0.75);
    }
  }
  Histogram h;
  h.build(true, buckets, 0, values, 2 * static_cast<std::uint32_t>(values.size()), "duration");
  return h;
}

void BM_HistogramPlots(benchmark::State &state) {
  const Histogram h = histogramOf(static_cast<std::uint32_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream os;
    writeDensityPlot(h, os, 0.05, 0.01);
    writeDensityConfidencePlot(h, os, 0.05, 0.01);
    writeProbabilityPlot(h, os, 0.05, 0.01);
    writeProbabilityConfidencePlot(h, os, 0.05, 0.01);
    writeCumulativePlot(h, os, 0.05, 0.01);
    writeCumulativeConfidencePlot(h, os, 0.05, 0.01);
    writeFrequencyPlot(h, os, 0.05, 0.01);
    bytes += os.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["buckets"] = static_cast<double>(h.bucketCount);
}
BENCHMARK(BM_HistogramPlots)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
