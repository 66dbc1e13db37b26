// The automata and their instantiation: location invariants (split into the invariant proper and
// the cost rate) and exponential rates, the parts of every edge with the rules on urgent and
// broadcast channels and on mixing the two kinds of synchronisation, the arguments of template
// instantiations and the free parameters of processes. The model's feature flags are raised
// here and never lowered.

#include "vexa/typechecker/invariant_split.h"
#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

constexpr const char *kMixedSynchronisations = "$CSP_and_IO_synchronisations_cannot_be_mixed";

/// Whether the expression is one of the assignment operators, plain or compound.
bool isAssignmentKind(kind_t kind) { return kind >= ASSIGN && kind <= ASSRSHIFT; }

/// A plain int: the builders give it the range [-32767, 32767] of two constants, which is no
/// bound a process could be replicated over.
bool isDefaultIntRange(const type_t &type) {
  if (!type.is(INT) || !type.is(RANGE)) {
    return false;
  }
  auto [lower, upper] = type.getRange();
  return !lower.empty() && !upper.empty() && lower.getKind() == CONSTANT &&
         upper.getKind() == CONSTANT && lower.getValue() == -32767 && upper.getValue() == 32767;
}

/// The type to report at: a prefix the builders made without a source range gives way to the
/// type it wraps.
type_t reportedType(const type_t &type) {
  if (type.getPosition().end == position_t::noEnd && type.size() > 0) {
    return type[0];
  }
  return type;
}

} // namespace

void TypeChecker::visitLocation(location_t &location) {
  expression_t invariant = location.invariant;
  if (!invariant.empty() && checkExpression(invariant)) {
    if (!isInvariantWithRate(invariant)) {
      handleError(invariant, typeNamingMessage(invariant.getType(), kCannotBeInvariant));
    } else if (invariant.writesAnyVariable()) {
      handleError(invariant, "$Invariant_must_be_side-effect_free");
    } else {
      InvariantSplit parts;
      splitInvariant(parts, invariant, false);
      location.invariant = parts.invariant;
      location.costRate = parts.costRate;
      if (parts.costRateCount > 1) {
        handleError(location.invariant, "$Only_one_cost_rate_is_allowed");
      }
      if (parts.hasClockRate) {
        system->recordStopWatch();
      }
      if (parts.hasStrictInvariant) {
        system->recordStrictInvariant();
      }
    }
  }

  expression_t rate = location.exponentialRate;
  if (!rate.empty() && checkExpression(rate)) {
    if (!isIntegral(rate) && rate.getKind() != FRACTION && !rate.getType().is(DOUBLE)) {
      handleError(rate, "$Number_expected");
    }
  }
}

void TypeChecker::recordSynchronisation(const expression_t &sync) {
  const std::int32_t kind = sync.getSync() == SYNC_CSP ? 2 : 1;
  if (syncMode == 0) {
    syncMode = kind;
  } else if (syncMode != kind) {
    // Once mixed, every later synchronisation is reported again.
    syncMode = -1;
    handleError(sync, kMixedSynchronisations);
  }
}

void TypeChecker::visitEdge(edge_t &edge) {
  for (std::uint32_t i = 0; i < edge.select.getSize(); ++i) {
    checkType(edge.select[i].getType(), false, false);
  }

  const expression_t guard = edge.guard;
  bool guardAccepted = false;
  bool strict = false;
  if (!guard.empty() && checkExpression(guard)) {
    guardAccepted = true;
    if (isGuard(guard)) {
      if (guard.writesAnyVariable()) {
        handleError(guard, "$Guard_must_be_side-effect_free");
      }
    } else {
      handleError(guard, typeNamingMessage(guard.getType(), kCannotBeGuard));
    }
    if (hasStrictLowerBound(guard)) {
      strict = true;
      if (edge.control) {
        system->recordStrictLowerBoundOnControllableEdges();
      }
    }
    if (hasStrictUpperBound(guard)) {
      strict = true;
    }
  }

  const expression_t sync = edge.sync;
  if (!sync.empty() && sync.getSize() > 0 && !sync[0].empty() && checkExpression(sync)) {
    const expression_t channel = sync[0];
    const type_t type = channel.getType();
    if (!type.is(CHANNEL)) {
      handleError(channel, "$Channel_expected");
    } else if (sync.writesAnyVariable()) {
      handleError(sync, "$Synchronisation_must_be_side-effect_free");
    } else {
      // A guard that failed its own check has already been reported; it does not count as a
      // clock guard here.
      const bool clockGuard = guardAccepted && !isIntegral(guard);
      const bool urgent = type.is(URGENT);
      const bool receiving = type.is(BROADCAST) && sync.getSync() == SYNC_QUE;
      // An edge into a branch point has no target invariant to consult.
      const bool targetInvariant = edge.dst != nullptr && !edge.dst->invariant.isTrue();
      auto targetRule = [&] {
        if (guard.isTrue() && targetInvariant) {
          handleWarning(sync, "$It_may_be_needed_to_add_a_guard_involving_the_target_invariant");
        }
      };
      if (urgent) {
        if (clockGuard) {
          system->recordClockGuardOnUrgentEdge();
          handleWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
        }
        if (receiving) {
          // An urgent broadcast goes without a receiver whose clock guard does not hold yet,
          // as any broadcast does: its successors must split by the receivers' guards too.
          if (clockGuard) {
            system->recordClockGuardOnBroadcastReceiver();
          }
          targetRule();
        }
        if (strict) {
          handleWarning(guard, "$Strict_bounds_on_urgent_edges_may_not_make_sense");
        }
      } else if (receiving) {
        if (clockGuard) {
          system->recordClockGuardOnBroadcastReceiver();
        }
        targetRule();
      }
    }
    recordSynchronisation(sync);

    if (refinementWarnings) {
      switch (sync.getSync()) {
      case SYNC_CSP:
        handleWarning(sync, "$CSP_synchronisations_are_incompatible_with_refinement_checking");
        break;
      case SYNC_QUE:
        if (!edge.control) {
          handleWarning(sync, "$Inputs_should_be_controllable_for_refinement_checking");
        }
        break;
      case SYNC_BANG:
        if (edge.control) {
          handleWarning(sync, "$Outputs_should_be_uncontrollable_for_refinement_checking");
        }
        break;
      }
    }
  }

  checkAssignmentExpression(edge.assign);

  const expression_t prob = edge.prob;
  if (!prob.empty() && checkExpression(prob)) {
    if (prob.getType().isProbability()) {
      if (prob.writesAnyVariable()) {
        handleError(prob, "$Probability_must_be_side-effect_free");
      }
    } else {
      handleError(prob, typeNamingMessage(prob.getType(), kCannotBeProbability));
    }
  }
}

bool TypeChecker::isCompileTimeLValue(const expression_t &expr) const {
  if (expr.empty()) {
    return false;
  }
  const kind_t kind = expr.getKind();
  if (kind == IDENTIFIER) {
    return true;
  }
  if (expr.getSize() == 0) {
    return false;
  }
  if (kind == ARRAY) {
    return expr.getSize() > 1 && isCompileTimeLValue(expr[0]) && !expr[1].empty() &&
           isCompileTimeComputable(expr[1]);
  }
  if (kind == DOT || kind == PRE_INCREMENT || kind == PRE_DECREMENT || isAssignmentKind(kind)) {
    return isCompileTimeLValue(expr[0]);
  }
  if (kind == COMMA) {
    return expr.getSize() > 1 && isCompileTimeLValue(expr[1]);
  }
  return false;
}

void TypeChecker::visitInstance(instance_t &instance) {
  const type_t type = instance.uid.getType();
  for (std::uint32_t i = 0; i < type.size(); ++i) {
    checkType(type[i], false, false);
  }

  const std::uint32_t size = instance.parameters.getSize();
  const std::uint32_t first = instance.unbound;
  for (std::uint32_t i = first; i < first + instance.arguments && i < size; ++i) {
    const symbol_t parameter = instance.parameters[i];
    auto bound = instance.mapping.find(parameter);
    if (bound == instance.mapping.end() || bound->second.empty()) {
      continue;
    }
    const expression_t argument = bound->second;
    if (!checkExpression(argument)) {
      continue;
    }
    if (argument.writesAnyVariable()) {
      handleError(argument, "$Argument_must_be_side-effect_free");
      continue;
    }
    const type_t parameterType = parameter.getType();
    const bool byReference =
        parameterType.is(REF) && !(!parameterType.unknown() && parameterType.isConstant());
    // A reference must name a place fixed before the model runs; a value must be known then.
    const bool known =
        byReference ? isCompileTimeLValue(argument) : isCompileTimeComputable(argument);
    if (known) {
      checkParameterCompatible(parameterType, argument);
    } else {
      handleError(argument, "$Incompatible_argument");
    }
  }
}

void TypeChecker::visitProcess(instance_t &process) {
  const std::uint32_t size = process.parameters.getSize();
  for (std::uint32_t i = 0; i < process.unbound && i < size; ++i) {
    const symbol_t parameter = process.parameters[i];
    const type_t type = parameter.getType();
    const bool bounded = type.is(SCALAR) || (type.is(RANGE) && !isDefaultIntRange(type));
    if (!bounded || type.is(REF)) {
      handleError(reportedType(type),
                  "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
    }
    if (process.restricted.count(parameter) > 0) {
      handleError(reportedType(type),
                  "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_"
                  "array_declaration_or_select_expression");
    }
  }
}

} // namespace VEXA
