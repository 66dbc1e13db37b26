// Layout of declared names: sizes and offsets of symbol trees, function frames as system-meta
// variables, default values, select expansion and the numbering of array cells.
#include <cstdio>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

const char *const emptyRange = "$Upper_bound_must_be_larger_than_lower_bound";

void requireNonEmpty(std::int32_t lower, std::int32_t upper, const type_t &type) {
  if (upper < lower) {
    const position_t at = type.getPosition();
    throw CompileError(emptyRange, at.start, at.end);
  }
}

/// The number of values of [lower, upper]; an empty range counts as one.
std::int64_t valueCount(std::int32_t lower, std::int32_t upper) {
  return upper < lower ? 1 : static_cast<std::int64_t>(upper) - lower + 1;
}

/// Where a select's range is written: from its lower to its upper bound. The type of a select
/// symbol carries no position of its own.
position_t rangePosition(const type_t &type) {
  if (!type.is(VEXA::RANGE)) {
    return type.getPosition();
  }
  const auto [lower, upper] = type.getRange();
  return position_t(lower.getPosition().start, upper.getPosition().end);
}

} // namespace

void Compiler::countExpansion(std::int64_t count, Expansion kind, position_t at) {
  struct Limit {
    std::int64_t Compiler::*total;
    std::int64_t limit;
    const char *what;
  };
  static constexpr Limit kLimits[] = {
      {&Compiler::expandedEdges_, kExpansionLimit, "its selects expand into more than %lld edges"},
      {&Compiler::arrayCells_, kExpansionLimit, "its arrays hold more than %lld cells"},
      {&Compiler::expandedProcesses_, kProcessLimit,
       "its free parameters make more than %lld processes"},
  };
  const Limit &limit = kLimits[static_cast<int>(kind)];
  std::int64_t &total = this->*limit.total;
  if (count > limit.limit - total) {
    char what[96];
    std::snprintf(what, sizeof what, limit.what, static_cast<long long>(limit.limit));
    throw CompileError(std::string(kModelTooLarge) + what, at.start, at.end);
  }
  total += count;
}

std::pair<std::int32_t, std::int32_t> Compiler::evaluateRange(const type_t &type, bool &found) {
  found = type.is(VEXA::RANGE);
  if (!found) {
    return {INT32_MIN, INT32_MAX};
  }
  const auto [lower, upper] = type.getRange();
  return {evaluateConstant(lower), evaluateConstant(upper)};
}

void Compiler::layoutSymbol(Symbol &s) {
  Symbol *child = s.getFirstChild();
  if (s.isReference) {
    if (child != nullptr) {
      layoutSymbol(*child);
    }
    s.size = 1;
  } else if (s.type.is(VEXA::RECORD)) {
    s.size = 0;
    for (; child != nullptr; child = child->getNext()) {
      layoutSymbol(*child);
      child->offset = s.size;
      s.size += child->size;
    }
  } else if (s.type.is(VEXA::ARRAY)) {
    if (child != nullptr) {
      layoutSymbol(*child);
    }
    bool found = false;
    const type_t sizeType = s.type.getArraySize();
    const auto [lower, upper] = evaluateRange(sizeType, found);
    requireNonEmpty(lower, upper, sizeType);
    s.lower = lower;
    s.upper = upper;
    const std::int64_t cells = static_cast<std::int64_t>(upper) - lower + 1;
    const std::int64_t total = cells * (child != nullptr ? child->size : 1);
    // Laying out is the first thing that sees an array's size: a size beyond the limit would
    // not even fit the 32-bit layout, let alone be expanded cell by cell.
    if (total > kExpansionLimit) {
      countExpansion(total, Expansion::Cells, sizeType.getPosition());
    }
    s.size = static_cast<std::int32_t>(total);
    s.offset = 0;
  } else if (s.type.is(VEXA::PROCESS_SET) && s.record != nullptr) {
    auto *instance = static_cast<VEXA::instance_t *>(s.record);
    Symbol *level = &s;
    for (std::uint32_t k = 0; k < instance->unbound && level != nullptr; ++k) {
      const type_t parameterType = instance->parameters[k].getType();
      bool found = false;
      const auto [lower, upper] = evaluateRange(parameterType, found);
      requireNonEmpty(lower, upper, parameterType);
      level->lower = lower;
      level->upper = upper;
      level = level->getFirstChild();
    }
  } else if (child == nullptr) {
    s.size = 1;
  }
}

void Compiler::addFrameVariables(const std::string &prefix, Symbol &s, bool dynamic) {
  const std::string name = prefix + s.name;
  s.setOffset(getVariableCount());
  const type_t &type = s.type;
  const position_t at = type.getPosition();
  if (s.isReference) {
    system_->addSystemMeta(name, 0, INT32_MAX, 0, dynamic);
    if (Symbol *referenced = s.getFirstChild()) {
      layoutSymbol(*referenced);
    }
  } else if (type.is(VEXA::ARRAY)) {
    bool found = false;
    const auto [lower, upper] = evaluateRange(type.getArraySize(), found);
    s.lower = lower;
    s.upper = upper;
    Symbol *element = s.getFirstChild();
    countExpansion(valueCount(lower, upper), Expansion::Cells, type.getArraySize().getPosition());
    for (std::int64_t i = lower; element != nullptr && i <= upper; ++i) {
      char cell[256];
      std::snprintf(cell, sizeof cell, "%.200s[%d]", name.c_str(), static_cast<int>(i));
      addFrameVariables(cell, *element, dynamic);
    }
  } else if (type.is(VEXA::RECORD)) {
    for (Symbol *field = s.getFirstChild(); field != nullptr; field = field->getNext()) {
      addFrameVariables(name + ".", *field, dynamic);
    }
  } else if (type.is(VEXA::INT) || type.is(VEXA::SCALAR)) {
    bool found = false;
    const auto [lower, upper] = evaluateRange(type, found);
    requireNonEmpty(lower, upper, type);
    system_->addSystemMeta(name, lower, upper, lower, dynamic);
  } else if (type.is(VEXA::BOOL)) {
    system_->addSystemMeta(name, 0, 1, 0, dynamic);
  } else if (type.is(VEXA::CLOCK)) {
    throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", at.start, at.end);
  } else if (type.is(VEXA::CHANNEL)) {
    throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", at.start, at.end);
  } else if (type.is(VEXA::DOUBLE)) {
    system_->addSystemMetaFP(name, 0.0, dynamic);
  } else {
    throw Bug("Cannot add variable");
  }
  s.size = getVariableCount() - s.getOffset();
}

expression_t Compiler::defaultValue(const Symbol &s) {
  const position_t none;
  const type_t &type = s.type;
  if (type.is(VEXA::RECORD) && !s.isReference) {
    std::vector<expression_t> fields;
    for (Symbol *field = s.getFirstChild(); field != nullptr; field = field->getNext()) {
      fields.push_back(defaultValue(*field));
    }
    return expression_t::createNary(VEXA::LIST, fields, none);
  }
  if (type.is(VEXA::ARRAY) && !s.isReference) {
    std::vector<expression_t> cells;
    const Symbol *element = s.getFirstChild();
    for (std::int64_t i = s.lower; element != nullptr && i <= s.upper; ++i) {
      cells.push_back(defaultValue(*element));
    }
    return expression_t::createNary(VEXA::LIST, cells, none);
  }
  if (type.is(VEXA::INT) || type.is(VEXA::SCALAR)) {
    bool found = false;
    const auto [lower, upper] = evaluateRange(type, found);
    const std::int32_t value = lower >= 1 ? lower : (upper >= 0 ? 0 : lower);
    return expression_t::createConstant(value, none);
  }
  if (type.is(VEXA::DOUBLE) || type.is(VEXA::CLOCK)) {
    return expression_t::createDouble(0.0, none);
  }
  return expression_t::createConstant(0, none);
}

std::vector<VEXA::edge_t> Compiler::expandSelect(const VEXA::edge_t &edge) {
  std::vector<VEXA::edge_t> result;
  const std::uint32_t k = edge.select.empty() ? 0 : edge.select.getSize();
  struct Counter {
    VEXA::symbol_t symbol;
    std::int32_t lower;
    std::int32_t upper;
    std::int32_t value;
  };
  std::vector<Counter> counters;
  std::int64_t edges = 1;
  for (std::uint32_t i = 0; i < k; ++i) {
    const VEXA::symbol_t symbol = edge.select[i];
    bool found = false;
    const auto [lower, upper] = evaluateRange(symbol.getType(), found);
    counters.push_back({symbol, lower, upper, lower});
    // Checked per select, so that the product stays far from overflowing.
    edges *= valueCount(lower, upper);
    if (edges > kExpansionLimit - expandedEdges_) {
      countExpansion(edges, Expansion::Edges, rangePosition(symbol.getType()));
    }
  }
  countExpansion(edges, Expansion::Edges, position_t());
  for (;;) {
    VEXA::edge_t copy = edge;
    for (const Counter &c : counters) {
      copy.selectValues.push_back(c.value);
      copy.guard = substituteConstant(copy.guard, c.symbol, c.value);
      copy.sync = substituteConstant(copy.sync, c.symbol, c.value);
      copy.assign = substituteConstant(copy.assign, c.symbol, c.value);
      copy.prob = substituteConstant(copy.prob, c.symbol, c.value);
    }
    result.push_back(std::move(copy));
    // Advance like an odometer whose first wheel turns fastest; an empty range has one value.
    std::size_t i = 0;
    for (; i < counters.size(); ++i) {
      Counter &c = counters[i];
      if (c.value < c.upper) {
        ++c.value;
        break;
      }
      c.value = c.lower;
    }
    if (i == counters.size()) {
      return result;
    }
  }
}

std::int32_t Compiler::numberArrayCells(const type_t &type, std::int32_t next,
                                        std::vector<std::int32_t> &numbers,
                                        std::vector<bool> &bits) {
  if (type.is(VEXA::ARRAY)) {
    bool found = false;
    const auto [lower, upper] = evaluateRange(type.getArraySize(), found);
    const type_t element = type.stripLabelsAndRefs();
    for (std::int64_t i = lower; i <= upper; ++i) {
      next = numberArrayCells(element, next, numbers, bits);
    }
    return next;
  }
  bits[static_cast<std::size_t>(next)] = true;
  numbers.push_back(next);
  return next + 1;
}
