#include "smc/mitl_rewriting.h"

#include <cstdint>
#include <vector>

#include "model/concrete_state.h"

namespace {

MitlExprRef makeTrue() { return MitlExprRef(new MitlTrue()); }
MitlExprRef makeFalse() { return MitlExprRef(new MitlFalse()); }

/// The lower bound of a window after `delay`: it never goes below 0, since a window that has
/// begun simply stays open.
double shiftedLower(double lower, double delay) {
  const double shifted = lower - delay;
  return shifted > 0 ? shifted : 0.0;
}

/// The window still reaches the next state. Written as a comparison rather than as the sign of
/// `upper - delay`, which would be NaN when both are infinite.
bool windowReachesNext(double upper, double delay) { return delay <= upper; }

/// The state's stay, from its own time up to the next state, meets the window: the window is
/// open already, or it opens before the delay ends. A window opening exactly when the next state
/// begins belongs to that state.
bool stayMeetsWindow(double lower, double delay) { return lower <= 0 || lower < delay; }

} // namespace

MitlExprRef Alterator::alter(const MitlExprRef &formula, ConcreteState *state, double delay) {
  state_ = state;
  delay_ = delay;
  formula->accept(*this);
  return result_;
}

MitlExprRef Alterator::rewrite(const MitlExprRef &formula) {
  formula->accept(*this);
  return result_;
}

void Alterator::visitTrue(base::ObjectRef<MitlTrue>) { result_ = makeTrue(); }

void Alterator::visitFalse(base::ObjectRef<MitlFalse>) { result_ = makeFalse(); }

void Alterator::visitAtom(base::ObjectRef<MitlAtom> node) {
  result_ = node->getExpression()->evaluate(state_) != 0 ? makeTrue() : makeFalse();
}

void Alterator::visitNext(base::ObjectRef<MitlNext> node) {
  // The operand belongs to the next state; it is rewritten at the next step.
  result_ = node->getOperand();
}

void Alterator::visitConj(base::ObjectRef<MitlConj> node) {
  // Both sides are always rewritten: atoms are evaluated and quantifiers expanded on this state
  // even when the left side already decides the conjunction.
  const MitlExprRef left = rewrite(node->getLeft());
  const MitlExprRef right = rewrite(node->getRight());
  if (left->isFalse() || right->isFalse()) {
    result_ = makeFalse();
  } else if (left->isTrue() && right->isTrue()) {
    result_ = makeTrue();
  } else if (left->isTrue()) {
    result_ = right;
  } else if (right->isTrue()) {
    result_ = left;
  } else {
    result_ = MitlExprRef(new MitlConj(left, right));
  }
}

void Alterator::visitDisj(base::ObjectRef<MitlDisj> node) {
  const MitlExprRef left = rewrite(node->getLeft());
  const MitlExprRef right = rewrite(node->getRight());
  if (left->isTrue() || right->isTrue()) {
    result_ = makeTrue();
  } else if (left->isFalse() && right->isFalse()) {
    result_ = makeFalse();
  } else if (left->isFalse()) {
    result_ = right;
  } else if (right->isFalse()) {
    result_ = left;
  } else {
    result_ = MitlExprRef(new MitlDisj(left, right));
  }
}

void Alterator::visitUntil(base::ObjectRef<MitlUntil> node) {
  const double lower = node->getLower();
  const double upper = node->getUpper();
  const bool reaches = windowReachesNext(upper, delay_);
  const bool meets = stayMeetsWindow(lower, delay_);
  if (!reaches && !meets) {
    // The window lies between this state and the next one: nothing can meet it.
    result_ = makeFalse();
    return;
  }
  MitlExprRef later;
  if (reaches) {
    const MitlExprRef shifted(new MitlUntil(node->getLeft(), node->getRight(),
                                            shiftedLower(lower, delay_), upper - delay_, 0));
    later = MitlExprRef(new MitlNext(shifted));
  }
  if (lower <= 0) {
    // The window is open now: the right operand here is enough, or the left one holds and the
    // rest of the run meets the shifted window.
    if (!reaches) {
      rewrite(node->getRight());
    } else {
      rewrite(MitlExprRef(
          new MitlDisj(node->getRight(), MitlExprRef(new MitlConj(node->getLeft(), later)))));
    }
    return;
  }
  // The window opens later: the left operand must hold in this state, up to the opening. When
  // the window opens during this stay the right operand here meets it at its opening.
  MitlExprRef goal;
  if (meets && reaches) {
    goal = MitlExprRef(new MitlDisj(node->getRight(), later));
  } else if (meets) {
    goal = node->getRight();
  } else {
    goal = later;
  }
  rewrite(MitlExprRef(new MitlConj(node->getLeft(), goal)));
}

void Alterator::visitRelease(base::ObjectRef<MitlRelease> node) {
  const double lower = node->getLower();
  const double upper = node->getUpper();
  if (!windowReachesNext(upper, delay_)) {
    // Whether or not the window has begun, a window that this stay covers, or that the delay
    // passes over, asks for the right operand in this state.
    rewrite(node->getRight());
    return;
  }
  const MitlExprRef shifted(new MitlRelease(node->getLeft(), node->getRight(),
                                            shiftedLower(lower, delay_), upper - delay_, 0));
  const MitlExprRef next(new MitlNext(shifted));
  if (stayMeetsWindow(lower, delay_)) {
    // The window is open now or opens during this stay: the right operand must hold here, and
    // the left one, once the window is open, releases the rest of it.
    rewrite(MitlExprRef(
        new MitlConj(node->getRight(), MitlExprRef(new MitlDisj(node->getLeft(), next)))));
  } else {
    // Before the window begins the left operand is not consulted.
    rewrite(next);
  }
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
      iterator.setValue(state_, id);
      const MitlExprRef body = rewrite(node.getBody());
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
    iterator.setValue(state_, node.getInstanceIds()[i]);
    const MitlExprRef instance = rewrite(node.getInstances()[i]);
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
