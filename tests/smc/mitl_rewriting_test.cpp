// One-step rewriting of MITL formulas: the table of operators, the quantifiers over dynamic
// instances, and the formula a job compiled staying as it was.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../exploration/model_loader.h"
#include "model/concrete_state.h"
#include "model/exceptions.h"
#include "model/mitl.h"
#include "model/variable.h"
#include "smc/mitl_rewriting.h"

namespace {

/// An atom's predicate whose value the test sets between steps. With an iterator it is true
/// for the instance ids listed in `trueIds` (the iterator's value on the state), else it reads
/// `value`. Counts its evaluations.
class Probe : public Expression {
public:
  explicit Probe(std::string name) : Expression(true, true), name(std::move(name)) {}
  void accept(ExpressionVisitor &) override {}
  // A rewriting that negated an atom would throw here and fail the test, instead of going on with
  // a wrong value.
  ExpressionRef negate() override { throw Bug("not negated in these tests"); }
  std::int32_t evaluate(PublicState *state) override {
    // Counted before the branch, so probes with and without an iterator both count. The
    // conjunction test reads this number to prove that an atom was really evaluated.
    ++evaluations;
    // The instance id is read from the state, so the iterator has to be written there before the
    // atom is evaluated. With trueIds {3}, an iterator of 3 gives 1 and an iterator of 5 gives 0;
    // `value` plays no part.
    if (iterator != nullptr) {
      return trueIds.count(iterator->getValue(state)) != 0 ? 1 : 0;
    }
    return value;
  }

  std::string name;
  std::int32_t value = 0;
  // Borrowed from the fixture's model and not released here; null makes this a plain probe that
  // reads `value`.
  Variable *iterator = nullptr;
  std::set<std::int32_t> trueIds;
  std::int32_t evaluations = 0;
};

// Atoms made from one probe share it, so setting its value between steps changes every place in
// the formula where it occurs.
MitlExprRef atom(const base::ObjectRef<Probe> &probe) {
  return MitlExprRef(new MitlAtom(ExpressionRef(probe.get()), VEXA::expression_t()));
}

/// The formula as text: atoms by their probe's name, "T" and "F" for the constants.
std::string describe(const MitlExpr &f) {
  std::ostringstream out;
  if (const auto *a = dynamic_cast<const MitlAtom *>(&f)) {
    // The cast is unchecked. It holds because the atoms of this file come from atom(), which wraps
    // nothing but a Probe.
    out << static_cast<const Probe &>(*a->getExpression()).name;
  } else if (dynamic_cast<const MitlTrue *>(&f) != nullptr) {
    out << "T";
  } else if (dynamic_cast<const MitlFalse *>(&f) != nullptr) {
    out << "F";
  } else if (const auto *n = dynamic_cast<const MitlNext *>(&f)) {
    out << "X " << describe(*n->getOperand());
  } else if (const auto *u = dynamic_cast<const MitlTimed *>(&f)) {
    // A timed node that is not an until is printed as a release. Bounds go out with the stream's
    // default format, so a tiny rounding remainder would show as such and not as 0, which the case
    // on whole window bounds depends on.
    out << "(" << describe(*u->getLeft())
        << (dynamic_cast<const MitlUntil *>(&f) != nullptr ? " U[" : " R[") << u->getLower() << ";"
        << u->getUpper() << "] " << describe(*u->getRight()) << ")";
  } else if (const auto *b = dynamic_cast<const MitlBinary *>(&f)) {
    out << "(" << describe(*b->getLeft())
        << (dynamic_cast<const MitlConj *>(&f) != nullptr ? " & " : " | ")
        << describe(*b->getRight()) << ")";
  } else if (const auto *q = dynamic_cast<const MitlQuantifier *>(&f)) {
    out << (dynamic_cast<const MitlForall *>(&f) != nullptr ? "forall" : "exists");
    // The two spellings keep the states of a quantifier apart: parentheses show the body not yet
    // expanded, braces show one formula per remaining instance id. "exists{}" is thus an expanded
    // quantifier with no instance left.
    if (!q->isExpanded()) {
      out << "(" << describe(*q->getBody()) << ")";
    } else {
      out << "{";
      for (std::size_t i = 0; i < q->getInstances().size(); ++i) {
        out << (i > 0 ? "," : "") << q->getInstanceIds()[i] << ":"
            << describe(*q->getInstances()[i]);
      }
      out << "}";
    }
  }
  // A node of a kind not handled above gives an empty text, which matches no expected string.
  return out.str();
}

/// A tiny model for the states (the iterator is its global int), with p, q and the instance
/// predicate r.
struct Fixture {
  // Has to stay the first member: members are initialised in order of declaration, and both
  // `state` and `iterator` are taken from the model.
  exploration_test::LoadedModel model = exploration_test::compileModelText(
      "<nta><declaration>int it;</declaration><template><name>P</name>"
      "<location id=\"a\"><name>a</name></location><init ref=\"a\"/></template>"
      "<system>system P;</system></nta>",
      "mitl");
  std::unique_ptr<ConcreteState> state = model.system->getInitialConcreteState();
  base::ObjectRef<Probe> p{new Probe("p")};
  base::ObjectRef<Probe> q{new Probe("q")};
  base::ObjectRef<Probe> r{new Probe("r")};
  Variable *iterator = model.system->findVariable("it");

  // Only r depends on the instance; p and q keep reading the value that the step sets.
  Fixture() { r->iterator = iterator; }

  /// Two live instances of dynamic template 0, in slots 3 and 5.
  void liveInstances(std::vector<std::int32_t> slots) {
    // The table has one record, for template 0. The slot numbers serve as instance ids, and the
    // live count is set to match the list; an empty list gives the cases without live instances.
    DynamicInstancesRef table(new DynamicInstances(1));
    table->record(0).slots = slots;
    table->record(0).live = static_cast<std::int32_t>(slots.size());
    state->setDynamicInstances(table);
  }
};

// One call of the alterator. The probe values hold in the state where `delay` is spent, and
// `expected` is what remains to be met from the next state on: p U[2;5] q after a delay of 1 with
// p true leaves p U[1;4] q.
struct Step {
  std::int32_t p;
  std::int32_t q;
  std::set<std::int32_t> trueIds; ///< instances for which r holds
  double delay;
  const char *expected;
};

// The steps run in order, each on the formula the one before left. There must be at least one,
// since the test reads the last step to know whether the formula should be decided.
struct Case {
  const char *name;
  // A function and not a ready formula, because the atoms must point at the probes of the fixture
  // made for this case.
  std::function<MitlExprRef(Fixture &)> build;
  std::vector<std::int32_t> live; ///< live instances of the dynamic template
  std::vector<Step> steps;
};

MitlExprRef until(Fixture &f, double a, double b) {
  return MitlExprRef(new MitlUntil(atom(f.p), atom(f.q), a, b, 0));
}
MitlExprRef release(Fixture &f, double a, double b) {
  return MitlExprRef(new MitlRelease(atom(f.p), atom(f.q), a, b, 0));
}
// The body takes one or two states per instance: where r holds now it is decided as true,
// otherwise r is left for the next state. With instances 3 and 5 and r true for 3 alone, forall
// keeps 5:r, while exists is true at once.
MitlExprRef quantified(Fixture &f, bool exists) {
  // r \/ X r over every instance.
  MitlExprRef body(new MitlDisj(atom(f.r), MitlExprRef(new MitlNext(atom(f.r)))));
  const VariableRef iterator(f.iterator);
  if (exists) {
    return MitlExprRef(new MitlExists(iterator, body, 0));
  }
  return MitlExprRef(new MitlForall(iterator, body, 0));
}

// A delay d moves both window ends down by d, the lower one no further than 0. So U[2;5] becomes
// [1;4] after 1, [0;2] after 2 more and [0;1] after 1 more; q then meets it whatever the next
// delay is. An end reached exactly at the transition still belongs to the next state: R[0;5] after
// 1 and 4 is R[0;0], and only a further positive delay closes it.
const Case kCases[] = {
    {"X X p holds by p at the third state",
     [](Fixture &f) { return MitlExprRef(new MitlNext(MitlExprRef(new MitlNext(atom(f.p))))); },
     {},
     {{0, 0, {}, 1, "X p"}, {0, 0, {}, 1, "p"}, {1, 0, {}, 1, "T"}}},
    {"X X p fails by p at the third state",
     [](Fixture &f) { return MitlExprRef(new MitlNext(MitlExprRef(new MitlNext(atom(f.p))))); },
     {},
     {{1, 1, {}, 1, "X p"}, {1, 1, {}, 1, "p"}, {0, 1, {}, 1, "F"}}},
    {"p U[0;0] q after a delay is q: true",
     [](Fixture &f) { return until(f, 0, 0); },
     {},
     {{0, 1, {}, 0.5, "T"}}},
    {"p U[0;0] q after a delay is q: false",
     [](Fixture &f) { return until(f, 0, 0); },
     {},
     {{1, 0, {}, 0.5, "F"}}},
    {"p U[0;0] q without delay: q",
     [](Fixture &f) { return until(f, 0, 0); },
     {},
     {{0, 1, {}, 0, "T"}}},
    {"p U[0;0] q without delay: only p",
     [](Fixture &f) { return until(f, 0, 0); },
     {},
     {{1, 0, {}, 0, "(p U[0;0] q)"}, {1, 0, {}, 0, "(p U[0;0] q)"}, {0, 1, {}, 3, "T"}}},
    {"p U[0;0] q without delay: neither",
     [](Fixture &f) { return until(f, 0, 0); },
     {},
     {{0, 0, {}, 0, "F"}}},
    {"p U[2;5] q, d = 1, p holds",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{1, 1, {}, 1, "(p U[1;4] q)"},
      {1, 0, {}, 2, "(p U[0;2] q)"},
      {1, 0, {}, 1, "(p U[0;1] q)"},
      {0, 1, {}, 7, "T"}}},
    {"p U[2;5] q, d = 1, p fails",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{0, 1, {}, 1, "F"}}},
    // A window that opens during the stay is met by the right operand there, after the left
    // one has held up to the opening.
    {"p U[2;5] q, d = 3, p and q",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{1, 1, {}, 3, "T"}}},
    {"p U[2;5] q, d = 3, only p",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{1, 0, {}, 3, "(p U[0;2] q)"}}},
    {"p U[2;5] q, d = 3, only q",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{0, 1, {}, 3, "F"}}},
    {"p U[2;5] q, d = 2: the window opens with the next state",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{1, 1, {}, 2, "(p U[0;3] q)"}}},
    {"p U[2;5] q, d = 6, p and q",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{1, 1, {}, 6, "T"}}},
    {"p U[2;5] q, d = 6, only q",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{0, 1, {}, 6, "F"}}},
    {"p U[2;5] q, d = 6, only p",
     [](Fixture &f) { return until(f, 2, 5); },
     {},
     {{1, 0, {}, 6, "F"}}},
    {"p R[2;5] q, d = 6, q holds",
     [](Fixture &f) { return release(f, 2, 5); },
     {},
     {{0, 1, {}, 6, "T"}}},
    {"p R[2;5] q, d = 6, q fails",
     [](Fixture &f) { return release(f, 2, 5); },
     {},
     {{1, 0, {}, 6, "F"}}},
    {"p R[2;5] q, d = 1 looks at neither",
     [](Fixture &f) { return release(f, 2, 5); },
     {},
     {{0, 0, {}, 1, "(p R[1;4] q)"}, {1, 1, {}, 1, "(p R[0;3] q)"}}},
    {"p R[2;5] q, d = 3, q fails where the window opens",
     [](Fixture &f) { return release(f, 2, 5); },
     {},
     {{1, 0, {}, 3, "F"}}},
    {"p R[2;5] q, d = 3, p releases after the opening",
     [](Fixture &f) { return release(f, 2, 5); },
     {},
     {{1, 1, {}, 3, "T"}}},
    {"p R[2;5] q, d = 3, only q",
     [](Fixture &f) { return release(f, 2, 5); },
     {},
     {{0, 1, {}, 3, "(p R[0;2] q)"}}},
    {"p R[0;5] q, d = 1, q fails",
     [](Fixture &f) { return release(f, 0, 5); },
     {},
     {{1, 0, {}, 1, "F"}}},
    {"p R[0;5] q, d = 1, p and q",
     [](Fixture &f) { return release(f, 0, 5); },
     {},
     {{1, 1, {}, 1, "T"}}},
    {"p R[0;5] q, d = 1, only q",
     [](Fixture &f) { return release(f, 0, 5); },
     {},
     {{0, 1, {}, 1, "(p R[0;4] q)"}, {0, 1, {}, 4, "(p R[0;0] q)"}, {0, 1, {}, 1, "T"}}},
    {"conjunction and disjunction simplify",
     [](Fixture &f) {
       // In the first step q is false, so the disjunction shrinks to its until, and the next
       // operator unwraps to q. In the second step both sides become true and the conjunction
       // collapses to T.
       return MitlExprRef(new MitlConj(MitlExprRef(new MitlDisj(atom(f.q), until(f, 0, 9))),
                                       MitlExprRef(new MitlNext(atom(f.q)))));
     },
     {},
     {{1, 0, {}, 1, "((p U[0;8] q) & q)"}, {1, 1, {}, 1, "T"}}},
    {"forall over no live instance",
     [](Fixture &f) { return quantified(f, false); },
     {},
     {{0, 0, {}, 1, "T"}}},
    {"exists over no live instance",
     [](Fixture &f) { return quantified(f, true); },
     {},
     {{0, 0, {}, 1, "F"}}},
    {"forall expands, drops decided instances and empties",
     [](Fixture &f) { return quantified(f, false); },
     {3, 5},
     {{0, 0, {3}, 1, "forall{5:r}"}, {0, 0, {5}, 1, "forall{}"}}},
    {"forall fails with one instance",
     [](Fixture &f) { return quantified(f, false); },
     {3, 5},
     {{0, 0, {}, 1, "forall{3:r,5:r}"}, {0, 0, {3}, 1, "F"}}},
    {"exists expands and holds with one instance",
     [](Fixture &f) { return quantified(f, true); },
     {3, 5},
     {{0, 0, {}, 1, "exists{3:r,5:r}"}, {0, 0, {5}, 1, "T"}}},
    {"exists holds at expansion",
     [](Fixture &f) { return quantified(f, true); },
     {3, 5},
     {{0, 0, {5}, 1, "T"}}},
    {"exists whose instances all fail",
     [](Fixture &f) { return quantified(f, true); },
     {3, 5},
     {{0, 0, {}, 1, "exists{3:r,5:r}"}, {0, 0, {}, 1, "exists{}"}}},
};

// Runs each case on a fresh fixture, feeding every rewritten formula into the next step, and
// compares the text after each step.
TEST(MitlRewriting, OperatorTable) {
  for (const Case &c : kCases) {
    Fixture f;
    f.liveInstances(c.live);
    const MitlExprRef compiled = c.build(f);
    // Taken before any step, because `formula` starts as the same node as `compiled`: a rewriting
    // in place would show as a difference from this text at the end.
    const std::string before = describe(*compiled);
    Alterator alterator;
    MitlExprRef formula = compiled;
    std::size_t n = 0;
    for (const Step &s : c.steps) {
      ++n;
      // The probes must be set before the call to alter, which evaluates them on the state being
      // left.
      f.p->value = s.p;
      f.q->value = s.q;
      f.r->trueIds = s.trueIds;
      formula = alterator.alter(formula, f.state.get(), s.delay);
      EXPECT_EQ(describe(*formula), s.expected) << c.name << ", step " << n;
    }
    // The expanded quantifiers without instances count as decided.
    const std::string last = c.steps.back().expected;
    // Compared in both directions, so a formula that is still open after its last step must report
    // neither true nor false.
    EXPECT_EQ(formula->isTrue(), last == "T" || last == "forall{}") << c.name;
    EXPECT_EQ(formula->isFalse(), last == "F" || last == "exists{}") << c.name;
    // The formula the run started from is never changed.
    EXPECT_EQ(describe(*compiled), before) << c.name;
  }
}

// Stretches of stays: a run is cut inside a stay where an atom over clocks changes, and a moment
// at which one answers otherwise than just after it is rewritten alone, before a stretch that
// does not hold it.
TEST(MitlRewriting, StretchesOfAStay) {
  struct StretchStep {
    std::int32_t p;
    std::int32_t q;
    double delay;
    MitlStretch stretch;
    const char *expected;
  };
  struct StretchCase {
    const char *name;
    std::function<MitlExprRef(Fixture &)> build;
    std::vector<StretchStep> steps;
  };
  const MitlStretch whole;                   // a stay from a transition to the next
  // From the constants here, the flags in order say that the stretch ends with the transition,
  // that it leaves out its own first moment, and that it begins the stay.
  const MitlStretch cut{false, false, true}; // the first stretch of a stay cut later
  const MitlStretch middle{false, false, false};
  // Follows a moment that was rewritten alone with delay 0. As that moment is left out, q with p
  // false fails U[0;4] here, whereas in a stretch that holds its first moment q alone would meet
  // an open window.
  const MitlStretch open{false, true, false};
  const MitlStretch last{true, false, false}; // ends with the transition
  const StretchCase cases[] = {
      {"a next operator waits for the transition",
       [](Fixture &f) { return MitlExprRef(new MitlNext(atom(f.p))); },
       {{0, 0, 1, cut, "X p"},
        {0, 0, 1, middle, "X p"},
        {0, 0, 1, last, "p"},
        {1, 0, 1, whole, "T"}}},
      {"a window of the first moment alone is over in the stretch after it: until",
       [](Fixture &f) { return until(f, 0, 0); },
       {{1, 0, 0, cut, "(p U[0;0] q)"}, {1, 1, 2, open, "F"}}},
      {"a window of the first moment alone is over in the stretch after it: release",
       [](Fixture &f) { return release(f, 0, 0); },
       {{0, 1, 0, cut, "(p R[0;0] q)"}, {0, 0, 2, open, "T"}}},
      {"after a moment alone the left operand must hold before the right one meets the window",
       [](Fixture &f) { return until(f, 0, 4); },
       {{1, 0, 0, cut, "(p U[0;4] q)"}, {0, 1, 1, open, "F"}}},
      {"after a moment alone until holds with both operands",
       [](Fixture &f) { return until(f, 0, 4); },
       {{1, 0, 0, cut, "(p U[0;4] q)"}, {1, 1, 1, open, "T"}}},
      {"after a moment alone the left operand releases the stretch",
       [](Fixture &f) { return release(f, 0, 4); },
       {{0, 1, 0, cut, "(p R[0;4] q)"}, {1, 0, 1, open, "T"}}},
      {"after a moment alone the right operand alone goes on",
       [](Fixture &f) { return release(f, 0, 4); },
       {{0, 1, 0, cut, "(p R[0;4] q)"}, {0, 1, 1, open, "(p R[0;3] q)"}}},
      // 2 - 0.1 - 0.2 - 1.7 is not 0 in floating point.
      {"window bounds stay whole",
       [](Fixture &f) { return until(f, 2, 2); },
       {{1, 0, 0.1, whole, "(p U[1.9;1.9] q)"},
        {1, 0, 0.2, whole, "(p U[1.7;1.7] q)"},
        {1, 0, 1.7, whole, "(p U[0;0] q)"},
        {0, 1, 1, whole, "T"}}},
      {"an empty window: until",
       [](Fixture &f) { return until(f, 3, 2); },
       {{1, 1, 5, whole, "F"}}},
      {"an empty window: release",
       [](Fixture &f) { return release(f, 3, 2); },
       {{0, 0, 5, whole, "T"}}},
      // The inner window, from the moment the stay began, lies in the stay, where q fails; from
      // the cut it would reach the next state, where q holds.
      {"a nested window is read from the start of the stay, not from a cut",
       [](Fixture &f) {
         // The stay lasts 0.25 + 1 = 1.25. Read from its start, the inner window lies at 1, inside
         // the stay, where q is false, so both disjuncts fail. Read from the cut it would lie at
         // 0.25 + 1 = 1.25, the moment of the transition, and stay undecided.
         return MitlExprRef(new MitlUntil(
             MitlExprRef(new MitlTrue()),
             MitlExprRef(new MitlUntil(MitlExprRef(new MitlTrue()), atom(f.q), 1, 1, 0)), 0, 0.5,
             0));
       },
       {{0, 0, 0.25, cut, "((T U[0.75;0.75] q) | (T U[0;0.25] (T U[1;1] q)))"},
        {0, 0, 1, last, "F"}}},
      {"inside a quantifier too, for each instance",
       [](Fixture &f) {
         // Stretch cases have no column for live instances, so the builder sets them before the
         // first rewriting expands the quantifier.
         f.liveInstances({4});
         MitlExprRef inner(new MitlUntil(MitlExprRef(new MitlTrue()), atom(f.q), 1, 1, 0));
         MitlExprRef some(new MitlExists(VariableRef(f.iterator), inner, 0));
         // In the expected text the copy for the current stretch is expanded for instance 4, while
         // the copy under the remaining outer window keeps its unexpanded form.
         return MitlExprRef(new MitlUntil(MitlExprRef(new MitlTrue()), some, 0, 0.5, 0));
       },
       {{0, 0, 0.25, cut, "(exists{4:(T U[0.75;0.75] q)} | (T U[0;0.25] exists((T U[1;1] q))))"},
        {0, 0, 1, last, "F"}}},
  };
  for (const StretchCase &c : cases) {
    Fixture f;
    Alterator alterator;
    MitlExprRef formula = c.build(f);
    std::size_t n = 0;
    for (const StretchStep &s : c.steps) {
      ++n;
      f.p->value = s.p;
      f.q->value = s.q;
      // A call is told only its own delay, not how long the stay has already lasted. What the
      // nested cases need from the start of the stay must be carried over from the earlier calls,
      // so the stretches go in order through one Alterator.
      formula = alterator.alter(formula, f.state.get(), s.delay, s.stretch);
      EXPECT_EQ(describe(*formula), s.expected) << c.name << ", step " << n;
    }
  }
}

// The false p settles the result alone, yet the right side must still be rewritten. The evaluation
// counts show it, since the text "F" would be the same with a short cut.
TEST(MitlRewriting, ConjunctionRewritesBothSidesAfterAFalseLeftOne) {
  Fixture f;
  f.liveInstances({4});
  f.p->value = 0;
  Alterator alterator;
  MitlExprRef formula(
      new MitlConj(atom(f.p), MitlExprRef(new MitlDisj(atom(f.q), quantified(f, false)))));
  const MitlExprRef result = alterator.alter(formula, f.state.get(), 1.0);
  EXPECT_EQ(describe(*result), "F");
  // q keeps its initial 0, so the disjunction is not settled by it and the quantifier's result
  // matters too.
  EXPECT_EQ(f.q->evaluations, 1);
  // The quantifier on the right expanded: its body's atom was evaluated for instance 4.
  EXPECT_EQ(f.r->evaluations, 1);
  // Expansion writes the instance id into the state's iterator variable and leaves it there, so
  // rewriting does change the state it is given.
  EXPECT_EQ(f.iterator->getValue(f.state.get()), 4);
}

// With no next state to wait for, each formula here must come out as T or F, never with a window
// left over.
TEST(MitlRewriting, InfiniteDelayClosesEveryWindow) {
  Fixture f;
  Alterator alterator;
  f.p->value = 1;
  f.q->value = 0;
  const double forever = std::numeric_limits<double>::infinity();
  EXPECT_EQ(describe(*alterator.alter(until(f, 0, 5), f.state.get(), forever)), "F");
  EXPECT_EQ(describe(*alterator.alter(until(f, 2, 5), f.state.get(), forever)), "F");
  f.q->value = 1;
  EXPECT_EQ(describe(*alterator.alter(until(f, 0, 5), f.state.get(), forever)), "T");
  EXPECT_EQ(describe(*alterator.alter(release(f, 3, 5), f.state.get(), forever)), "T");
  // The last state lasts through a window that opens later.
  EXPECT_EQ(describe(*alterator.alter(until(f, 2, 5), f.state.get(), forever)), "T");
  f.p->value = 0;
  // The window opens at 2, and p has to hold until then, so q alone is not enough.
  EXPECT_EQ(describe(*alterator.alter(until(f, 2, 5), f.state.get(), forever)), "F");
  f.q->value = 0;
  // The release needs q where its window opens at 3, and here neither operand holds.
  EXPECT_EQ(describe(*alterator.alter(release(f, 3, 5), f.state.get(), forever)), "F");
}

// A formula node can be used as an expression, but its truth comes from rewriting and from isTrue
// and isFalse: evaluate gives 0 without reading an atom, and negate hands back the same node.
TEST(MitlRewriting, FormulaNodesAsExpressions) {
  Fixture f;
  const MitlExprRef formula = until(f, 0, 5);
  EXPECT_EQ(formula->evaluate(f.state.get()), 0);
  EXPECT_EQ(formula->negate().get(), formula.get());
  EXPECT_EQ(f.p->evaluations + f.q->evaluations, 0);
  EXPECT_THROW(formula->getReads(), Bug);
}

} // namespace
