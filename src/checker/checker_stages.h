#pragma once

/// Gives the stage registry the factories of the stages this library provides
/// ("tracestore-filter", "reachability-filter"). Registries copy the hook when they are made, so
/// it must run before the first registry is built; calling it again changes nothing.
void installCheckerStages();
