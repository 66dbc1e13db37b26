/*
 * Overwrites the numeric statistical parameters unconditionally, losing values set earlier, and
 * leaves search settings and switches alone.
 */
#include "checker/options.h"

void Options::storeStatisticalDefaults() {
  deltaMinus = 0.01;
  deltaPlus = 0.01;
  dt = 0.01;
  alpha = 0.05;
  beta = 0.05;
  epsilon = 0.05;
  u0 = 0.9;
  u1 = 1.1;
  bucketWidth = 0.0;
  bucketCount = 0;
  resolution = 4000;
  samplingTime = 0.0;
}
