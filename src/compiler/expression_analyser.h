#pragma once
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "base/object.h"
#include "vexa/expression.h"
#include "vexa/kind.h"
#include "vexa/statement.h"
#include "vexa/symbols.h"
#include "vexa/type.h"

class Compiler;
class Symbol;

/// A value range that the rules cannot give (a type without integer values, an expression kind
/// without a range rule). The message names the type or the expression.
class UndefinedRangeException : public std::logic_error {
public:
  explicit UndefinedRangeException(const std::string &message) : std::logic_error(message) {}
};

/// One storage an lvalue may denote: the symbol-table entry that describes it and the number of
/// its first variable; the entry's size says how many variables follow.
struct PossibleIndex {
  Symbol *entry = nullptr;
  std::uint32_t number = 0;
};

/// Orders possible indices by the place of their entries in the symbol tree (a parent before its
/// children, earlier siblings before later ones: the order in which the entries were declared),
/// then by number. Never by address, so every run lists them alike. `Bug` for entries of two
/// different trees.
struct PossibleIndexOrder {
  bool operator()(const PossibleIndex &a, const PossibleIndex &b) const;
};

using PossibleIndexSet = std::set<PossibleIndex, PossibleIndexOrder>;
/// Variable numbers.
using VariableSet = std::set<std::int32_t>;

/// Answers questions about type-checked model expressions for the compiler: the integer values
/// an expression may take, the storage an lvalue may denote, the variables evaluating it may
/// read (errs towards more: the runtime model keeps every variable some edge may read alive) and
/// the variables it certainly writes (errs towards fewer).
///
/// Identifiers are resolved in the scope set with `setScope`. Constants of ranges are evaluated
/// through the compiler (borrowed; it must outlive the analyser). Range arithmetic is exact: a
/// bound that would leave 32 bits makes the range all of int32, since the running code wraps.
/// Single-threaded; no state besides the scope.
class ExpressionAnalyser : public base::Object {
public:
  explicit ExpressionAnalyser(Compiler *compiler);
  ExpressionAnalyser(const ExpressionAnalyser &) = delete;
  ExpressionAnalyser &operator=(const ExpressionAnalyser &) = delete;
  ~ExpressionAnalyser() override = default;

  /// The scope in which identifiers are resolved (borrowed; null resolves nothing).
  void setScope(Symbol *scope) { scope_ = scope; }
  Symbol *getScope() const { return scope_; }

  // --- Value ranges. All may throw `UndefinedRangeException`. ----------------------------------

  /// The values of a declared type: int [-32767, 32767], bool and locations [0, 1], a range its
  /// evaluated bounds; prefixes, labels, references and arrays give their child's.
  VEXA::range_t getRange(const VEXA::type_t &type);
  /// The values `e` may take. A sum over no values is 0. Every integral expression has a range:
  /// a boolean of a kind without a rule of its own (a quantifier, a comparison of doubles or
  /// records) is [0, 1], an integer of such a kind may be any value.
  VEXA::range_t getRange(const VEXA::expression_t &e);
  /// The values of `x op y` for a binary operator (arithmetic, bitwise, logical, comparison).
  VEXA::range_t rangeOfBinary(const VEXA::expression_t &x, VEXA::kind_t op,
                              const VEXA::expression_t &y);
  /// The rule of `rangeOfBinary` on operand ranges: sound for the interpreter's 32-bit
  /// semantics (wrapping sums, x / -1 as negation, counts of shifts modulo 32). An empty operand
  /// gives the empty range. `UndefinedRangeException` for an operator without a rule.
  static VEXA::range_t rangeOfOperator(VEXA::kind_t op, const VEXA::range_t &l,
                                       const VEXA::range_t &r);
  /// The range that the declaration of the storage `e` names allows: a bound parameter's
  /// argument, a constant's values, else the declared type's range.
  VEXA::range_t getDeclaredRange(const VEXA::expression_t &e);

  // --- Storage. -------------------------------------------------------------------------------

  /// The entry that an identifier, array element or record field names (through conditionals,
  /// comma expressions and assignments, the storage they denote); null when there is none (also
  /// for a field of a call's result). `VEXA::TypeException` "$Invalid_type %1%" for a
  /// field of something without an entry.
  Symbol *getSymbolEntry(const VEXA::expression_t &e);
  /// Adds every storage the lvalue `e` may denote; an expression that denotes no storage adds
  /// nothing.
  void collectPossibleIndex(const VEXA::expression_t &e, PossibleIndexSet &indices);
  /// The one storage `e` denotes, or {null, 0} when it may denote none or several.
  PossibleIndex getUniqueIndex(const VEXA::expression_t &e);
  /// Adds every variable of every index.
  static void addAllVariables(const PossibleIndexSet &indices, VariableSet &variables);

  // --- Read and write sets. -------------------------------------------------------------------

  /// Adds every variable that evaluating `e` may read; a call adds what the called function and
  /// every function it calls may read (each body is walked once per call of this operation).
  /// `Bug` "Expression not supported (%1%)" for a kind without a rule (its text goes to stderr).
  void collectReads(const VEXA::expression_t &e, VariableSet &reads);
  /// Adds every variable that evaluating `e` certainly writes; calls add nothing.
  /// `Bug` "Expression not supported (%1%)" for a kind without a rule.
  void collectWrites(const VEXA::expression_t &e, VariableSet &writes);
  /// Adds every variable that evaluating `e` may write (errs towards more): every storage the
  /// target of an assignment or increment may denote, and for a call every storage passed to a
  /// reference parameter and what the called function and every function it calls may write.
  void collectMayWrites(const VEXA::expression_t &e, VariableSet &writes);

private:
  /// getRange of a node whose range does not follow from its first operand's.
  VEXA::range_t getNodeRange(const VEXA::expression_t &e);
  /// The range of `e` given the range of its first operand.
  VEXA::range_t rangeAfterOperand(const VEXA::expression_t &e, const VEXA::range_t &first);
  VEXA::range_t getSumRange(const VEXA::expression_t &e);
  VEXA::range_t getAssignmentRange(const VEXA::expression_t &e, const VEXA::range_t &value);
  VEXA::range_t getConstantRange(const VEXA::expression_t &e, Symbol &entry);
  std::int32_t evaluateBound(const VEXA::expression_t &bound);
  void addReference(const Symbol &reference, PossibleIndexSet &indices);
  void addCells(const VEXA::expression_t &e, VariableSet &reads);
  void readsOf(const VEXA::expression_t &e, VariableSet &reads);
  void collectBodyReads(const VEXA::expression_t &callee, VariableSet &reads);
  void mayWritesOf(const VEXA::expression_t &e, VariableSet &writes);
  void collectBodyMayWrites(const VEXA::expression_t &callee, VariableSet &writes);

  Compiler *compiler_;
  Symbol *scope_ = nullptr;
  /// Functions whose bodies the running read walk has entered: their reads are in the target set
  /// already (or will be once their walk ends), so a second call, or a recursive one, adds
  /// nothing new. Owned by the outermost `collectReads`; shared with the analysers of bodies.
  std::unordered_set<const Symbol *> *walked_ = nullptr;
  /// The same record for the walk of `collectMayWrites`.
  std::unordered_set<const Symbol *> *walkedForWrites_ = nullptr;
};

using ExpressionAnalyserRef = base::ObjectRef<ExpressionAnalyser>;

/// Hands every expression of a function body to an analyser: each adds what it may read, and,
/// when its value is used (anything but an assignment or increment), the variables it denotes.
class FunctionAnalyserRead : public VEXA::ExpressionVisitor {
public:
  FunctionAnalyserRead(ExpressionAnalyser *analyser, VariableSet &reads)
      : analyser_(analyser), reads_(reads) {}
  void visitExpression(VEXA::expression_t e) override;

private:
  ExpressionAnalyser *analyser_;
  VariableSet &reads_;
};
