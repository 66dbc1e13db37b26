#include "checker/checker_stages.h"

#include "exploration/filter_configuration.h"

void installCheckerStages() {
  FilterConfiguration::CheckerStages stages{};
  stages.traceStoreFilter = nullptr;   // filled in when the trace store lands
  stages.reachabilityFilter = nullptr; // filled in when the reachability stage lands
  FilterConfiguration::installCheckerStages(stages);
}
