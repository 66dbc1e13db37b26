// Layout of declared names: sizes and offsets of symbol trees, function frames as system-meta
// variables, default values, select expansion and the numbering of array cells; and the count of
// everything the compiler expands from ranges, which refuses a model too large to expand.
#include <cstdio>
#include <iterator>
#include <tuple>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "vexa/kind.h"

using VEXA::expression_t;
using VEXA::position_t;
using VEXA::type_t;

namespace {

// Turns declared types into sizes, offsets and numbered cells by evaluating their range bounds at
// compile time. Most paths go through evaluateRange, and expansions are charged with
// countExpansion to the running totals in expanded_, which throws once a total would pass its
// limit. layoutSymbol and addFrameVariables store an array's bounds in its symbol, and
// defaultValue reads them back, so an array must be laid out before its default is built. Selects
// take their own path: countedCombinations sets up one counter per symbol, and advanceCounters
// steps them while expandSelect copies the edge.
const char *const emptyRange = "$Upper_bound_must_be_larger_than_lower_bound";

// Equal bounds pass, since [4,4] still holds one value.
void requireNonEmpty(std::int32_t lower, std::int32_t upper, const type_t &type) {
  if (upper < lower) {
    const position_t at = type.getPosition();
    throw CompileError(emptyRange, at.start, at.end);
  }
}

/// The number of values of [lower, upper]; an empty range counts as one.
std::int64_t valueCount(std::int32_t lower, std::int32_t upper) {
  // Widened before the subtraction: the full 32-bit range has 4294967296 values, which an int32
  // difference cannot hold.
  return upper < lower ? 1 : static_cast<std::int64_t>(upper) - lower + 1;
}

} // namespace

position_t rangePosition(const type_t &type) {
  if (!type.is(VEXA::RANGE)) {
    return type.getPosition();
  }
  const auto [lower, upper] = type.getRange();
  return position_t(lower.getPosition().start, upper.getPosition().end);
}

// Steps like an odometer with the first counter fastest: for [0,1] and [0,2] the values run (0,0),
// (1,0), (0,1), (1,1) and so on. When it returns false every counter is back at its lower bound.
// With no counters it returns false at once, so a do-while loop around it still runs its body
// once.
bool advanceCounters(std::vector<RangeCounter> &counters) {
  for (RangeCounter &c : counters) {
    if (c.value < c.upper) {
      ++c.value;
      return true;
    }
    c.value = c.lower;
  }
  return false;
}

void Compiler::countExpansion(std::int64_t count, Expansion kind, position_t at) {
  struct Limit {
    std::int64_t limit;
    const char *what;
  };
  // One row per kind, in the order of `Expansion`.
  static constexpr Limit kLimits[] = {
      {kExpansionLimit, "its selects expand into more than %lld edges"},
      {kExpansionLimit, "its arrays hold more than %lld cells"},
      {kProcessLimit, "its free parameters make more than %lld processes"},
      {kExpansionLimit, "its Gantt charts expand into more than %lld rows and entries"},
      {kExpansionLimit, "its quantifiers unroll into more than %lld copies"},
      {kExpansionLimit, "its scalarsets hold more than %lld values"},
  };
  // The enum value indexes both arrays, so a new kind needs a row here as well as a total in
  // expanded_.
  static_assert(std::size(kLimits) == std::tuple_size_v<decltype(expanded_)>);
  const auto index = static_cast<std::size_t>(kind);
  const Limit &limit = kLimits[index];
  std::int64_t &total = expanded_[index];
  // Compares with what is left of the limit instead of adding first, so a huge count cannot
  // overflow the sum. With a limit of 100 and a total of 90, a count of 10 passes and 11 throws,
  // leaving the total as it was.
  if (count > limit.limit - total) {
    char what[96];
    std::snprintf(what, sizeof what, limit.what, static_cast<long long>(limit.limit));
    throw CompileError(std::string(kModelTooLarge) + what, at.start, at.end);
  }
  total += count;
}

Compiler::QuantifierNest::QuantifierNest(Compiler &compiler) : compiler_(compiler) {
  // Only the outermost quantifier resets the total. While the model is being compiled the copies
  // of all its quantifiers add up; outside that, each outermost quantifier starts again from zero.
  if (compiler_.quantifierDepth_++ == 0 && !compiler_.compilingModel_) {
    compiler_.expanded_[static_cast<std::size_t>(Expansion::QuantifierCopies)] = 0;
  }
}

// Running in a destructor, the decrement also happens when a CompileError leaves the nest, so the
// next quantifier is again seen as outermost.
Compiler::QuantifierNest::~QuantifierNest() { --compiler_.quantifierDepth_; }

std::vector<RangeCounter> Compiler::countedCombinations(const VEXA::frame_t &frame,
                                                        Expansion kind) {
  std::vector<RangeCounter> counters;
  std::int64_t combinations = 1;
  position_t at;
  const std::uint32_t size = frame.empty() ? 0 : frame.getSize();
  for (std::uint32_t i = 0; i < size; ++i) {
    const VEXA::symbol_t symbol = frame[i];
    bool found = false;
    const auto [lower, upper] = evaluateRange(symbol.getType(), found);
    counters.push_back({symbol, lower, upper, lower});
    combinations *= valueCount(lower, upper);
    at = rangePosition(symbol.getType());
    // Checked symbol by symbol, so that the product stays far from overflowing and the refusal
    // points at the range that makes it too large.
    if (combinations > kExpansionLimit) {
      countExpansion(combinations, kind, at);
    }
  }
  countExpansion(combinations, kind, at);
  return counters;
}

// A type without a range yields the whole int32 range, which callers that ignore `found` then work
// with. The bounds come back unordered if the model wrote them so; rejecting upper < lower is left
// to the caller.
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
    // A reference takes one cell however large its target is; the target is laid out above only to
    // give it its own size.
    s.size = 1;
  } else if (s.type.is(VEXA::RECORD)) {
    s.size = 0;
    for (; child != nullptr; child = child->getNext()) {
      layoutSymbol(*child);
      // Set after the child's own layout, because laying out an array resets its offset to 0.
      // Fields of sizes 1, 3 and 2 get offsets 0, 1 and 4, and the record has size 6.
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
    // The element was laid out first because its size is a factor here: [1,4] with elements of
    // size 3 gives 12.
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
    // Each unbound parameter is one index level of the process set, and the levels are the chain
    // of first children; each one receives its parameter's bounds.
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

// Creates the variables depth first, so those of one symbol have consecutive numbers. The size is
// the growth of the variable count during the call, which holds only if nothing else adds
// variables meanwhile.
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
    // Nested arrays are charged at every level: 2 rows of 3 cells count 2 for the outer array and
    // 3 for each row, 8 in all.
    countExpansion(valueCount(lower, upper), Expansion::Cells, type.getArraySize().getPosition());
    for (std::int64_t i = lower; element != nullptr && i <= upper; ++i) {
      char cell[256];
      // Cutting the name at 200 characters leaves room for the index, so the closing bracket is
      // never lost.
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
    // Starts at the lower bound, as 0 may lie outside the range.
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

// Builds an expression of the same shape as the symbol, with nested lists for records and arrays,
// so that it can be compiled like an initialiser written in the model.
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
    // Zero if the range contains it, otherwise the lower bound: [3,7] gives 3, [-5,5] gives 0 and
    // [-7,-2] gives -7.
    const std::int32_t value = lower >= 1 ? lower : (upper >= 0 ? 0 : lower);
    return expression_t::createConstant(value, none);
  }
  if (type.is(VEXA::DOUBLE) || type.is(VEXA::CLOCK)) {
    // Clocks get a double as well, because their initial values are queued with the doubles.
    return expression_t::createDouble(0.0, none);
  }
  return expression_t::createConstant(0, none);
}

std::vector<VEXA::edge_t> Compiler::expandSelect(const VEXA::edge_t &edge) {
  // An empty range counts as one combination here, so it is the check below that refuses it.
  std::vector<RangeCounter> counters = countedCombinations(edge.select, Expansion::Edges);
  // A select with no value to choose is a mistake in the model, as an empty declared range is;
  // giving it a value would take an edge that the model cannot take.
  for (const RangeCounter &c : counters) {
    if (c.upper < c.lower) {
      const position_t at = rangePosition(c.symbol.getType());
      throw CompileError(emptyRange, at.start, at.end);
    }
  }
  std::vector<VEXA::edge_t> result;
  do {
    VEXA::edge_t copy = edge;
    for (const RangeCounter &c : counters) {
      copy.selectValues.push_back(c.value);
      // Each substitution works on the result of the previous one, so after the loop the copy has
      // every select symbol replaced. An edge without selects yields one unchanged copy.
      copy.guard = substituteConstant(copy.guard, c.symbol, c.value);
      copy.sync = substituteConstant(copy.sync, c.symbol, c.value);
      copy.assign = substituteConstant(copy.assign, c.symbol, c.value);
      copy.prob = substituteConstant(copy.prob, c.symbol, c.value);
    }
    result.push_back(std::move(copy));
  } while (advanceCounters(counters));
  return result;
}

// Numbers the cells with the last index fastest and returns the first free number. For [0,1][0,2]
// starting at 5, the cells get 5 to 10 and 11 is returned.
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
  // `bits` must already be long enough for every number, since indexing does not grow it.
  bits[static_cast<std::size_t>(next)] = true;
  numbers.push_back(next);
  return next + 1;
}
