/*
 * Hands FilterConfiguration a zero-initialised stage table in which just the trace store and
 * reachability entries are filled.
 */
#include "checker/checker_stages.h"

#include "checker/reachability_filter.h"
#include "checker/trace_store_filter.h"
#include "exploration/filter_configuration.h"

void installCheckerStages() {
  FilterConfiguration::CheckerStages stages{};
  stages.traceStoreFilter = makeTraceStoreFilter;
  stages.reachabilityFilter = createReachabilityFilter;
  FilterConfiguration::installCheckerStages(stages);
}
