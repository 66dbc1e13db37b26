#pragma once
// The raw layer of the DBM library in one include: bound encoding, matrix creation, closure
// and constraints, time elapse and clock operations, extrapolation and inclusion tests.

#include "dbm/bound.h"
#include "dbm/raw_clocks.h"
#include "dbm/raw_extrapolation.h"
#include "dbm/raw_inclusion.h"
#include "dbm/raw_matrix.h"
