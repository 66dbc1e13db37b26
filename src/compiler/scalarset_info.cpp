/*
 * Records which processes, clocks and variables belong to each value of each scalarset. A
 * declaration level is opened, items added meanwhile are noted under the current element of every
 * open level, and closing the level merges its notes into the scalarset's entry. The add calls
 * need exactly one current element per open level. `extent` and `restore` undo later additions by
 * cutting the tables back to remembered sizes.
 */
#include "compiler/scalarset_info.h"

#include <algorithm>

#include "compiler/compiler.h"
#include "model/exceptions.h"
#include "vexa/kind.h"

using VEXA::type_t;

namespace {

// Below the prefixes that do not change which type a name stands for.
type_t unqualified(type_t t) {
  // Stops at a LABEL, so the name survives for the comparison.
  while ((t.getKind() == VEXA::REF || t.getKind() == VEXA::CONSTANT || t.getKind() == VEXA::META) &&
         t.size() > 0) {
    t = t[0];
  }
  return t;
}

} // namespace

bool sameTypeName(type_t a, type_t b) {
  a = unqualified(a);
  b = unqualified(b);
  // Types without a name never match, not even a type with itself.
  return a.getKind() == VEXA::LABEL && b.getKind() == VEXA::LABEL && a.size() > 0 && b.size() > 0 &&
         a.getLabel(0) == b.getLabel(0);
}

Scalarset &ScalarsetInfo::getScalarset(const type_t &type) {
  if (!type.is(VEXA::RANGE)) {
    throw Bug("Scalarset type without a range");
  }
  // Evaluate before looking up or appending, so a failing bound leaves no half-made entry
  // behind.
  const auto [lowerBound, upperBound] = type.getRange();
  // The size is computed in 64 bits: bounds 0 and 3 give 4, reversed bounds give 0, and the full
  // 32-bit range gives 4294967296, which 32 bits could not hold.
  const std::int64_t lower = compiler_->evaluateConstant(lowerBound);
  const std::int64_t upper = compiler_->evaluateConstant(upperBound);
  const std::int64_t size = upper < lower ? 0 : upper - lower + 1;
  // Two declarations of one name and size share an entry: exchanging two values in both at once
  // still renames the model onto itself. Sizes that differ are different scalarsets.
  for (Scalarset &entry : scalarsets_) {
    if (entry.size == size && sameTypeName(type, entry.type)) {
      return entry;
    }
  }
  // Every value gets a record of its own: a size too large to lay out refuses the model.
  compiler_->countExpansion(size, Compiler::Expansion::ScalarsetValues, rangePosition(type));
  // Appended only once the size has been accepted, so a refusal leaves the table as it was.
  Scalarset &entry = scalarsets_.emplace_back();
  entry.type = type;
  entry.size = static_cast<std::int32_t>(size);
  entry.elements.resize(static_cast<std::size_t>(size));
  for (std::int32_t i = 0; i < entry.size; ++i) {
    entry.elements[static_cast<std::size_t>(i)].index = i;
  }
  return entry;
}

void ScalarsetInfo::beginDeclaration(const type_t &index) {
  // A null entry stands for an index that is no scalarset: the level still counts, but its records
  // are dropped on closing. The pointer is held while further entries may be appended, so
  // `scalarsets_` has to keep its entries in place as it grows.
  Scalarset *entry = index.is(VEXA::SCALAR) ? &getScalarset(index) : nullptr;
  declarations_.push_back(entry);
  collections_.emplace_back();
}

void ScalarsetInfo::popElement() {
  if (elements_.empty()) {
    throw Bug("Scalarset element popped without a pushed one");
  }
  elements_.pop_back();
}

void ScalarsetInfo::endDeclaration() {
  if (declarations_.empty()) {
    throw Bug("Scalarset declaration level closed without an open one");
  }
  if (Scalarset *entry = declarations_.back()) {
    for (auto &[k, record] : collections_.back()) {
      if (k < 0 || k >= entry->size) {
        throw Bug("Scalarset element outside the scalarset's values");
      }
      ScalarsetElement &element = entry->elements[static_cast<std::size_t>(k)];
      // Appended rather than assigned, because several declarations can share an entry: process 4
      // from one and process 7 from another, both under value 2, leave 4 and 7 there.
      element.processes.insert(element.processes.end(), record.processes.begin(),
                               record.processes.end());
      element.clocks.insert(element.clocks.end(), record.clocks.begin(), record.clocks.end());
      element.variables.insert(element.variables.end(), record.variables.begin(),
                               record.variables.end());
    }
  }
  declarations_.pop_back();
  collections_.pop_back();
}

ScalarsetElement &ScalarsetInfo::currentRecord(std::size_t level) {
  const std::int32_t k = elements_[level];
  // The record comes into being on first use, so a level holds only values that received an item.
  ScalarsetElement &record = collections_[level][k];
  record.index = k;
  return record;
}

void ScalarsetInfo::addLocation(std::int32_t process) {
  if (elements_.size() != collections_.size()) {
    throw Bug("Scalarset item added while levels and elements are out of step");
  }
  // With current elements 1 and 3 on two levels, the process is noted under value 1 of the outer
  // and value 3 of the inner one. With no level open nothing is noted.
  for (std::size_t i = 0; i < collections_.size(); ++i) {
    currentRecord(i).processes.push_back(process);
  }
}

void ScalarsetInfo::addClock(std::int32_t clock) {
  if (elements_.size() != collections_.size()) {
    throw Bug("Scalarset item added while levels and elements are out of step");
  }
  for (std::size_t i = 0; i < collections_.size(); ++i) {
    currentRecord(i).clocks.push_back(clock);
  }
}

void ScalarsetInfo::addVariable(const type_t &type, Variable *variable) {
  if (elements_.size() != collections_.size()) {
    throw Bug("Scalarset item added while levels and elements are out of step");
  }
  // A variable that holds a scalarset value is listed as data at once, whatever levels are open.
  // That is separate from the records below, which say under which index values the variable was
  // declared.
  if (type.is(VEXA::SCALAR)) {
    getScalarset(type).data.push_back(variable);
  }
  for (std::size_t i = 0; i < collections_.size(); ++i) {
    currentRecord(i).variables.push_back(variable);
  }
}

ScalarsetInfo::Extent ScalarsetInfo::extent() const {
  Extent e;
  e.levels = declarations_.size();
  e.values = elements_.size();
  e.scalarsets = scalarsets_.size();
  for (const Scalarset &entry : scalarsets_) {
    e.data.push_back(entry.data.size());
    std::vector<std::array<std::size_t, 3>> &values = e.elements.emplace_back();
    for (const ScalarsetElement &element : entry.elements) {
      // `restore` reads these three by position: processes, variables, clocks.
      values.push_back({element.processes.size(), element.variables.size(), element.clocks.size()});
    }
  }
  return e;
}

void ScalarsetInfo::restore(const Extent &e) {
  // Sizes can only cut back; a level or element removed since the extent was taken cannot be
  // rebuilt from them.
  if (declarations_.size() < e.levels || elements_.size() < e.values) {
    throw Bug("Scalarset table restored past a declaration level closed since");
  }
  declarations_.resize(e.levels);
  collections_.resize(e.levels);
  elements_.resize(e.values);
  // The levels were cut first, so those opened since no longer point at the entries removed here.
  while (scalarsets_.size() > e.scalarsets) {
    scalarsets_.pop_back();
  }
  std::size_t k = 0;
  for (Scalarset &entry : scalarsets_) {
    // Taking the smaller size keeps `resize` from padding a list with empty items.
    entry.data.resize(std::min(entry.data.size(), e.data[k]));
    for (std::size_t v = 0; v < entry.elements.size() && v < e.elements[k].size(); ++v) {
      ScalarsetElement &element = entry.elements[v];
      const std::array<std::size_t, 3> &sizes = e.elements[k][v];
      element.processes.resize(std::min(element.processes.size(), sizes[0]));
      element.variables.resize(std::min(element.variables.size(), sizes[1]));
      element.clocks.resize(std::min(element.clocks.size(), sizes[2]));
    }
    ++k;
  }
}
