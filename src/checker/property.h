#pragma once
// One parsed property and the codes that every checker dispatches on.

#include <cstdint>
#include <functional>
#include <optional>

#include "vexa/expression.h"

/// The kind of check a property asks for. Codes 7 to 15 are the statistical checks; the builder
/// produces no code outside this list.
enum PropertyType : std::int32_t {
  PROP_AG = 0,              ///< A[] p
  PROP_EF = 1,              ///< E<> p
  PROP_EG = 2,              ///< E[] p
  PROP_AF = 3,              ///< A<> p
  PROP_LEADSTO = 4,         ///< p --> q
  PROP_AG_MULT = 5,         ///< A[]* p
  PROP_EF_MULT = 6,         ///< E<>* p
  PROP_PR_BOX_TEST = 7,     ///< probability of [] p against a threshold
  PROP_PR_DIAMOND_TEST = 8, ///< probability of <> p against a threshold
  PROP_PR_BOX = 9,          ///< probability of [] p estimated
  PROP_PR_DIAMOND = 10,     ///< probability of <> p estimated
  PROP_PR_COMPARE = 11,     ///< two probabilities compared
  PROP_EXPECTED = 12,       ///< expected maximum or minimum of an expression
  PROP_SIMULATE = 13,       ///< simulation runs recording expressions
  PROP_SIMULATE_PRED = 14,  ///< simulation runs kept by a trailing predicate
  PROP_MITL = 15,           ///< probability of an MITL formula
  PROP_SUP = 43,            ///< sup{cond}: list
  PROP_INF = 44,            ///< inf{cond}: list
  PROP_SCENARIO = 46,       ///< scenario (chart) property
};

/// One property as the builder accepted it.
struct property_t {
  /// Line of the model text at which the property starts.
  std::int32_t line = 0;
  /// Position among the properties of the same parse, from 0.
  std::int32_t number = 0;
  /// 0 until the builder has typed the property.
  PropertyType type = PROP_AG;
  /// The type-checked property expression.
  VEXA::expression_t expression;
};

/// True when `e` or any of its sub-expressions, at any depth, is the deadlock predicate.
bool containsDeadlock(const VEXA::expression_t &e);

/// The value of a bound of a ranged type (an expression over constants); none when it has none.
using ConstantValue = std::function<std::optional<std::int32_t>(const VEXA::expression_t &)>;

/// False only when evaluating `e` on a state can never fail: it is built from comparisons,
/// logic, quantifiers, arithmetic that wraps, variables and locations, and every subscript
/// certainly lies in its array, because the index is a literal inside the array's range or the
/// range of its type lies inside it. Division, shifts, calls, assignments, mathematical
/// functions and anything else count as able to fail. `constant` evaluates the bounds of
/// ranges.
bool mayFailWhenEvaluated(const VEXA::expression_t &e, const ConstantValue &constant);

/// True for a scenario property composed for an existential chart: it asks whether some run takes
/// the observer to the end of the chart (E<> over its "lmax" member). Every other scenario
/// property asks whether the end always follows the start.
bool isExistentialScenario(PropertyType type, const VEXA::expression_t &e);

/// True when `e` is a statistical query: the kinds of codes 7 to 14, an MITL formula, or a
/// maximum-probability query (which the builder then refuses).
bool isStatisticalQuery(const VEXA::expression_t &e);
