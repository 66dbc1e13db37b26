/*
 * Fills one table with the creators of the five statistical checkers and installs it in a single
 * call, so that checker code can reach them through the table.
 */
#include "checker/statistical_checkers.h"
#include "smc/checker_frame.h"
#include "smc/proba_checker.h"
#include "smc/proba_compare_checker.h"
#include "smc/proba_e_checker.h"
#include "smc/proba_mitl.h"
#include "smc/proba_simulator.h"

void installStatisticalCheckers() {
  StatisticalCheckerFactories factories;
  factories.proba = createProbaChecker;
  factories.expected = createProbaEChecker;
  factories.comparison = createProbaCompareChecker;
  factories.simulator = createProbaSimulator;
  factories.mitl = createProbaMitl;
  installStatisticalCheckerFactories(factories);
}
