#pragma once
// One step of formula progression for MITL formulas checked on simulated runs.

#include "model/mitl.h"

class ConcreteState;

/// What a rewrite covers of the run besides its state and delay. A stretch of a stay in one
/// state is either a whole stay, from the moment a transition entered the state until the next
/// transition (the defaults), or a part of one: a run cuts a stay where an atom over clocks
/// changes its answer, so that every atom answers alike all along each stretch.
struct MitlStretch {
  /// The run's next transition ends the stretch: a next operator steps to the state it
  /// enters. False at a cut inside a stay, where a next operator keeps waiting for it.
  bool endsWithTransition = true;
  /// The stretch begins just after its first moment, which an earlier rewrite covered alone
  /// (an atom holds there and not right after, or the other way round); the state given is
  /// taken inside the stretch. A window that ends at that first moment has no part in it.
  bool openStart = false;
};

/// Rewrites a formula into the obligation that the rest of a run still has to meet, given the
/// state the run is in and the time it stays there before the next state: atoms are evaluated
/// on the state, until and release windows shift by the delay and unfold by one step, next
/// operators drop one level at a transition, quantifiers expand over the live instances of their
/// dynamic template, and the constants true and false simplify the result. A formula that the run
/// has decided becomes true or false (`MitlExpr::isTrue`, `MitlExpr::isFalse`).
///
/// The rewriting builds new nodes and shares untouched operands; it changes in place only the
/// quantifier nodes it expanded itself, so a compiled formula stays as it was and can start
/// every run. One object serves every step of its owner; it keeps the last result alive until
/// the next call.
class Alterator final : public MitlVisitor {
public:
  /// The rewritten `formula` after `delay` time units spent in `state`. The state is borrowed for
  /// the call; quantifier iterators are written into it. Exceptions of atom evaluations
  /// propagate. Window bounds shift by the delay and, like clocks, a bound within 1e-10 of a
  /// whole number becomes it: the moments that a run's delays reach exactly stay exact however
  /// many stretches they are summed over.
  MitlExprRef alter(const MitlExprRef &formula, ConcreteState *state, double delay,
                    MitlStretch stretch = {});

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
  MitlStretch stretch_;
  MitlExprRef result_;
};
