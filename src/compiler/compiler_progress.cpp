// IO declarations, progress measures and Gantt charts: global declarations compiled once every
// process exists, because they name processes, their locations and their variables.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/constraint_expression.h"
#include "model/exceptions.h"
#include "model/expression.h"
#include "model/process.h"

// Turns three kinds of global declarations into data the system keeps: channel marks on processes,
// progress measures and Gantt rows. The three compile steps share no working state and meet only
// in system_. Charts are expanded twice: chart parameters give separate rows, then the parameters
// of an entry give several entries inside one row. Each Gantt predicate goes through
// compileGanttCondition, which separates the conjuncts that read doubles from the rest.
void Compiler::compileIODeclarations(const std::list<VEXA::iodecl_t> &declarations) {
  for (const VEXA::iodecl_t &io : declarations) {
    // The name is written as the processes are named: arguments as unsigned 32-bit numbers.
    std::string name = io.instanceName;
    // Without arguments the name stays bare, with no empty parentheses.
    if (!io.param.empty()) {
      name += '(';
      for (std::size_t i = 0; i < io.param.size(); ++i) {
        name += i == 0 ? "" : ",";
        // An argument of -1 becomes 4294967295, so P with arguments 2 and -1 is looked up as
        // P(2,4294967295). The lookup compares whole strings, so separators must match exactly.
        name += std::to_string(static_cast<std::uint32_t>(evaluateConstant(io.param[i])));
      }
      name += ')';
    }
    Process *process = nullptr;
    for (const ProcessRef &p : system_->getProcesses()) {
      if (p->getName() == name) {
        process = p.get();
        break;
      }
    }
    if (process == nullptr) {
      continue; // names no process of this model: nothing to mark
    }
    for (const VEXA::expression_t &c : io.inputs) {
      process->markChannelInSet1(evaluateConstant(c));
    }
    for (const VEXA::expression_t &c : io.outputs) {
      process->markChannelInSet2(evaluateConstant(c));
    }
    for (const VEXA::expression_t &c : io.csp) {
      process->markChannelInSet3(evaluateConstant(c));
    }
  }
}

void Compiler::compileProgressMeasures(const std::list<VEXA::progress_t> &measures) {
  for (const VEXA::progress_t &m : measures) {
    // Stays null when the measure has no guard, so readers of the progress measures must expect
    // that.
    ExpressionRef guard;
    if (!m.guard.empty()) {
      guard = createExpression(m.guard, false);
    }
    ExpressionRef measure = createExpression(m.measure, false);
    system_->getProgressMeasures().emplace_back(std::move(guard), std::move(measure));
  }
}

void Compiler::compileGanttCharts(const std::list<VEXA::gantt_t> &charts) {
  // The working list: one chart per combination of parameter values, entries substituted. Rows
  // and entries count together against one limit.
  std::vector<VEXA::gantt_t> expanded;
  for (const VEXA::gantt_t &chart : charts) {
    const std::uint32_t parameters = chart.parameters.empty() ? 0 : chart.parameters.getSize();
    if (parameters == 0) {
      // A chart without parameters still uses up one unit of the expansion limit.
      countExpansion(1, Expansion::GanttEntries, VEXA::position_t());
      expanded.push_back(chart);
      continue;
    }
    std::vector<RangeCounter> counters =
        countedCombinations(chart.parameters, Expansion::GanttEntries);
    do {
      // Substitution replaces the parameter symbols, so each combination starts from the untouched
      // chart.
      VEXA::gantt_t copy = chart;
      // Chart G with parameter values 0 and 3 becomes G(0,3).
      copy.name += '(';
      for (std::size_t i = 0; i < counters.size(); ++i) {
        copy.name += (i == 0 ? "" : ",") + std::to_string(counters[i].value);
      }
      copy.name += ')';
      for (VEXA::ganttmap_t &entry : copy.mapping) {
        for (const RangeCounter &c : counters) {
          entry.predicate = substituteConstant(entry.predicate, c.symbol, c.value);
          entry.mapping = substituteConstant(entry.mapping, c.symbol, c.value);
        }
      }
      expanded.push_back(std::move(copy));
    } while (advanceCounters(counters));
  }

  // Numbers run over the expanded list: a chart expanded to two rows takes 0 and 1, and the next
  // chart starts at 2.
  std::int32_t number = 0;
  for (const VEXA::gantt_t &chart : expanded) {
    GanttRow row{chart.name, number++, {}};
    for (const VEXA::ganttmap_t &entry : chart.mapping) {
      std::vector<RangeCounter> counters =
          countedCombinations(entry.parameters, Expansion::GanttEntries);
      // The body runs before the counters advance, so an entry without parameters is still
      // compiled once, as written.
      do {
        VEXA::expression_t predicate = entry.predicate;
        VEXA::expression_t mapping = entry.mapping;
        for (const RangeCounter &c : counters) {
          predicate = substituteConstant(predicate, c.symbol, c.value);
          mapping = substituteConstant(mapping, c.symbol, c.value);
        }
        ExpressionRef value = createExpression(mapping, false);
        ExpressionRef condition = compileGanttCondition(predicate);
        row.entries.emplace_back(std::move(condition), std::move(value));
      } while (advanceCounters(counters));
    }
    system_->getGanttRows().push_back(std::move(row));
  }
}

// Without doubles the result is a plain state formula. Otherwise it pairs a zone part with the
// whole condition: for x < 5 && d > 1.5, with clock x and double d, the zone part is x < 5 and the
// whole keeps both. The zone part alone is weaker, so it can hold where the whole fails.
ExpressionRef Compiler::compileGanttCondition(const VEXA::expression_t &written) {
  const VEXA::expression_t predicate = readClockComparisons(written);
  if (!predicate.usesDouble() && !readsDouble(predicate)) {
    return createStateFormula(predicate);
  }
  // A conjunct that reads a double, through a function too, decides on values that only a
  // concrete state holds.
  VEXA::expression_t zonePart;
  std::vector<VEXA::expression_t> doubleParts;
  for (const VEXA::expression_t &part : conjuncts(predicate)) {
    if (part.usesDouble() || readsDouble(part)) {
      doubleParts.push_back(part);
    } else {
      // Rejoins the remaining conjuncts in their order, nested to the left: a, b, c gives (a && b)
      // && c.
      zonePart = zonePart.empty()
                     ? part
                     : VEXA::expression_t::createBinary(VEXA::AND, zonePart, part,
                                                        VEXA::position_t(), predicate.getType());
    }
  }
  // When every conjunct reads a double, the zone part is the constant 1 and restricts nothing.
  ExpressionRef zone =
      zonePart.empty() ? ExpressionRef(new Constant(1)) : createStateFormula(zonePart);
  bool atValues = false;
  ExpressionRef whole = makeConjunction(zone, createMeasuredParts(doubleParts, atValues));
  // The zone may be moved only now, because building the whole condition above still needed it.
  return ExpressionRef(new DoubleFormula(std::move(zone), std::move(whole)));
}
