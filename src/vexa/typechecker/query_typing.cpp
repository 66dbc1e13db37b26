// The typing rules of query expressions: path quantifiers and controller forms, the statistical
// queries, simulation runs, sup and inf, the refinement and timed I/O forms, scenarios and MITL.
// A query that passes is a FORMULA (a timed I/O composition a TIOGRAPH).

#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

namespace {

type_t fresh(kind_t kind) { return type_t::createPrimitive(kind); }

bool isTimedIOGraph(const expression_t &e) { return e.getType().is(TIOGRAPH); }

/// A LIST whose every element is a channel; the empty list (no restriction) qualifies.
bool isListOfChannels(const expression_t &e) {
  if (e.getKind() != LIST) {
    return false;
  }
  for (std::uint32_t i = 0; i < e.getSize(); ++i) {
    if (e[i].empty() || !e[i].getType().is(CHANNEL)) {
      return false;
    }
  }
  return true;
}

/// The operand count each statistical query is built with; 0 for kinds without a fixed count.
std::uint32_t statisticalArity(kind_t kind) {
  // SMC_CONTROL has no case here and answers 0, so checkStatistical tests its count of 3
  // separately.
  switch (kind) {
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND:
    return 4;
  case PROBA_COMPARE:
    return 8;
  case PROBA_EXPECTED:
    return 5;
  default:
    return 0;
  }
}

} // namespace

bool TypeChecker::isQueryKind(kind_t kind) {
  // BOX and DIAMOND lie inside the range of query kinds but no builder makes a node of them.
  if (kind == BOX || kind == DIAMOND) {
    return false;
  }
  // These tests rest on the order of the kind enumeration: a query kind placed outside the three
  // ranges is not recognised, and any other kind placed inside one is taken for a query.
  return (kind >= SIMULATION_LE && kind <= TIO_QUOTIENT) ||
         (kind >= EF && kind <= SCENARIO_BOUNDS) || (kind >= MITL_FORMULA && kind <= MITL_ATOM);
}

// Reports the fault itself, as computableOk and predicateOk do, so a caller that gets false
// returns failed() without a message of its own.
bool TypeChecker::boundVariableOk(const expression_t &e) {
  if (isIntegerConstant(e) || isClock(e)) {
    return true;
  }
  handleError(e, "$Clock_expected");
  return false;
}

bool TypeChecker::computableOk(const expression_t &e) {
  if (isCompileTimeComputable(e)) {
    return true;
  }
  handleError(e, "$Must_be_computable_at_compile_time");
  return false;
}

bool TypeChecker::predicateOk(const expression_t &e) {
  if (isIntegral(e) || isConstraint(e)) {
    return true;
  }
  handleError(e, "$Boolean_expected");
  return false;
}

// Two kinds of refusal leave these rules: failed() follows a fault already reported here, while an
// empty result means the operands do not fit the form and nothing has been reported yet. Keep the
// two apart when adding a rule, or a fault is reported twice or not at all.
TypeChecker::RuleResult TypeChecker::checkQuery(const expression_t &e) {
  switch (e.getKind()) {
  case EF:
  case EG:
  case AF:
  case AG:
  case AG_MULT:
  case EF_MULT:
  case PMAX:
  case CONTROL:
  case EF_CONTROL:
  case CONTROL_TOPT:
  case CONTROL_TOPT_DEF1:
  case CONTROL_TOPT_DEF2:
    // isFormula lets a path formula through as an operand, so EF inside AG is typed here;
    // checkProperty refuses the nesting afterwards, once the whole query has its type.
    if (e.getSize() >= 1 && isFormula(e[0])) {
      return {fresh(FORMULA)};
    }
    return {};
  case LEADSTO:
  case A_UNTIL:
  case A_WEAK_UNTIL:
  case AG_AND_AF:
  case SCENARIO_BOUNDS:
    if (e.getSize() >= 2 && isFormula(e[0]) && isFormula(e[1])) {
      return {fresh(FORMULA)};
    }
    return {};
  case BRACKET_CONTROL: {
    if (e.getSize() < 2) {
      return {};
    }
    const expression_t list = e[0];
    // Each listed condition must be a formula, and one absent element refuses the whole form. An
    // empty list passes, leaving only the second operand to decide.
    for (std::uint32_t i = 0; i < list.getSize(); ++i) {
      if (list[i].empty() || !list[i].getType().isFormula()) {
        return {};
      }
    }
    if (isFormula(e[1])) {
      return {fresh(FORMULA)};
    }
    return {};
  }
  case SCENARIO:
  case MITL_FORMULA:
  case MITL_RELEASE:
  case MITL_UNTIL:
  case MITL_CONJ:
  case MITL_DISJ:
  case MITL_NEXT:
    // These forms get their type without a look at the operands; in a MITL formula the state
    // predicates are tested at each MITL_ATOM instead.
    return {fresh(FORMULA)};
  case MITL_ATOM:
    // An atom is a state predicate: a run answers it in every state it passes through.
    if (!predicateOk(e[0])) {
      return failed();
    }
    return {fresh(FORMULA)};
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND:
  case PROBA_COMPARE:
  case PROBA_EXPECTED:
  case SMC_CONTROL:
    return checkStatistical(e);
  case SIMULATE:
  case SIMULATE_PRED:
    return checkSimulate(e);
  case SUP_VAR:
  case INF_VAR:
    return checkSupInf(e);
  default:
    return checkTimedIO(e);
  }
}

TypeChecker::RuleResult TypeChecker::checkStatistical(const expression_t &e) {
  kind_t kind = e.getKind();
  std::uint32_t arity = statisticalArity(kind);
  // The count must be settled before any operand is indexed: the PROBA_COMPARE case reads up to
  // e[7], which exists only with all 8 operands.
  if ((arity != 0 && e.getSize() != arity) || (kind == SMC_CONTROL && e.getSize() != 3)) {
    return {};
  }
  // Failures marked "remembered" do not stop the tests, so that a query with several faults
  // shows them all; the last test of each form ends the rule at once.
  bool ok = true;
  switch (kind) {
  case PROBA_QUALITATIVE_BOX:
  case PROBA_QUALITATIVE_DIAMOND:
    // The call stands to the left of && so that it runs even when ok is already false; written the
    // other way round, the first fault would hide the later ones.
    ok = boundVariableOk(e[0]) && ok;
    ok = computableOk(e[1]) && ok;
    if (!predicateOk(e[2])) {
      return failed();
    }
    break;
  case PROBA_QUANTITATIVE_BOX:
  case PROBA_QUANTITATIVE_DIAMOND:
    ok = boundVariableOk(e[0]) && ok;
    // Operand 1 is judged as a predicate for the diamond alone; the box form goes straight on to
    // operand 2.
    if (kind == PROBA_QUANTITATIVE_DIAMOND) {
      ok = predicateOk(e[1]) && ok;
    }
    ok = computableOk(e[2]) && ok;
    if (!predicateOk(e[3])) {
      return failed();
    }
    break;
  case PROBA_COMPARE:
    // The operands form two groups four apart: bounds at 0 and 4, computable values at 1 and 5,
    // predicates at 3 and 7. The order of the calls is also the order in which the faults are
    // reported, with both bounds first.
    ok = boundVariableOk(e[0]) && ok;
    ok = boundVariableOk(e[4]) && ok;
    ok = computableOk(e[1]) && ok;
    ok = predicateOk(e[3]) && ok;
    ok = computableOk(e[5]) && ok;
    if (!predicateOk(e[7])) {
      return failed();
    }
    break;
  case PROBA_EXPECTED:
    ok = boundVariableOk(e[0]) && ok;
    ok = computableOk(e[1]) && ok;
    ok = computableOk(e[2]) && ok;
    if (!isNumber(e[3])) {
      handleError(e[3], "$Number_expected");
      return failed();
    }
    break;
  default: // SMC_CONTROL
    ok = boundVariableOk(e[0]) && ok;
    // computableOk comes before the test of ok, so a bad bound in e[0] does not keep a fault in
    // e[1] from being reported.
    if (!computableOk(e[1]) || !ok) {
      return failed();
    }
    if (isFormula(e[2])) {
      return {fresh(FORMULA)};
    }
    return {};
  }
  if (!ok) {
    return failed();
  }
  return {fresh(FORMULA)};
}

// The operands are an integer constant, the bound variable, the computable bound and then the
// recorded expressions from index 3. SIMULATE_PRED adds a predicate and another integer constant
// at the end. Unlike checkStatistical, this rule stops at the first faulty operand, except that a
// predicate can be reported for both its type and its side effects.
TypeChecker::RuleResult TypeChecker::checkSimulate(const expression_t &e) {
  std::uint32_t n = e.getSize();
  bool withPredicate = e.getKind() == SIMULATE_PRED;
  // The minimum of 5 keeps the unsigned n - 2 at 3 or more, so the predicate can never overlap the
  // three leading operands. With exactly 5 operands there are no recorded expressions and the loop
  // below does not run.
  if (n < (withPredicate ? 5u : 3u)) {
    return {}; // not a simulation the builder makes
  }
  if (!isIntegerConstant(e[0])) {
    handleError(e[0], "$Integer_expected");
    return failed();
  }
  if (!boundVariableOk(e[1]) || !computableOk(e[2])) {
    return failed();
  }
  if (!isIntegral(e[2])) {
    handleError(e[2], "$Integer_expected");
    return failed();
  }
  std::uint32_t recordedEnd = n;
  if (withPredicate) {
    if (!isIntegerConstant(e[n - 1])) {
      handleError(e[n - 1], "$Integer_expected");
      return failed();
    }
    const expression_t predicate = e[n - 2];
    // The outcome is kept rather than acted on at once, so that a predicate of the wrong type that
    // also writes a variable gets both messages.
    bool predicatePassed = predicateOk(predicate);
    if (predicate.writesAnyVariable()) {
      handleError(predicate, "$Property_must_be_side-effect_free");
      return failed();
    }
    if (!predicatePassed) {
      return failed();
    }
    // With 7 operands the predicate is e[5] and the closing constant e[6], so recordedEnd is 5 and
    // the loop judges e[3] and e[4].
    recordedEnd = n - 2;
  }
  for (std::uint32_t i = 3; i < recordedEnd; ++i) {
    const expression_t recorded = e[i];
    bool accepted = isIntegral(recorded) || isClock(recorded) || isRealValued(recorded) ||
                    recorded.getType().is(DYNAMIC_INVARIANT_SUM) || isConstraint(recorded);
    if (!accepted) {
      handleError(recorded, "$Integer_or_clock_expected");
      return failed();
    }
    if (recorded.writesAnyVariable()) {
      handleError(recorded, "$Property_must_be_side-effect_free");
      return failed();
    }
  }
  return {fresh(FORMULA)};
}

TypeChecker::RuleResult TypeChecker::checkSupInf(const expression_t &e) {
  if (e.getSize() != 2) {
    return {};
  }
  if (!predicateOk(e[0])) {
    return failed();
  }
  // The second operand must be a LIST node even for a single expression. Its elements may be
  // integral or clocks, and the first one that is neither ends the rule.
  const expression_t list = e[1];
  if (list.getKind() != LIST) {
    return {};
  }
  for (std::uint32_t i = 0; i < list.getSize(); ++i) {
    const expression_t element = list[i];
    if (element.empty()) {
      return {};
    }
    if (isIntegral(element)) {
      if (element.writesAnyVariable()) {
        handleError(element, "$Expression_must_be_side-effect_free");
        return failed();
      }
    } else if (!isClock(element)) {
      handleError(element, "$Type_error");
      return failed();
    }
  }
  return {fresh(FORMULA)};
}

// Forms that yield a system are typed TIOGRAPH, which lets them stand as operands of other forms
// through isTimedIOGraph; the remaining forms are typed FORMULA. As in checkStatistical, ok
// remembers an early fault while the later operands are still tested.
TypeChecker::RuleResult TypeChecker::checkTimedIO(const expression_t &e) {
  const char *processExpected = "$Process_expression_expected";
  const char *compositionExpected = "$Composition_of_processes_expected";
  std::uint32_t n = e.getSize();
  kind_t kind = e.getKind();
  // Refinement and composition take any identifier; the other forms only a process name.
  auto anyIdentifier = [](const expression_t &x) {
    return isTimedIOGraph(x) || x.getKind() == IDENTIFIER;
  };
  auto processName = [](const expression_t &x) {
    return isTimedIOGraph(x) || isProcessIdentifier(x);
  };
  bool ok = true;
  switch (kind) {
  case SIMULATION_LE:
  case SIMULATION_GE: {
    if (n != 2) {
      return {};
    }
    // The two directions mirror each other: the restricted composition is on the left of
    // SIMULATION_LE and on the right of SIMULATION_GE. Swapping them here lets one set of tests
    // serve both.
    const expression_t composition = kind == SIMULATION_LE ? e[0] : e[1];
    const expression_t processes = kind == SIMULATION_LE ? e[1] : e[0];
    if (composition.getKind() != RESTRICT) {
      handleError(composition, compositionExpected);
      ok = false;
    }
    if (!isListOfProcesses(processes)) {
      handleError(processes, compositionExpected);
      return failed();
    }
    break;
  }
  case REFINEMENT_LE:
  case REFINEMENT_GE:
  case TIO_QUOTIENT: {
    if (n != 2) {
      return {};
    }
    // The unary plus turns each captureless lambda into a plain function pointer, which gives both
    // arms of the choice the same type.
    auto accepts = kind == TIO_QUOTIENT ? +processName : +anyIdentifier;
    if (!accepts(e[0])) {
      handleError(e[0], processExpected);
      ok = false;
    }
    if (!accepts(e[1])) {
      handleError(e[1], processExpected);
      return failed();
    }
    if (!ok) {
      return failed();
    }
    return {fresh(kind == TIO_QUOTIENT ? TIOGRAPH : FORMULA)};
  }
  case TIO_COMPOSITION:
  case TIO_CONJUNCTION:
  case TIO_STRUCT_COMPOSITION:
    // Every operand is tested, so each faulty one gets its own message.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!anyIdentifier(e[i])) {
        handleError(e[i], processExpected);
        ok = false;
      }
    }
    if (!ok) {
      return failed();
    }
    return {fresh(TIOGRAPH)};
  case CONSISTENCY:
    if (n < 1) {
      return {};
    }
    if (!processName(e[0])) {
      handleError(e[0], processExpected);
      ok = false;
    }
    // Without a property the system is only checked to be consistent: nothing to type.
    if (n >= 2 && !e[1].empty() && !isFormula(e[1])) {
      handleError(e[1], "$Property_must_be_a_valid_formula");
      return failed();
    }
    if (!ok) {
      return failed();
    }
    // The type is TIOGRAPH although this is a whole query, which is why checkProperty exempts a
    // CONSISTENCY of this type from its formula test.
    return {fresh(TIOGRAPH)};
  case RESTRICT:
    if (n != 2) {
      return {};
    }
    if (!isListOfProcesses(e[0])) {
      handleError(e[0], compositionExpected);
      ok = false;
    }
    if (!isListOfChannels(e[1])) {
      handleError(e[1], "$List_of_channels_expected");
      return failed();
    }
    // Leaves the switch for the shared test of ok below, where a fault remembered from e[0] still
    // refuses the form.
    break;
  case IMPLEMENTATION:
  case SPECIFICATION:
    if (n < 1) {
      return {};
    }
    if (!processName(e[0])) {
      handleError(e[0], processExpected);
      return failed();
    }
    break;
  default:
    return {};
  }
  if (!ok) {
    return failed();
  }
  return {fresh(FORMULA)};
}

} // namespace VEXA
