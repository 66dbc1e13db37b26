// IO declarations, progress measures and Gantt charts: global declarations compiled once every
// process exists, because they name processes, their locations and their variables.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "model/process.h"

namespace {

/// One symbol being enumerated over [lower, upper]; an empty range stands for its lower bound.
struct Counter {
  VEXA::symbol_t symbol;
  std::int32_t lower;
  std::int32_t upper;
  std::int32_t value;
};

/// Advances the counters like an odometer whose first wheel turns fastest; false once every
/// combination has been given.
bool advance(std::vector<Counter> &counters) {
  for (Counter &c : counters) {
    if (c.value < c.upper) {
      ++c.value;
      return true;
    }
    c.value = c.lower;
  }
  return false;
}

} // namespace

std::vector<std::pair<VEXA::symbol_t, std::pair<std::int32_t, std::int32_t>>>
Compiler::evaluateFrameRanges(const VEXA::frame_t &frame) {
  std::vector<std::pair<VEXA::symbol_t, std::pair<std::int32_t, std::int32_t>>> ranges;
  const std::uint32_t size = frame.empty() ? 0 : frame.getSize();
  for (std::uint32_t i = 0; i < size; ++i) {
    const VEXA::symbol_t symbol = frame[i];
    bool found = false;
    const auto range = evaluateRange(symbol.getType(), found);
    if (!found) {
      throw Bug("A Gantt chart parameter or select without a range");
    }
    ranges.emplace_back(symbol, range);
  }
  return ranges;
}

void Compiler::compileIODeclarations(const std::list<VEXA::iodecl_t> &declarations) {
  for (const VEXA::iodecl_t &io : declarations) {
    // The name is written as the processes are named: arguments as unsigned 32-bit numbers.
    std::string name = io.instanceName;
    if (!io.param.empty()) {
      name += '(';
      for (std::size_t i = 0; i < io.param.size(); ++i) {
        name += i == 0 ? "" : ",";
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
    ExpressionRef guard;
    if (!m.guard.empty()) {
      guard = createExpression(m.guard, false);
    }
    ExpressionRef measure = createExpression(m.measure, false);
    system_->getProgressMeasures().emplace_back(std::move(guard), std::move(measure));
  }
}

void Compiler::compileGanttCharts(const std::list<VEXA::gantt_t> &charts) {
  // The working list: one chart per combination of parameter values, entries substituted.
  std::vector<VEXA::gantt_t> expanded;
  for (const VEXA::gantt_t &chart : charts) {
    const std::uint32_t parameters = chart.parameters.empty() ? 0 : chart.parameters.getSize();
    if (parameters == 0) {
      expanded.push_back(chart);
      continue;
    }
    std::vector<Counter> counters;
    for (const auto &[symbol, range] : evaluateFrameRanges(chart.parameters)) {
      counters.push_back({symbol, range.first, range.second, range.first});
    }
    do {
      VEXA::gantt_t copy = chart;
      copy.name += '(';
      for (std::size_t i = 0; i < counters.size(); ++i) {
        copy.name += (i == 0 ? "" : ",") + std::to_string(counters[i].value);
      }
      copy.name += ')';
      for (VEXA::ganttmap_t &entry : copy.mapping) {
        for (const Counter &c : counters) {
          entry.predicate = substituteConstant(entry.predicate, c.symbol, c.value);
          entry.mapping = substituteConstant(entry.mapping, c.symbol, c.value);
        }
      }
      expanded.push_back(std::move(copy));
    } while (advance(counters));
  }

  std::int32_t number = 0;
  for (const VEXA::gantt_t &chart : expanded) {
    GanttRow row{chart.name, number++, {}};
    for (const VEXA::ganttmap_t &entry : chart.mapping) {
      std::vector<Counter> counters;
      for (const auto &[symbol, range] : evaluateFrameRanges(entry.parameters)) {
        counters.push_back({symbol, range.first, range.second, range.first});
      }
      do {
        VEXA::expression_t predicate = entry.predicate;
        VEXA::expression_t mapping = entry.mapping;
        for (const Counter &c : counters) {
          predicate = substituteConstant(predicate, c.symbol, c.value);
          mapping = substituteConstant(mapping, c.symbol, c.value);
        }
        ExpressionRef value = createExpression(mapping, false);
        ExpressionRef condition = createStateFormula(predicate);
        row.entries.emplace_back(std::move(condition), std::move(value));
      } while (advance(counters));
    }
    system_->getGanttRows().push_back(std::move(row));
  }
}
