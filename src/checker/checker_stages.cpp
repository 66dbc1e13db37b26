#include "checker/checker_stages.h"

#include "checker/reachability_filter.h"
#include "exploration/filter_configuration.h"

void installCheckerStages() {
  FilterConfiguration::CheckerStages stages{};
  stages.traceStoreFilter = nullptr; // filled in when the trace store lands
  stages.reachabilityFilter = createReachabilityFilter;
  FilterConfiguration::installCheckerStages(stages);
}
