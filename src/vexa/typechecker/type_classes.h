#pragma once
#include <cstdint>

#include "vexa/expression.h"
#include "vexa/type.h"

namespace VEXA {

// The questions every typing rule asks about a sub-expression that already carries its type.
// All of them are pure. The expression forms need a non-empty expression; an unset type answers
// false everywhere (it is UNKNOWN), so a rule never accepts an operand that was left untyped.

bool isCost(const expression_t &e);              ///< COST
bool isInteger(const expression_t &e);           ///< INT (BOOL and PROCESSVAR do not count)
bool isClock(const expression_t &e);             ///< CLOCK
bool isDiff(const expression_t &e);              ///< DIFF (a difference of clocks)
bool isVoid(const expression_t &e);              ///< VOID_TYPE
bool isIntegerOrDouble(const expression_t &e);   ///< INT or DOUBLE
bool isRealValued(const expression_t &e);        ///< DOUBLE, CLOCK or DIFF
bool isIntegral(const expression_t &e);          ///< INT, BOOL or PROCESSVAR
bool isNumber(const expression_t &e);            ///< real-valued or integral
bool isInvariant(const expression_t &e);         ///< INVARIANT or integral
bool isInvariantWithRate(const expression_t &e); ///< invariant or RATE_INVARIANT
bool isGuard(const expression_t &e);             ///< GUARD or invariant
bool isConstraint(const expression_t &e);        ///< CONSTRAINT or guard
bool isFormula(const expression_t &e);           ///< FORMULA or constraint
/// An integer literal; the literals true and false are BOOL and do not qualify.
bool isIntegerConstant(const expression_t &e);
/// An identifier that names a process.
bool isProcessIdentifier(const expression_t &e);
/// A LIST whose every element is a process identifier; the empty list qualifies.
bool isListOfProcesses(const expression_t &e);
/// The expression or some sub-expression is an MITL exists or forall.
bool containsMitlQuantifier(const expression_t &e);
/// Some sub-expression, or the expression itself, bounds a clock strictly from below with an
/// integral bound (k < x or x > k). Sub-expressions are searched before the node, depth first.
bool hasStrictLowerBound(const expression_t &e);
/// The same for a strict upper bound (x < k or k > x).
bool hasStrictUpperBound(const expression_t &e);

/// Whether values of the type can be stored and copied: numbers, clocks, booleans, scalars and
/// arrays and records of them. Channels, locations and void are not.
bool isValueType(const type_t &t);
/// Whether a function may return the type: int, double, bool, scalar (bounded or labelled) and
/// records of them; arrays and prefixed types may not.
bool isValidReturnType(const type_t &t);
/// What a channel can do, for parameter passing: 0 urgent, 1 broadcast, 2 plain. A parameter
/// accepts channels whose capability is at least its own.
std::int32_t channelCapability(const type_t &t);
/// Structural identity of scalar-set, array-size and range types: two scalar sets are the same
/// only through the same chain of typedef names, or both unnamed with equal bounds. REF,
/// CONSTANT and META wrappers on either side are looked through.
bool isSameScalarType(const type_t &a, const type_t &b);

} // namespace VEXA
