#pragma once
#include <cstdint>

/// The verification settings. The server keeps one record for the whole process; every model
/// checker copies it when built, so a change reaches the search only through a new checker.
/// The member initialisers are the values before start-up; `storeStatisticalDefaults` gives the
/// statistical parameters their working values.
struct Options {
  std::int32_t representation = 1; // 0 DBM, 1 compact, 2 under-, 3 over-approximation
  std::int32_t order = 0;          // 0 breadth-first, 1 depth-first, 2 random depth-first
  std::int32_t traceKind = 0;      // 0 none, 1 some, 2 optimal
  std::int32_t traceCriterion = 0; // 0 none, 3 shortest, 1 fastest
  std::int32_t reduction = 1;      // 0 none, 1 conservative, 2 aggressive, 3 extreme
  std::int32_t hashSize = 27;      // base-2 logarithm of the passed-list size
  bool reuse = false;              // keep the reachability pipeline between checks
  bool progress = false;           // progress lines during a check
  bool smcParametric = true;
  bool smcCover = false;
  bool smcLog = false;
  bool usePolyhedra = false;
  bool modest = false;
  bool measureMitlDepth = false;
  std::int32_t extrapolation = 0; // 0 automatic, 1 none, 2 difference, 3 local, 4 lower/upper
  double deltaMinus = 0.0;
  double deltaPlus = 0.0;
  double dt = 0.0;
  double alpha = 0.0;
  double beta = 0.0;
  double epsilon = 0.0;
  double u0 = 0.0;
  double u1 = 0.0;
  double bucketWidth = 0.0;
  std::int32_t bucketCount = 0;
  std::int32_t resolution = 0;
  const char *smcLogFileName = nullptr; // no statistical log file in this system
  double samplingTime = 0.0;

  /// Stores the working values of the statistical parameters (done once at start-up).
  void storeStatisticalDefaults();
};
