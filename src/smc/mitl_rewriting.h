#pragma once
// One step of formula progression for MITL formulas checked on simulated runs.

#include "model/mitl.h"

class ConcreteState;

/// Rewrites a formula into the obligation that the rest of a run still has to meet, given the
/// state the run is in and the time it stays there before the next state: atoms are evaluated
/// on the state, until and release windows shift by the delay and unfold by one step, next
/// operators drop one level, quantifiers expand over the live instances of their dynamic
/// template, and the constants true and false simplify the result. A formula that the run has
/// decided becomes true or false (`MitlExpr::isTrue`, `MitlExpr::isFalse`).
///
/// The rewriting builds new nodes and shares untouched operands; it changes in place only the
/// quantifier nodes it expanded itself, so a compiled formula stays as it was and can start
/// every run. One object serves every step of its owner; it keeps the last result alive until
/// the next call.
class Alterator final : public MitlVisitor {
public:
  /// The rewritten `formula` after `delay` time units spent in `state`. The state is borrowed for
  /// the call; quantifier iterators are written into it. Exceptions of atom evaluations
  /// propagate.
  MitlExprRef alter(const MitlExprRef &formula, ConcreteState *state, double delay);

  void visitConj(base::ObjectRef<MitlConj> node) override;
  void visitDisj(base::ObjectRef<MitlDisj> node) override;
  void visitUntil(base::ObjectRef<MitlUntil> node) override;
  void visitRelease(base::ObjectRef<MitlRelease> node) override;
  void visitAtom(base::ObjectRef<MitlAtom> node) override;
  void visitNext(base::ObjectRef<MitlNext> node) override;
  void visitTrue(base::ObjectRef<MitlTrue> node) override;
  void visitFalse(base::ObjectRef<MitlFalse> node) override;
  void visitExists(base::ObjectRef<MitlExists> node) override;
  void visitForall(base::ObjectRef<MitlForall> node) override;

private:
  /// Rewrites `formula` with the current state and delay and answers the result.
  MitlExprRef rewrite(const MitlExprRef &formula);
  /// The shared loop of both quantifiers; `exists` selects which constant decides the node.
  void visitQuantifier(MitlQuantifier &node, bool exists);

  ConcreteState *state_ = nullptr;
  double delay_ = 0.0;
  MitlExprRef result_;
};
