// System-level declarations (channel priorities, IO declarations, progress measures, Gantt
// charts) and the messages, conditions and updates of scenario charts. The IO declarations close
// the synchronisation-kind rule that the edges began and hand its outcome to the model.

#include "vexa/typechecker/type_checker.h"
#include "vexa/typechecker/type_classes.h"

namespace VEXA {

void TypeChecker::checkChannelReference(const expression_t &expr) {
  type_t type = expr.getType();
  // Array levels are stripped before the test, so a reference may name a whole array or part of
  // one: with a two-dimensional channel array c, the references c, c[1] and c[1][0] all pass.
  while (type.is(ARRAY)) {
    type = type.getSub(0);
  }
  if (!type.is(CHANNEL)) {
    handleError(expr, "$Channel_expected");
  }
  // Every index must be fixed before the model runs, so that the reference names one channel.
  const bool writes = expr.writesAnyVariable();
  // Walks from the last index inwards: for c[i][j] it judges j, then steps to c[i] and judges i,
  // and stops at the identifier c.
  for (expression_t e = expr; !e.empty() && e.getKind() == ARRAY && e.getSize() > 1; e = e[0]) {
    const expression_t index = e[1];
    if (index.empty()) {
      continue;
    }
    if (!isCompileTimeComputable(index)) {
      handleError(index, "$Must_be_computable_at_compile_time");
    } else if (writes) {
      handleError(index, "$Index_must_be_side-effect_free");
    }
  }
}

void TypeChecker::visitSystemAfter(TimedAutomataSystem *model) {
  // A channel that fails its typing is not judged further, so checkChannelReference can rely on a
  // typed expression. An empty entry is skipped.
  auto check = [this](const expression_t &channel) {
    if (!channel.empty() && checkExpression(channel)) {
      checkChannelReference(channel);
    }
  };
  for (const chan_priority_t &priority : model->getChanPriorities()) {
    check(priority.head);
    for (const chan_priority_t::entry &entry : priority.tail) {
      check(entry.second);
    }
  }
}

// Must run after the edges, because it starts from the syncMode they left behind. Several
// declarations may follow one another, each building on the mode the one before it settled.
void TypeChecker::visitIODecl(iodecl_t &decl) {
  for (const expression_t &param : decl.param) {
    if (param.empty() || !checkExpression(param)) {
      continue;
    }
    // The tests form a chain, so a parameter gets one message at most, for the first rule it
    // breaks.
    if (!isInteger(param)) {
      handleError(param, "$Integer_expected");
    } else if (!isCompileTimeComputable(param)) {
      handleError(param, "$Must_be_computable_at_compile_time");
    } else if (param.writesAnyVariable()) {
      handleError(param, "$Index_must_be_side-effect_free");
    }
  }

  // The edges have all been visited: an IO declaration says the model uses input/output
  // synchronisation, and listing CSP channels says it uses the other kind as well.
  const bool io = !decl.inputs.empty() || !decl.outputs.empty();
  const bool csp = !decl.csp.empty();
  bool mixed = false;
  // The modes are 0 for undecided, 1 for input/output, 2 for CSP and -1 for mixed. If the edges
  // left 1 and this declaration lists a CSP channel, mixed becomes true and the mode turns to -1.
  switch (syncMode) {
  case 0:
    if (io && csp) {
      mixed = true;
    } else if (io) {
      syncMode = 1;
    } else if (csp) {
      syncMode = 2;
    }
    break;
  case 1:
    mixed = csp;
    break;
  case 2:
    mixed = io;
    break;
  default:
    // A model already at -1 stays there, and each further declaration reports the mixture again.
    mixed = true;
    break;
  }
  if (mixed) {
    syncMode = -1;
    // No single expression is at fault: the whole model is.
    handleError(expression_t(), "$CSP_and_IO_synchronisations_cannot_be_mixed");
  }
  // Handed over on every call, so the model holds the outcome of the latest declaration.
  system->setSyncMode(syncMode);

  for (const std::list<expression_t> *channels : {&decl.inputs, &decl.outputs}) {
    for (const expression_t &channel : *channels) {
      if (!channel.empty() && checkExpression(channel)) {
        checkChannelReference(channel);
      }
    }
  }
}

void TypeChecker::visitProgressMeasure(progress_t &progress) {
  checkExpression(progress.guard);
  checkExpression(progress.measure);
  // The guard is optional and is judged only when present, whereas an absent measure is a fault in
  // itself. That fault is reported without a place in the text, since handleError has no
  // expression to take one from.
  if (!progress.guard.empty() && !isIntegral(progress.guard)) {
    handleError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
  }
  if (progress.measure.empty() || !isIntegral(progress.measure)) {
    handleError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
  }
}

void TypeChecker::visitGanttChart(gantt_t &chart) {
  for (std::uint32_t i = 0; i < chart.parameters.getSize(); ++i) {
    checkType(chart.parameters[i].getType(), false, false);
  }
  for (ganttmap_t &entry : chart.mapping) {
    for (std::uint32_t i = 0; i < entry.parameters.getSize(); ++i) {
      checkType(entry.parameters[i].getType(), false, false);
    }
    checkExpression(entry.predicate);
    // The test for an empty predicate comes first, so the type tests run only on a predicate that
    // is present. The predicate may be a clock constraint, but the mapping below must be integral.
    if (entry.predicate.empty() ||
        !(isIntegral(entry.predicate) || isConstraint(entry.predicate))) {
      handleError(entry.predicate, "$Boolean_expected");
    }
    checkExpression(entry.mapping);
    if (entry.mapping.empty() || !isIntegral(entry.mapping)) {
      handleError(entry.mapping, "$Integer_expected");
    }
  }
}

void TypeChecker::visitMessage(message_t &message) {
  const expression_t label = message.label;
  // label[0] is read below, so a label without operands must be turned away first; such a label is
  // passed over without a message.
  if (label.empty() || label.getSize() == 0 || label[0].empty() || !checkExpression(label)) {
    return;
  }
  if (!label[0].getType().is(CHANNEL)) {
    handleError(label[0], "$Channel_expected");
  } else if (label.writesAnyVariable()) {
    handleError(label, "$Message_must_be_side-effect_free");
  }
}

void TypeChecker::visitCondition(condition_t &condition) {
  const expression_t label = condition.label;
  if (label.empty() || !checkExpression(label)) {
    return;
  }
  // The two faults exclude each other: side effects are reported only for a label that can be a
  // guard, and any other label gets a message naming its type.
  if (isGuard(label)) {
    if (label.writesAnyVariable()) {
      handleError(label, "$Condition_must_be_side-effect_free");
    }
  } else {
    handleError(label, typeNamingMessage(label.getType(), kCannotBeCondition));
  }
}

void TypeChecker::visitUpdate(update_t &update) {
  if (!update.label.empty()) {
    checkAssignmentExpression(update.label);
  }
}

void TypeChecker::checkClockReference(expression_t expr) {
  if (expr.empty() || !checkExpression(expr)) {
    return;
  }
  // Being a clock does not rule out side effects: an element such as x[i++] is a clock, yet
  // evaluating it changes i.
  if (isClock(expr)) {
    if (expr.writesAnyVariable()) {
      handleError(expr, "$Index_must_be_side-effect_free");
    }
  } else {
    handleError(expr, "$Clock_expected");
  }
}

} // namespace VEXA
