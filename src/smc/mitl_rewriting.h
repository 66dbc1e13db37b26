#pragma once
// One step of formula progression for MITL formulas checked on simulated runs.

#include <cstdint>
#include <vector>

#include "model/mitl.h"

class ConcreteState;
class Variable;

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
  /// The stretch begins where the run entered its state (a transition, or the start of the
  /// run); the others go on with the state of the stretch before.
  bool startsStay = true;
};

/// How far past a moment `formula` can look at a run that makes no transition after it: the
/// largest sum of window ends along timed operators nested in each other. A next operator waits
/// for a transition, so what lies under it adds nothing.
double reachWithoutTransition(const MitlExpr &formula);

/// Rewrites a formula into the obligation that the rest of a run still has to meet, given the
/// state the run is in and the time it stays there before the next state: atoms are evaluated
/// on the state, until and release windows shift by the delay and unfold by one step, next
/// operators drop one level at a transition, quantifiers expand over the live instances of their
/// dynamic template, and the constants true and false simplify the result. A formula that the run
/// has decided becomes true or false (`MitlExpr::isTrue`, `MitlExpr::isFalse`).
///
/// Atoms over clocks answer at every moment of a stay (the run is cut where they change). A timed
/// formula nested in the operand of another (not under a next operator) answers, all along a
/// stay, as it does at the moment the run entered the state, as atoms without clocks do: its
/// obligation is started with the stay and carried along its stretches, so that where a stay is
/// cut never changes an answer. Inside a quantifier it is started so for each instance.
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
  /// A quantifier's iterator on one instance.
  struct Bound {
    Variable *iterator;
    std::int32_t id;
    bool operator==(const Bound &) const = default;
  };
  /// A timed formula nested in an operand, started where the run entered the current state: its
  /// obligation after the stretch rewritten last (`stamp`).
  struct Started {
    const MitlExpr *node;
    /// The instances of the quantifiers around it, outermost first.
    std::vector<Bound> bindings;
    /// The obligation after the last stretch it was carried through (`stamp`), and the one it
    /// was carried on from (the previous stretch's, which the formula being rewritten holds).
    MitlExprRef current;
    MitlExprRef previous;
    std::uint64_t stamp;
  };

  /// Rewrites `formula` with the current state and delay and answers the result.
  MitlExprRef rewrite(const MitlExprRef &formula);
  /// Rewrites an operand of a timed formula: a timed formula met inside it is read as started
  /// with the stay.
  MitlExprRef rewriteOperand(const MitlExprRef &operand);
  /// The rewritten obligation of a timed formula nested in an operand, as started with the
  /// stay: started now at the first stretch of a stay, carried on to this stretch after it.
  MitlExprRef nested(MitlTimed &node, bool until);
  /// At the first stretch of a stay, starts the timed formulas in an operand that this stretch
  /// did not need but a later stretch of the same stay may.
  void startNested(const MitlExprRef &operand);
  /// Carries started formula i on through the current stretch, once; its obligation after it.
  const MitlExprRef &carryOn(std::size_t i);
  MitlExprRef until(MitlUntil &node);
  MitlExprRef release(MitlRelease &node);
  /// The shared loop of both quantifiers; `exists` selects which constant decides the node.
  void visitQuantifier(MitlQuantifier &node, bool exists);
  /// Sets the iterators of `bindings_` in the state.
  void applyBindings();

  ConcreteState *state_ = nullptr;
  double delay_ = 0.0;
  MitlStretch stretch_;
  MitlExprRef result_;
  /// Operands being rewritten.
  std::int32_t operands_ = 0;
  /// The instances of the quantifiers around the part being rewritten, outermost first.
  std::vector<Bound> bindings_;
  /// The rewrites so far; the stamp of the current one.
  std::uint64_t stretches_ = 0;
  std::vector<Started> started_;
};
