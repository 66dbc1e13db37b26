/*
 * Stores the parts of a model edge and answers questions about them: whether it is enabled, what
 * it reads and writes, and how it is written as text. The setters fill in expressions together
 * with their source texts; an expression left null counts as true for guards and adds nothing to
 * the read and write sets. Transition text is built from the identities of a null-terminated array
 * of edges.
 */
#include "model/edge.h"

#include <cstddef>
#include <iterator>
#include <ostream>
#include <utility>

#include "model/location.h"
#include "model/process.h"

// The predicate and the constraint are two forms of one guard, used separately by `isEnabled` and
// `applyGuard`, so replace them together.
void Edge::setGuard(ExpressionRef guard, ExpressionRef guardConstraint, std::string text) {
  guard_ = std::move(guard);
  guardConstraint_ = std::move(guardConstraint);
  guardText_ = std::move(text);
}

void Edge::setSync(ExpressionRef sync, const std::set<std::int32_t> &channels, std::string text) {
  sync_ = std::move(sync);
  channels_ = channels;
  syncText_ = std::move(text);
}

void Edge::setUpdate(ExpressionRef update, std::string text) {
  update_ = std::move(update);
  updateText_ = std::move(text);
}

void Edge::setProbability(ExpressionRef weight, std::string text) {
  probability_ = std::move(weight);
  probabilityText_ = std::move(text);
}

void Edge::addIdentity(std::int32_t edgeNumber, std::vector<std::int32_t> selectValues) {
  identities_.push_front(Identity{edgeNumber, std::move(selectValues)});
}

// An edge built without a guard is unguarded, as the compiler's constant 1 would make it.
bool Edge::isEnabled(PublicState *state) const { return !guard_ || guard_->evaluate(state) != 0; }

// Evaluating the constraint can narrow the state, so this is no mere query; without a constraint
// the state is left untouched.
bool Edge::applyGuard(PublicState *state) const {
  return !guardConstraint_ || guardConstraint_->evaluate(state) != 0;
}

std::set<std::int32_t> Edge::getWrites() const {
  return update_ ? update_->writes : std::set<std::int32_t>{};
}

std::set<std::int32_t> Edge::getMayWrites() const {
  // Starts from the certain writes, so the result includes them even when `mayWrites_` was never
  // set.
  std::set<std::int32_t> writes = getWrites();
  writes.insert(mayWrites_.begin(), mayWrites_.end());
  return writes;
}

std::set<std::int32_t> Edge::getReads() const {
  std::set<std::int32_t> reads;
  // The probability weight is not among the parts, so variables read only there are absent from
  // the result.
  for (const ExpressionRef *part : {&guardConstraint_, &guard_, &sync_, &update_}) {
    if (*part) {
      reads.insert((*part)->reads.begin(), (*part)->reads.end());
    }
  }
  return reads;
}

void Edge::print(std::ostream &out, int indent) const {
  // A negative indent is treated as 0, since converting it to an unsigned size would ask for an
  // enormous string.
  const std::string tabs(static_cast<std::size_t>(indent > 0 ? indent : 0), '\t');
  const std::string process = process_ != nullptr ? process_->getName() : std::string();
  out << tabs << process << "." << (source_ != nullptr ? source_->getName() : std::string()) << "->"
      << process << "." << (target_ != nullptr ? target_->getName() : std::string()) << " { "
      << tabs << guardText_ << ", " << syncText_ << ", " << updateText_ << " }";
}

void Edge::writeTransition(std::ostream &out, Edge *const *edges) {
  // The count precedes the identities in the text, so a first pass adds them up; `forward_list`
  // keeps no size, hence `distance`. Two edges with two identities and one identity start the text
  // with "3 ".
  std::size_t count = 0;
  for (Edge *const *edge = edges; edge != nullptr && *edge != nullptr; ++edge)
    count += static_cast<std::size_t>(
        std::distance((*edge)->identities_.begin(), (*edge)->identities_.end()));
  out << count << ' ';
  for (Edge *const *edge = edges; edge != nullptr && *edge != nullptr; ++edge)
    (*edge)->writeIdentity(out);
}

void Edge::writeIdentity(std::ostream &out) const {
  const std::int32_t process = process_ != nullptr ? process_->getIndex() : -1;
  // Process 2, edge 5 with select values 1 and 3 gives "2 5 1 3 ; "; without selects it is "2 5 ;
  // ". An edge without a process writes -1 first.
  for (const Identity &identity : identities_) {
    out << process << " " << identity.edgeNumber << " ";
    for (std::int32_t value : identity.selectValues) {
      out << value << " ";
    }
    out << "; ";
  }
}
