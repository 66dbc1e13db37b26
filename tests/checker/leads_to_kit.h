/*
 * Runs one leads-to check from start to end and hands back what was found as a plain value. The
 * predicates are compiled into a job, their bounds go into the registry, and the registry then
 * builds the reachability stage around which the leads-to checker is made. Putting the initial
 * state into that checker drives the whole search, and witnesses arrive in the sink connected
 * behind it. The registry has to be complete before the stages are built, and the properties, sink
 * and job must be in place before the checker is prepared.
 */
#pragma once
// A leads-to run over a loaded model, configured the way the model checker configures one for
// "p --> q": one registry for both halves (liveness bounds on both sides of every clock), the
// reachability stage taken from it, a memory trace store, the base settings, a trace stop sink.

#include <cstdint>
#include <memory>
#include <string>

#include "checker/checker_stages.h"
#include "checker/job.h"
#include "checker/leads_to_checker.h"
#include "checker/liveness_checker.h"
#include "checker/reachability_filter.h"
#include "checker/stop_sinks.h"
#include "checker/trace_store.h"
#include "exploration/css.h"
#include "exploration/filter_configuration.h"
#include "exploration/passed_list.h"
#include "exploration/property_keys.h"
#include "model/extrapolation_info.h"
#include "model/symbolic_state.h"
#include "model/system.h"

#include "../exploration/explorer.h"
#include "../exploration/model_loader.h"
#include "../exploration/query_kit.h"
#include "liveness_kit.h"

namespace leads_to_test {

using exploration_test::LoadedModel;

struct Verdict {
  bool found = false;
  // Trace numbers in the run's own trace store, -1 without a witness. Two different numbers mark a
  // cycle, two equal ones a run that ends in a stuck or time-divergent state. They can be turned
  // into traces only while that store lives, so only within `inspect`.
  int first = -1;
  int second = -1;
  std::uint64_t explored = 0; ///< states the reachability search took from its list
  std::uint64_t livenessPushes = 0;
};

namespace detail {
// Carries the search order into createList, which the registry calls with its own two arguments
// only. The list is given the address, hence static storage; overlapping runs would share the
// value.
inline int gStateOrder = 0;
inline std::unique_ptr<pipeline::Connectable> createList(FilterConfiguration &registry,
                                                         const char *name) {
  std::unique_ptr<pipeline::Connectable> list = createCSSPassedWaitingList(registry, name);
  list->setProperty(verifier::STATE_ORDER, &gStateOrder);
  return list;
}
} // namespace detail

/// Checks "p --> q" with a fresh registry, reachability stage and trace store. `inspect` sees
/// the registry, the trace store and the verdict after the run, before they go.
template <typename Inspect>
Verdict checkLeadsTo(LoadedModel &model, const std::string &p, const std::string &q,
                     Inspect &&inspect, int stateOrder = 0) {
  System &system = *model.system;
  installCheckerStages();
  FilterConfiguration registry;
  detail::gStateOrder = stateOrder;

  base::ObjectRef<liveness_test::CountingJob> job(new liveness_test::CountingJob());
  job->addExpression(VEXA::expression_t(), exploration_test::compileQuery(model, p));
  // Entry 1 is the negation, because the liveness search looks for a run on which q stays false;
  // entry 0 selects the states it starts from.
  job->addExpression(VEXA::expression_t(), exploration_test::compileQuery(model, "!(" + q + ")"));
  ExtrapolationInfo bounds;
  // Both predicates feed the same bounds, so the extrapolation chosen below takes account of the
  // clock constants in p as well as in q.
  for (const AbstractJob::ExpressionEntry &entry : job->expressions) {
    entry.second->accept(bounds);
  }
  exploration_test::registerExtrapolation(
      registry, exploration_test::chooseExtrapolation(
                    system, exploration_test::Extrapolation::Automatic, bounds));
  registry.replace(stagenames::PASSED_WAITING_LIST, detail::createList);
  registry.replace(stagenames::PASSED_LIST, createCSSPassedList);

  std::unique_ptr<ReachabilityFilter> reachability =
      registry.getFilterAs<ReachabilityFilter>(stagenames::REACHABILITY_FILTER);
  std::unique_ptr<LeadsToChecker> checker = createLeadsToChecker(reachability.get(), registry);
  TraceStopSink sink(checker.get());

  base::ObjectRef<CSS> store(new CSS(&system, false));
  base::ObjectRef<MemoryTraceStore> traces(new MemoryTraceStore());
  const bool reduce = false;
  const bool silent = true;
  const bool lowerUpper = false;
  const bool reuse = false;
  // True for order 0 alone; a stateOrder of 1, for example, turns it off.
  const bool reuseKeys = stateOrder == 0;
  const bool noPolyhedra = false;
  const int passedSize = 20;
  const std::int32_t reduction = 0;
  checker->setProperty(verifier::STATISTICS, job->statistics.get());
  // Values travel as untyped addresses, so the locals above must outlive the checker's use of
  // them. The trace store is cast to TraceSource first, since a void pointer can't be adjusted to
  // a base class later.
  const std::pair<const char *, const void *> settings[] = {
      {verifier::REDUCE, &reduce},
      {verifier::COLOR_STATE_SET, store.get()},
      {verifier::REUSE, &reuse},
      {verifier::SYSTEM, &system},
      {verifier::TRACESTORE, static_cast<TraceSource *>(traces.get())},
      {verifier::EXPRESSION_INFO, &bounds},
      {verifier::SILENT, &silent},
      {verifier::REUSE_KEYS, &reuseKeys},
      {verifier::PRUNING, nullptr},
      {verifier::INFCOST, nullptr},
      {verifier::SUPCOST, nullptr},
      {verifier::PASSEDSIZE, &passedSize},
      {verifier::SPACEOPT, &reduction},
      {verifier::SCALARSET_INFO, &model.compiler->getScalarsetInfo()},
      {verifier::EXTRAPOLATE_LU, &lowerUpper},
      {verifier::USE_POLYHEDRA, &noPolyhedra},
  };
  for (const auto &[key, value] : settings) {
    checker->setProperty(key, value);
  }
  checker->connect(&sink);
  checker->setProperty(verifier::JOB, job.get());
  checker->prepare();
  Successor initial;
  initial.state = system.getInitialState(nullptr);
  try {
    checker->put(&initial);
  } catch (...) {
    // An exception, such as one thrown by `inspect`-free search code, still finishes the checker
    // before it reaches the caller.
    checker->finish();
    throw;
  }
  Verdict verdict;
  verdict.livenessPushes = checker->liveness().searchStack().figures().pushes;
  checker->finish();
  verdict.found = sink.found;
  verdict.first = sink.first;
  verdict.second = sink.second;
  verdict.explored = reachability->exploredStates();
  inspect(registry, *traces, verdict);
  // Scope exit would destroy the stores and setting values first, as they are declared after the
  // checker. The explicit reset lets the checker go while they exist, and before the reachability
  // stage it was given as a raw pointer.
  checker.reset();
  reachability.reset();
  return verdict;
}

inline Verdict checkLeadsTo(LoadedModel &model, const std::string &p, const std::string &q) {
  return checkLeadsTo(model, p, q,
                      [](FilterConfiguration &, MemoryTraceStore &, const Verdict &) {});
}

} // namespace leads_to_test
