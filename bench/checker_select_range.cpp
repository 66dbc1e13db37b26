// A reachability check whose successors are many distinct transitions out of one state: one
// edge with `select i : int[0,R-1]` (R successors), and R channels, `c[k]!` against `c[k]?`
// (R synchronisations). Each check interns R new transitions, so transitions/s must stay flat as
// R doubles. Each round compiles the model afresh and empties the transition table with the
// timing paused, so that every check meets its transitions for the first time, as the first
// check after an upload does. Times are the checking thread's CPU time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../tests/checker/reachability_driver.h"
#include "generated_bench_model.h"
#include "model/transition.h"

namespace {

using namespace checker_test;

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>";

std::string edge(const std::string &templ, const std::string &labels) {
  return "<template><name>" + templ + "</name><location id=\"" + templ + "a\"><name>A</name>" +
         "</location><location id=\"" + templ + "b\"><name>B</name></location><init ref=\"" +
         templ + "a\"/><transition><source ref=\"" + templ + "a\"/><target ref=\"" + templ +
         "b\"/>" + labels + "</transition></template>";
}

std::string selectModel(std::int64_t r) {
  const std::string last = std::to_string(r - 1);
  return kHeader + ("<declaration>int[0," + std::to_string(r) + "] v;</declaration>") +
         edge("W", "<label kind=\"select\">i : int[0," + last +
                       "]</label><label kind=\"assignment\">v = i</label>") +
         "<system>system W;</system></nta>";
}

std::string channelModel(std::int64_t r) {
  const std::string last = std::to_string(r - 1);
  return kHeader +
         ("<declaration>chan c[" + std::to_string(r) + "]; int[0," + std::to_string(r) +
          "] v;</declaration>") +
         edge("S", "<label kind=\"select\">k : int[0," + last +
                       "]</label><label kind=\"synchronisation\">c[k]!</label>") +
         edge("R", "<label kind=\"select\">k : int[0," + last +
                       "]</label><label kind=\"synchronisation\">c[k]?</label>"
                       "<label kind=\"assignment\">v = k</label>") +
         "<system>system S, R;</system></nta>";
}

void checkRounds(benchmark::State &st, const std::string &text) {
  const std::int64_t r = st.range(0);
  const std::string never = "E<> v > " + std::to_string(r);
  std::uint64_t explored = 0;
  for (auto _ : st) {
    st.PauseTiming();
    {
      exploration_test::LoadedModel model;
      if (!bench::loadModel(st, model,
                            [&] { return exploration_test::compileModelText(text, "r"); })) {
        return;
      }
      Transition::clearTable();
      st.ResumeTiming();
      {
        ReachabilityRun run(model, RunOptions{});
        const Outcome outcome = run.check(never);
        explored += outcome.explored;
        st.PauseTiming();
        if (outcome.reached) {
          st.SkipWithError("v went past its range");
        }
      }
    }
    Transition::clearTable();
    st.ResumeTiming();
  }
  st.counters["transitions/s"] =
      benchmark::Counter(static_cast<double>(r), benchmark::Counter::kIsIterationInvariantRate);
  st.counters["explored"] = static_cast<double>(explored) / static_cast<double>(st.iterations());
}

void BM_SelectRangeCheck(benchmark::State &st) { checkRounds(st, selectModel(st.range(0))); }
BENCHMARK(BM_SelectRangeCheck)
    ->RangeMultiplier(2)
    ->Range(8192, 65536)
    ->Unit(benchmark::kMillisecond);

void BM_ChannelArrayCheck(benchmark::State &st) { checkRounds(st, channelModel(st.range(0))); }
BENCHMARK(BM_ChannelArrayCheck)
    ->RangeMultiplier(2)
    ->Range(8192, 65536)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
