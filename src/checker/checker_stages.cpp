#include "checker/checker_stages.h"

#include "checker/trace_store_filter.h"
#include "exploration/filter_configuration.h"

void installCheckerStages() {
  FilterConfiguration::CheckerStages stages{};
  stages.traceStoreFilter = makeTraceStoreFilter;
  stages.reachabilityFilter = nullptr; // filled in when the reachability stage lands
  FilterConfiguration::installCheckerStages(stages);
}
