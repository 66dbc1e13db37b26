#pragma once
// Text of raw bounds, constraints, matrices, zones and federations for diagnostics. Writers
// for C stdio streams (stdout carries the protocol: pass stderr) write the same text and flush
// the stream at the end. An output stream in a failed state simply drops the text.
//
// Two process-wide settings shape the output: the row prefix, written at the start of every
// matrix row and before the separators and closing brace of a federation (empty at start-up),
// and the bracketed federation format (off at start-up).

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "dbm/bound.h"

namespace dbm {

class fed_t;
class zone_t;

/// "INF", "-INF", the decimal value for a bound strictly between them, "illegal" otherwise.
std::ostream &printBound(std::ostream &os, std::int32_t bound);
void printBound(std::FILE *out, std::int32_t bound);
/// "<=" or "<" followed by the bound (RAW_UNBOUNDED is "<INF").
std::ostream &printRawBound(std::ostream &os, rawbound_t raw);
void printRawBound(std::FILE *out, rawbound_t raw);
/// x<i>-x<j> followed by the raw bound, for example x1-x0<=5.
std::ostream &printConstraint(std::ostream &os, const diffconstraint_t &c);
/// Every row: the prefix, each entry and a tab, then a backslash and a newline. Nothing for a
/// null matrix or n = 0.
std::ostream &printMatrix(std::ostream &os, const rawbound_t *m, std::uint32_t n);
void printMatrix(std::FILE *out, const rawbound_t *m, std::uint32_t n);
/// The zone's matrix; nothing for the empty zone.
std::ostream &printZone(std::ostream &os, const zone_t &zone);
/// "s DBM(s) nxn {...}" or, in the bracketed format, "Fed(n) {...}".
std::ostream &printFederation(std::ostream &os, const fed_t &fed);
/// Both matrices, each entry that differs from the other's in bold red.
std::ostream &printMatrixDiff(std::ostream &os, const rawbound_t *a, const rawbound_t *b,
                              std::uint32_t n);
void printMatrixDiff(std::FILE *out, const rawbound_t *a, const rawbound_t *b, std::uint32_t n);
/// Closes a copy of the matrix and shows what the closure changed (and whether it is empty).
std::ostream &printClosureCheck(std::ostream &os, const rawbound_t *m, std::uint32_t n);
void printClosureCheck(std::FILE *out, const rawbound_t *m, std::uint32_t n);
/// "[r1 r2 ...]" of raw bounds, and of bound values.
std::ostream &printRawBoundArray(std::ostream &os, const rawbound_t *values, std::uint32_t n);
void printRawBoundArray(std::FILE *out, const rawbound_t *values, std::uint32_t n);
std::ostream &printBoundArray(std::ostream &os, const std::int32_t *values, std::uint32_t n);
void printBoundArray(std::FILE *out, const std::int32_t *values, std::uint32_t n);
/// "(i)-(j)<raw>" for each constraint, separated by single spaces.
std::ostream &printConstraintArray(std::ostream &os, const diffconstraint_t *c, std::uint32_t n);
void printConstraintArray(std::FILE *out, const diffconstraint_t *c, std::uint32_t n);

/// Sets the row prefix; null stores the empty text.
void setPrintPrefix(const char *prefix);
/// Switches the bracketed federation format on (non-zero) or off.
void setFederationFormat(int on);

} // namespace dbm
