/*
 * Turns bounds, matrices, zones and federations into text, in layers: printBound writes a number,
 * printRawBound puts the comparison sign before it, and the matrix, federation and array writers
 * loop over these. The stream versions do the work; the FILE versions run them on a string buffer
 * through toFile. The row prefix and the federation format are shared by the whole process and
 * read without locking, so set them before several threads print.
 */
#include "dbm/dbm_print.h"

#include <sstream>
#include <string>
#include <vector>

#include "dbm/federation.h"
#include "dbm/raw.h"

namespace dbm {
namespace {

// A function-local static is built on first use, so it exists even when a static initializer
// elsewhere prints. The setter assigns through the returned reference.
std::string &rowPrefix() {
  static std::string prefix;
  return prefix;
}

bool bracketedFederations = false;

// ANSI terminal escapes, with \33 as octal for ESC: bold red, then a reset of all attributes. They
// are written whether or not the output is a terminal.
constexpr const char *kRed = "\33[1;31m";
constexpr const char *kPlain = "\33[0;0m";

/// Writes the text that `write` produces on a C stdio stream and flushes it.
template <typename Write> void toFile(std::FILE *out, Write write) {
  // The whole text is collected first, so it reaches the C stream in one fwrite call and not in
  // fragments.
  std::ostringstream os;
  write(os);
  const std::string text = os.str();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

// printMatrixDiff calls this twice with the roles swapped, so a differing entry is red in both
// matrices. Rows here carry no prefix, and tabs stand between entries only.
void printDiffSide(std::ostream &os, const rawbound_t *shown, const rawbound_t *other,
                   std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j > 0)
        os << '\t';
      const std::size_t k = std::size_t{i} * n + j;
      if (shown[k] != other[k]) {
        os << kRed;
        printRawBound(os, shown[k]);
        os << kPlain;
      } else {
        printRawBound(os, shown[k]);
      }
    }
    os << '\n';
  }
}

} // namespace

std::ostream &printBound(std::ostream &os, std::int32_t bound) {
  if (bound == BOUND_INFINITY)
    return os << "INF";
  if (bound == BOUND_MINUS_INFINITY)
    return os << "-INF";
  if (bound > BOUND_MINUS_INFINITY && bound < BOUND_INFINITY)
    return os << bound;
  return os << "illegal";
}

std::ostream &printRawBound(std::ostream &os, rawbound_t raw) {
  // The sign comes from the weak bit and the number from the rest: raw 11 prints <=5 and raw 10
  // prints <5.
  os << (isWeak(raw) ? "<=" : "<");
  return printBound(os, boundOf(raw));
}

std::ostream &printConstraint(std::ostream &os, const diffconstraint_t &c) {
  os << 'x' << c.i << "-x" << c.j;
  return printRawBound(os, c.value);
}

std::ostream &printMatrix(std::ostream &os, const rawbound_t *m, std::uint32_t n) {
  if (m == nullptr || n == 0)
    return os;
  for (std::uint32_t i = 0; i < n; ++i) {
    os << rowPrefix();
    for (std::uint32_t j = 0; j < n; ++j) {
      printRawBound(os, m[std::size_t{i} * n + j]);
      os << '\t';
    }
    os << "\\\n";
  }
  return os;
}

std::ostream &printZone(std::ostream &os, const zone_t &zone) {
  if (zone.isEmpty())
    return os;
  return printMatrix(os, zone.matrix(), zone.dimension());
}

std::ostream &printFederation(std::ostream &os, const fed_t &fed) {
  const std::uint32_t s = fed.size(), n = fed.dimension();
  const std::string &prefix = rowPrefix();
  if (bracketedFederations) {
    os << "Fed(" << n << ") {";
    if (s == 0)
      return os << '}';
    if (s >= 2)
      os << "[\n" << prefix;
    os << " matrix\\\n";
    // Dimension 1 has only the reference clock, so the single entry <=0 is printed without reading
    // the members.
    if (n == 1) {
      printRawBound(os, RAW_WEAK_ZERO);
      return os << " }";
    }
    for (const ZoneNode *p = fed.head(); p != nullptr; p = p->next) {
      if (p != fed.head())
        os << prefix << ",matrix\\\n";
      printZone(os, p->zone);
    }
    return os << prefix << (s >= 2 ? "]}" : "}");
  }
  if (s == 0)
    return os << "0 DBM " << n << 'x' << n << "{}";
  os << s << (s == 1 ? " DBM " : " DBMs ") << n << 'x' << n << " {\n";
  if (n == 1) {
    printRawBound(os, RAW_WEAK_ZERO);
    os << '\n';
  } else {
    for (const ZoneNode *p = fed.head(); p != nullptr; p = p->next) {
      if (p != fed.head())
        os << prefix << ",\n";
      printZone(os, p->zone);
    }
  }
  return os << prefix << '}';
}

std::ostream &printMatrixDiff(std::ostream &os, const rawbound_t *a, const rawbound_t *b,
                              std::uint32_t n) {
  os << "DBM diff " << n << 'x' << n << ":\n";
  if (n == 0)
    return os << '\n';
  printDiffSide(os, a, b, n);
  os << '\n';
  printDiffSide(os, b, a, n);
  return os;
}

std::ostream &printClosureCheck(std::ostream &os, const rawbound_t *m, std::uint32_t n) {
  std::vector<rawbound_t> closed(m, m + std::size_t{n} * n);
  if (n > 0) {
    closeMatrix(closed.data(), n);
    bool empty = false;
    // A consistent closed matrix has raw 1 (<=0) on its whole diagonal. A value of 0 (<0) or less
    // means a clock would have to be smaller than itself, so the zone is empty.
    for (std::uint32_t i = 0; i < n; ++i)
      empty = empty || closed[std::size_t{i} * n + i] <= 0;
    if (empty)
      os << kRed << "Warning: empty DBM!" << kPlain << ' ';
  }
  return printMatrixDiff(os, m, closed.data(), n);
}

std::ostream &printRawBoundArray(std::ostream &os, const rawbound_t *values, std::uint32_t n) {
  os << '[';
  for (std::uint32_t k = 0; k < n; ++k) {
    if (k > 0)
      os << ' ';
    printRawBound(os, values[k]);
  }
  return os << ']';
}

std::ostream &printBoundArray(std::ostream &os, const std::int32_t *values, std::uint32_t n) {
  os << '[';
  for (std::uint32_t k = 0; k < n; ++k) {
    if (k > 0)
      os << ' ';
    printBound(os, values[k]);
  }
  return os << ']';
}

std::ostream &printConstraintArray(std::ostream &os, const diffconstraint_t *c, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) {
    if (k > 0)
      os << ' ';
    os << '(' << c[k].i << ")-(" << c[k].j << ')';
    printRawBound(os, c[k].value);
  }
  return os;
}

void printBound(std::FILE *out, std::int32_t bound) {
  // The lambda's parameter is an ostream, so the call inside picks the stream overload and does
  // not recurse. The writers below work the same way.
  toFile(out, [&](std::ostream &os) { printBound(os, bound); });
}
void printRawBound(std::FILE *out, rawbound_t raw) {
  toFile(out, [&](std::ostream &os) { printRawBound(os, raw); });
}
void printMatrix(std::FILE *out, const rawbound_t *m, std::uint32_t n) {
  toFile(out, [&](std::ostream &os) { printMatrix(os, m, n); });
}
void printMatrixDiff(std::FILE *out, const rawbound_t *a, const rawbound_t *b, std::uint32_t n) {
  toFile(out, [&](std::ostream &os) { printMatrixDiff(os, a, b, n); });
}
void printClosureCheck(std::FILE *out, const rawbound_t *m, std::uint32_t n) {
  toFile(out, [&](std::ostream &os) { printClosureCheck(os, m, n); });
}
void printRawBoundArray(std::FILE *out, const rawbound_t *values, std::uint32_t n) {
  toFile(out, [&](std::ostream &os) { printRawBoundArray(os, values, n); });
}
void printBoundArray(std::FILE *out, const std::int32_t *values, std::uint32_t n) {
  toFile(out, [&](std::ostream &os) { printBoundArray(os, values, n); });
}
void printConstraintArray(std::FILE *out, const diffconstraint_t *c, std::uint32_t n) {
  toFile(out, [&](std::ostream &os) { printConstraintArray(os, c, n); });
}

// Null is mapped to an empty text because assigning a null pointer to a std::string is undefined.
// The text is copied, so the caller may free its own.
void setPrintPrefix(const char *prefix) { rowPrefix() = prefix == nullptr ? "" : prefix; }

void setFederationFormat(int on) { bracketedFederations = on != 0; }

} // namespace dbm
