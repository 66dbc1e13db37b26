/*
 * Records an update's statements as flat postorder terms, then judges whether what they write
 * moves linearly with a delay. Statements index runs in `terms_`, and both index runs of variable
 * numbers in `numbers_`, so recording must go in order: `beginAssignment`, its `addTerm` calls,
 * `endAssignment`. `follows` replays the statements, evaluating each assignment on a small stack
 * and passing moving variables on through the caller's set.
 */
#include "model/clock_value_flow.h"

#include <algorithm>

std::uint32_t ClockValueFlow::addNumbers(const std::set<std::int32_t> &numbers) {
  const auto first = static_cast<std::uint32_t>(numbers_.size());
  numbers_.insert(numbers_.end(), numbers.begin(), numbers.end());
  return first;
}

void ClockValueFlow::beginAssignment(const std::set<std::int32_t> &writes, bool follows) {
  const std::uint32_t firstWrite = addNumbers(writes);
  statements_.push_back(Statement{true, follows, static_cast<std::uint32_t>(terms_.size()), 0,
                                  firstWrite, static_cast<std::uint32_t>(writes.size())});
}

void ClockValueFlow::addTerm(Term term, const std::set<std::int32_t> &reads, bool clock,
                             bool opaque) {
  const std::uint32_t firstRead = addNumbers(reads);
  terms_.push_back(
      TermRecord{term, clock, opaque, firstRead, static_cast<std::uint32_t>(reads.size())});
  // Counts towards the latest statement, so an assignment must be open.
  ++statements_.back().termCount;
  readsClock_ = readsClock_ || clock;
}

void ClockValueFlow::endAssignment() {
  const Statement &statement = statements_.back();
  const auto first = terms_.begin() + statement.firstTerm;
  const bool inert = std::none_of(first, terms_.end(), [](const TermRecord &term) {
    return term.clock || term.opaque || term.readCount != 0;
  });
  // With no reads recorded, the statement's writes are the last run in `numbers_`, so cutting back
  // to `firstWrite` removes just them. `readsClock_` needs no undoing, as no term here set it.
  if (inert) {
    terms_.erase(first, terms_.end());
    numbers_.resize(statement.firstWrite);
    statements_.pop_back();
  }
}

void ClockValueFlow::addStatement(const std::set<std::int32_t> &reads, bool clock, bool opaque) {
  if (reads.empty() && !clock && !opaque) {
    return;
  }
  statements_.push_back(
      Statement{false, false, static_cast<std::uint32_t>(terms_.size()), 1, 0, 0});
  const std::uint32_t firstRead = addNumbers(reads);
  terms_.push_back(
      TermRecord{Term::Leaf, clock, opaque, firstRead, static_cast<std::uint32_t>(reads.size())});
  readsClock_ = readsClock_ || clock;
}

bool ClockValueFlow::moves(const TermRecord &term, const std::set<std::int32_t> &moving) const {
  // An opaque term may read any variable, so one moving variable is enough to make it move.
  if (term.clock || (term.opaque && !moving.empty())) {
    return true;
  }
  const std::int32_t *read = numbers_.data() + term.firstRead;
  return std::any_of(read, read + term.readCount,
                     [&](std::int32_t v) { return moving.count(v) != 0; });
}

bool ClockValueFlow::follows(std::set<std::int32_t> &moving) const {
  if (!readsClock_ && moving.empty()) {
    return true; // nothing here moves with the delay, nor makes anything move
  }
  struct Facts {
    bool moves;
    bool linear;
  };
  std::vector<Facts> stack;
  for (const Statement &statement : statements_) {
    const TermRecord *term = terms_.data() + statement.firstTerm;
    if (!statement.assignment) {
      // A statement judged whole has one term and no linear form to check, so any movement fails
      // it.
      if (moves(*term, moving)) {
        return false;
      }
      continue;
    }
    stack.clear();
    for (const TermRecord *end = term + statement.termCount; term != end; ++term) {
      // The operands lie on the stack in order; each node replaces them with its own facts.
      auto operand = [&](std::size_t count, std::size_t i) -> const Facts & {
        return stack[stack.size() - count + i];
      };
      auto replace = [&](std::size_t count, Facts facts) {
        stack.resize(stack.size() - count);
        stack.push_back(facts);
      };
      switch (term->term) {
      case Term::Leaf:
      case Term::Storage: {
        const bool moves = this->moves(*term, moving);
        // A sum over spawned processes is a plain value only while nothing an earlier statement
        // wrote moves: it reads variables unseen.
        const bool plain = term->term == Term::Storage && !(term->opaque && !moving.empty());
        // A term that does not move counts as linear, and the operators below keep that true. A
        // moving leaf, such as a call that reads a clock, is not linear.
        stack.push_back(Facts{moves, !moves || plain});
        break;
      }
      case Term::Sum: {
        const Facts &a = operand(2, 0), &b = operand(2, 1);
        // Callers compute `facts` from their operand references before `replace` shrinks the stack
        // under them.
        replace(2, Facts{a.moves || b.moves, a.linear && b.linear});
        break;
      }
      case Term::Negation:
        break; // -a moves as a does
      case Term::Product: {
        const Facts &a = operand(2, 0), &b = operand(2, 1);
        // One moving factor only scales the slope, as in 2 * x; two give a square term.
        replace(2, Facts{a.moves || b.moves, a.linear && b.linear && !(a.moves && b.moves)});
        break;
      }
      case Term::Quotient: {
        const Facts &a = operand(2, 0), &b = operand(2, 1);
        // A moving divisor bends the line, even under a constant dividend.
        replace(2, Facts{a.moves || b.moves, a.linear && !b.moves});
        break;
      }
      case Term::Element: {
        const Facts &a = operand(2, 0), &i = operand(2, 1);
        replace(2, Facts{a.moves || i.moves, a.linear && !i.moves});
        break;
      }
      case Term::Choice: {
        const Facts &c = operand(3, 0), &a = operand(3, 1), &b = operand(3, 2);
        // A moving condition could switch branches during the delay, which makes a jump.
        replace(3, Facts{c.moves || a.moves || b.moves, !c.moves && a.linear && b.linear});
        break;
      }
      }
    }
    const Facts value = stack.empty() ? Facts{false, true} : stack.back();
    if (!value.moves) {
      continue;
    }
    if (!value.linear || !statement.follows) {
      return false;
    }
    const std::int32_t *write = numbers_.data() + statement.firstWrite;
    // Later statements now see these variables as moving. With clock x and doubles y and z, y = 2
    // * x adds y; then z = y * y has two moving factors and returns false, with y still in
    // `moving`.
    moving.insert(write, write + statement.writeCount);
  }
  return true;
}
