#include "smc/mitl_rewriting.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/concrete_state.h"
#include "smc/cs_decorator.h"

namespace {

MitlExprRef makeTrue() { return MitlExprRef(new MitlTrue()); }
MitlExprRef makeFalse() { return MitlExprRef(new MitlFalse()); }

/// left /\ right over operands already rewritten, simplified with the constants.
MitlExprRef conj(const MitlExprRef &left, const MitlExprRef &right) {
  if (left->isFalse() || right->isFalse()) {
    return makeFalse();
  }
  if (left->isTrue() && right->isTrue()) {
    return makeTrue();
  }
  if (left->isTrue()) {
    return right;
  }
  if (right->isTrue()) {
    return left;
  }
  return MitlExprRef(new MitlConj(left, right));
}

/// left \/ right over operands already rewritten, simplified with the constants.
MitlExprRef disj(const MitlExprRef &left, const MitlExprRef &right) {
  if (left->isTrue() || right->isTrue()) {
    return makeTrue();
  }
  if (left->isFalse() && right->isFalse()) {
    return makeFalse();
  }
  if (left->isFalse()) {
    return right;
  }
  if (right->isFalse()) {
    return left;
  }
  return MitlExprRef(new MitlDisj(left, right));
}

/// A window of an until or release, relative to the start of the stretch being rewritten, and
/// where it lies against the stretch of length `delay`.
struct Window {
  Window(double lower, double upper, double delay)
      : lower(lower), upper(upper), lowerAfter(after(lower, delay)),
        upperAfter(after(upper, delay)) {}

  /// The bound `delay` later. It runs down like a clock (and snaps to a whole number as a clock
  /// does), so that it meets the moments of the run's own clocks.
  static double after(double bound, double delay) {
    return bound == delay ? 0.0 : clockAfter(bound, -1.0, delay);
  }

  /// Open at the start of the stretch.
  bool open() const { return lower <= 0; }
  /// Still open when the next stretch begins.
  bool reachesNext() const { return upperAfter >= 0; }
  /// The stretch meets the window: it is open already, or it opens before the stretch ends. A
  /// window opening exactly when the next stretch begins belongs to that stretch.
  bool metHere() const { return lower <= 0 || lowerAfter < 0; }
  /// The lower bound for the next stretch; a window that has begun stays open.
  double nextLower() const { return lowerAfter > 0 ? lowerAfter : 0.0; }

  double lower;
  double upper;
  double lowerAfter;
  double upperAfter;
};

} // namespace

double reachWithoutTransition(const MitlExpr &formula) {
  if (const auto *quantifier = dynamic_cast<const MitlQuantifier *>(&formula)) {
    return reachWithoutTransition(*quantifier->getBody());
  }
  const auto *both = dynamic_cast<const MitlBinary *>(&formula);
  if (both == nullptr) {
    return 0.0; // atoms, constants and next operators
  }
  const double operands =
      std::max(reachWithoutTransition(*both->getLeft()), reachWithoutTransition(*both->getRight()));
  const auto *timed = dynamic_cast<const MitlTimed *>(&formula);
  return timed != nullptr ? std::max(0.0, timed->getUpper()) + operands : operands;
}

MitlExprRef Alterator::alter(const MitlExprRef &formula, ConcreteState *state, double delay,
                             MitlStretch stretch) {
  state_ = state;
  delay_ = delay;
  stretch_ = stretch;
  operands_ = 0;
  bindings_.clear();
  ++stretches_;
  if (stretch.startsStay) {
    started_.clear();
  }
  const MitlExprRef result = rewrite(formula);
  if (!stretch.endsWithTransition) {
    // The stay goes on: every started formula is carried through this stretch, asked for or
    // not, so that a later stretch finds it where the run is.
    for (std::size_t i = 0; i < started_.size(); ++i) {
      carryOn(i);
    }
  }
  result_ = result;
  return result;
}

MitlExprRef Alterator::rewrite(const MitlExprRef &formula) {
  // A started formula's obligation, held by the formula being rewritten, goes on in one place
  // only, so that no stretch carries it twice.
  for (std::size_t i = 0; i < started_.size(); ++i) {
    const Started &s = started_[i];
    if (formula.get() == (s.stamp == stretches_ ? s.previous : s.current).get()) {
      result_ = carryOn(i);
      return result_;
    }
  }
  formula->accept(*this);
  return result_;
}

MitlExprRef Alterator::rewriteOperand(const MitlExprRef &operand) {
  ++operands_;
  const MitlExprRef result = rewrite(operand);
  --operands_;
  return result;
}

void Alterator::applyBindings() {
  for (const Bound &b : bindings_) {
    b.iterator->setValue(state_, b.id);
  }
}

const MitlExprRef &Alterator::carryOn(std::size_t i) {
  if (started_[i].stamp != stretches_) {
    started_[i].stamp = stretches_;
    started_[i].previous = started_[i].current;
    const MitlExprRef from = started_[i].current;
    const std::int32_t operands = operands_;
    // The obligation reads the instances it was started for.
    const std::vector<Bound> outer = bindings_;
    bindings_ = started_[i].bindings;
    applyBindings();
    operands_ = 0;
    // Not through rewrite(): the obligation is this entry's own.
    from->accept(*this);
    operands_ = operands;
    bindings_ = outer;
    applyBindings();
    started_[i].current = result_;
  }
  return started_[i].current;
}

MitlExprRef Alterator::nested(MitlTimed &node, bool isUntil) {
  for (std::size_t i = 0; i < started_.size(); ++i) {
    if (started_[i].node == &node && started_[i].bindings == bindings_) {
      return carryOn(i);
    }
  }
  // Met for the first time in this stay: started here. At the first stretch of a stay that is
  // where it starts; every one a later stretch may need was started then (startNested).
  const std::int32_t operands = operands_;
  operands_ = 0;
  const MitlExprRef here =
      isUntil ? until(static_cast<MitlUntil &>(node)) : release(static_cast<MitlRelease &>(node));
  operands_ = operands;
  started_.push_back({&node, bindings_, here, MitlExprRef(), stretches_});
  return here;
}

void Alterator::startNested(const MitlExprRef &operand) {
  if (!stretch_.startsStay) {
    return;
  }
  MitlExpr *f = operand.get();
  if (dynamic_cast<MitlAtom *>(f) != nullptr) {
    return; // the most common operand, and one that needs nothing
  }
  if (auto *u = dynamic_cast<MitlUntil *>(f)) {
    ++operands_;
    nested(*u, true);
    --operands_;
  } else if (auto *r = dynamic_cast<MitlRelease *>(f)) {
    ++operands_;
    nested(*r, false);
    --operands_;
  } else if (const auto *both = dynamic_cast<const MitlBinary *>(f)) {
    startNested(both->getLeft());
    startNested(both->getRight());
  } else if (auto *q = dynamic_cast<MitlQuantifier *>(f)) {
    // For each instance a later stretch of the stay may expand it over: none starts or ends
    // while the run stays.
    const DynamicInstances *instances = state_->getDynamicInstances();
    const SpawnRecord *record =
        instances != nullptr ? instances->find(q->getTemplateNumber()) : nullptr;
    if (record != nullptr) {
      const std::vector<std::int32_t> ids = record->slots;
      for (const std::int32_t id : ids) {
        bindings_.push_back({q->getIterator().get(), id});
        applyBindings();
        startNested(q->getBody());
        bindings_.pop_back();
      }
    }
  }
  // Atoms and constants need nothing; a next operator looks at the next state.
}

void Alterator::visitTrue(base::ObjectRef<MitlTrue>) { result_ = makeTrue(); }

void Alterator::visitFalse(base::ObjectRef<MitlFalse>) { result_ = makeFalse(); }

void Alterator::visitAtom(base::ObjectRef<MitlAtom> node) {
  result_ = node->getExpression()->evaluate(state_) != 0 ? makeTrue() : makeFalse();
}

void Alterator::visitNext(base::ObjectRef<MitlNext> node) {
  if (stretch_.endsWithTransition) {
    // The operand belongs to the state the transition enters; it is rewritten there.
    result_ = node->getOperand();
  } else {
    // The run stays in its state: the next state is still to come.
    result_ = MitlExprRef(node.get());
  }
}

void Alterator::visitConj(base::ObjectRef<MitlConj> node) {
  // Both sides are always rewritten: atoms are evaluated and quantifiers expanded on this state
  // even when the left side already decides the conjunction.
  const MitlExprRef left = rewrite(node->getLeft());
  const MitlExprRef right = rewrite(node->getRight());
  result_ = conj(left, right);
}

void Alterator::visitDisj(base::ObjectRef<MitlDisj> node) {
  const MitlExprRef left = rewrite(node->getLeft());
  const MitlExprRef right = rewrite(node->getRight());
  result_ = disj(left, right);
}

void Alterator::visitUntil(base::ObjectRef<MitlUntil> node) {
  result_ = operands_ > 0 ? nested(*node, true) : until(*node);
}

void Alterator::visitRelease(base::ObjectRef<MitlRelease> node) {
  result_ = operands_ > 0 ? nested(*node, false) : release(*node);
}

MitlExprRef Alterator::until(MitlUntil &node) {
  const Window w(node.getLower(), node.getUpper(), delay_);
  if (w.lower > w.upper || (stretch_.openStart && w.upper <= 0)) {
    // An empty window, or one that was over with the first moment: nothing meets it.
    return makeFalse();
  }
  const bool reaches = w.reachesNext();
  const bool meets = w.metHere();
  if (!reaches && !meets) {
    // The window lies between this stretch and the next one: nothing can meet it.
    return makeFalse();
  }
  // The rest of the run from the next stretch on, not rewritten here.
  MitlExprRef later;
  if (reaches) {
    later =
        MitlExprRef(new MitlUntil(node.getLeft(), node.getRight(), w.nextLower(), w.upperAfter, 0));
  }
  if (w.open() && !stretch_.openStart) {
    // The window is open at the first moment of the stretch: the right operand there is enough,
    // or the left one holds along the stretch and the rest of the run meets the shifted window.
    const MitlExprRef right = rewriteOperand(node.getRight());
    if (!reaches) {
      return right;
    }
    const MitlExprRef left = rewriteOperand(node.getLeft());
    return disj(right, conj(left, later));
  }
  // The window opens later, or the stretch has no first moment: the left operand must hold in
  // the stretch up to where the right one meets the window. When the window is open during the
  // stretch the right operand here meets it.
  const MitlExprRef left = rewriteOperand(node.getLeft());
  if (!meets) {
    startNested(node.getRight());
    return conj(left, later);
  }
  MitlExprRef goal = rewriteOperand(node.getRight());
  if (reaches) {
    goal = disj(goal, later);
  }
  return conj(left, goal);
}

MitlExprRef Alterator::release(MitlRelease &node) {
  const Window w(node.getLower(), node.getUpper(), delay_);
  if (w.lower > w.upper || (stretch_.openStart && w.upper <= 0)) {
    // An empty window, or one that was over with the first moment: nothing is asked of the run.
    return makeTrue();
  }
  const bool reaches = w.reachesNext();
  if (w.open() && stretch_.openStart) {
    // The window is open all along a stretch without a first moment: the left operand there
    // releases every moment after it, and the right one must hold at those it does not.
    const MitlExprRef left = rewriteOperand(node.getLeft());
    MitlExprRef held = rewriteOperand(node.getRight());
    if (reaches) {
      held = conj(held, MitlExprRef(new MitlRelease(node.getLeft(), node.getRight(), w.nextLower(),
                                                    w.upperAfter, 0)));
    }
    return disj(left, held);
  }
  if (!reaches) {
    // Whether or not the window has begun, a window that this stretch covers, or that the delay
    // passes over, asks for the right operand in this stretch.
    return rewriteOperand(node.getRight());
  }
  const MitlExprRef later(
      new MitlRelease(node.getLeft(), node.getRight(), w.nextLower(), w.upperAfter, 0));
  if (!w.metHere()) {
    // Before the window begins the left operand is not consulted.
    startNested(node.getRight());
    startNested(node.getLeft());
    return later;
  }
  // The window is open now or opens during this stretch: the right operand must hold here, and
  // the left one, once the window is open, releases the rest of it.
  const MitlExprRef right = rewriteOperand(node.getRight());
  const MitlExprRef left = rewriteOperand(node.getLeft());
  return conj(right, disj(left, later));
}

void Alterator::visitQuantifier(MitlQuantifier &node, bool exists) {
  // For a forall a false instance decides the node and a true one drops out; for an exists the
  // other way round.
  auto decides = [exists](const MitlExprRef &f) { return exists ? f->isTrue() : f->isFalse(); };
  auto dropsOut = [exists](const MitlExprRef &f) { return exists ? f->isFalse() : f->isTrue(); };
  Variable &iterator = *node.getIterator();

  if (!node.isExpanded()) {
    const DynamicInstances *instances = state_->getDynamicInstances();
    const SpawnRecord *record =
        instances != nullptr ? instances->find(node.getTemplateNumber()) : nullptr;
    if (record == nullptr || record->slots.empty()) {
      result_ = exists ? makeFalse() : makeTrue();
      return;
    }
    // A copy: the body may start or end processes, which reorders the live list.
    const std::vector<std::int32_t> ids = record->slots;
    base::ObjectRef<MitlQuantifier> expanded;
    if (exists) {
      expanded = new MitlExists(node.getIterator(), node.getBody(), node.getTemplateNumber());
    } else {
      expanded = new MitlForall(node.getIterator(), node.getBody(), node.getTemplateNumber());
    }
    expanded->markExpanded();
    for (const std::int32_t id : ids) {
      bindings_.push_back({&iterator, id});
      iterator.setValue(state_, id);
      const MitlExprRef body = rewrite(node.getBody());
      bindings_.pop_back();
      if (decides(body)) {
        result_ = body;
        return;
      }
      if (!dropsOut(body)) {
        expanded->addInstance(id, body);
      }
    }
    result_ = expanded;
    return;
  }

  // An expanded node was built by an earlier step of this run: it is updated in place.
  const base::ObjectRef<MitlQuantifier> keep(&node);
  std::vector<std::size_t> removed;
  for (std::size_t i = 0; i < node.getInstances().size(); ++i) {
    bindings_.push_back({&iterator, node.getInstanceIds()[i]});
    iterator.setValue(state_, node.getInstanceIds()[i]);
    const MitlExprRef instance = rewrite(node.getInstances()[i]);
    bindings_.pop_back();
    if (decides(instance)) {
      result_ = instance;
      return;
    }
    if (dropsOut(instance)) {
      removed.push_back(i);
    } else {
      node.replaceInstance(i, instance);
    }
  }
  if (!removed.empty()) {
    node.removeInstances(removed);
  }
  result_ = MitlExprRef(keep);
}

void Alterator::visitExists(base::ObjectRef<MitlExists> node) { visitQuantifier(*node, true); }

void Alterator::visitForall(base::ObjectRef<MitlForall> node) { visitQuantifier(*node, false); }
