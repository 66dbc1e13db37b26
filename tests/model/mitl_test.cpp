/*
 * Checks MITL formula nodes built by hand: what they contain, how they print, how a quantifier
 * changes as instances are added and removed, and what a visitor is handed. Small builders make
 * atoms from integer constants, so an atom can be recognised both by its printed text and by the
 * value it evaluates to. text() and atomsOf() reduce a formula to a string or a list of numbers,
 * which the tests compare with literals. No system or state is set up; evaluation gets a null
 * state.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/exceptions.h"
#include "model/mitl.h"

namespace {

ExpressionRef constant(std::int32_t value) { return ExpressionRef(new Constant(value)); }

/// An atom whose compiled expression is a distinct constant and whose text is that constant.
MitlExprRef atom(std::int32_t id) {
  return MitlExprRef(new MitlAtom(constant(id), VEXA::expression_t::createConstant(id)));
}

std::string text(const MitlExpr &formula) {
  std::ostringstream out;
  formula.print(out);
  return out.str();
}

std::vector<std::int32_t> atomsOf(const MitlExpr &formula) {
  std::vector<MitlAtomSite> sites;
  formula.collectAtoms(sites);
  std::vector<std::int32_t> values;
  for (const MitlAtomSite &a : sites) {
    // A null state is enough here because the atoms in these tests wrap constants, which read no
    // variables.
    values.push_back(a.atom->evaluate(nullptr));
  }
  return values;
}

MitlExprRef forall(MitlExprRef body) {
  // A new iterator per call lets a test tell nested quantifiers apart by pointer, although their
  // iterators share name and range.
  VariableRef iterator(new StateVariable(0, 0, 9, "i", 0));
  return MitlExprRef(new MitlForall(iterator, std::move(body), 1));
}

MitlExprRef exists(MitlExprRef body) {
  VariableRef iterator(new StateVariable(0, 0, 9, "i", 0));
  return MitlExprRef(new MitlExists(iterator, std::move(body), 1));
}

TEST(MitlFormulas, ContainsNextLooksThroughOperatorsButNotQuantifiers) {
  MitlExprRef next(new MitlNext(atom(1)));
  // The next node sits two operators down, under the until inside the conjunction, so a check of
  // direct children alone would miss it.
  MitlExprRef deep(new MitlConj(atom(2), MitlExprRef(new MitlUntil(atom(3), next, 0, 5, 0))));
  EXPECT_TRUE(deep->containsNext());
  EXPECT_FALSE(MitlConj(atom(1), atom(2)).containsNext());
  EXPECT_TRUE(MitlRelease(next, atom(2), 0, 1, 0).containsNext());
  EXPECT_FALSE(forall(next)->containsNext());
  // deep itself answers true above; wrapping it in a quantifier is what turns the answer to false.
  EXPECT_FALSE(exists(deep)->containsNext());
}

TEST(MitlFormulas, AtomsAreCollectedLeftToRight) {
  MitlUntil until(atom(1), MitlExprRef(new MitlConj(atom(2), atom(3))), 0, 5, 0);
  EXPECT_EQ(atomsOf(until), (std::vector<std::int32_t>{1, 2, 3}));
  MitlDisj mixed(MitlExprRef(new MitlNext(atom(4))), MitlExprRef(new MitlTrue()));
  // MitlTrue adds no site, so only the 4 under the next operator remains.
  EXPECT_EQ(atomsOf(mixed), (std::vector<std::int32_t>{4}));

  // An atom in a quantifier's body comes with the quantifiers around it, outermost first.
  MitlExprRef inner = forall(atom(5));
  // Atom 6 lies under the exists alone, atom 5 under the exists and the inner forall, hence one
  // and two quantifiers in the sites below.
  MitlExprRef outer = exists(MitlExprRef(new MitlConj(atom(6), inner)));
  std::vector<MitlAtomSite> sites;
  outer->collectAtoms(sites);
  ASSERT_EQ(sites.size(), 2u);
  // The casts hold because exists() and forall() built these nodes; they give access to the
  // iterators for comparison by address.
  const auto *some = static_cast<const MitlQuantifier *>(outer.get());
  const auto *all = static_cast<const MitlQuantifier *>(inner.get());
  ASSERT_EQ(sites[0].quantifiers.size(), 1u);
  EXPECT_EQ(sites[0].quantifiers[0].iterator.get(), some->getIterator().get());
  ASSERT_EQ(sites[1].quantifiers.size(), 2u);
  EXPECT_EQ(sites[1].quantifiers[0].iterator.get(), some->getIterator().get());
  EXPECT_EQ(sites[1].quantifiers[1].iterator.get(), all->getIterator().get());
  EXPECT_EQ(sites[1].quantifiers[1].templateNumber, 1);
  EXPECT_EQ(atomsOf(*outer), (std::vector<std::int32_t>{6, 5}));
}

VariableRef iteratorVariable() { return VariableRef(new StateVariable(0, 0, 9, "i", 0)); }

TEST(MitlFormulas, QuantifiersBeforeAndAfterExpansion) {
  MitlForall all(iteratorVariable(), atom(1), 1);
  MitlExists some(iteratorVariable(), atom(1), 1);
  EXPECT_FALSE(all.isExpanded());
  EXPECT_FALSE(all.isTrue());
  EXPECT_FALSE(all.isFalse());
  EXPECT_FALSE(some.isTrue());
  EXPECT_FALSE(some.isFalse());
  EXPECT_EQ(text(all), "(forall[1] 1)");
  EXPECT_EQ(text(some), "(exists[1] 1)");

  // Expanded over no undecided instance.
  all.markExpanded();
  some.markExpanded();
  EXPECT_TRUE(all.isTrue());
  EXPECT_FALSE(all.isFalse());
  EXPECT_TRUE(some.isFalse());
  EXPECT_FALSE(some.isTrue());
  // The newline is part of the text expected of an instance-free forall; a plain MitlTrue prints
  // without it, as PrintForms shows.
  EXPECT_EQ(text(all), "(true)\n");
  EXPECT_EQ(text(some), "(false)");
}

TEST(MitlFormulas, ExpandedInstancesAreUpdatedInPlace) {
  MitlForall all(iteratorVariable(), atom(1), 1);
  // Adding an instance is enough to make the quantifier count as expanded; markExpanded is not
  // called in this test.
  all.addInstance(4, atom(10));
  all.addInstance(6, atom(11));
  all.addInstance(9, atom(12));
  EXPECT_TRUE(all.isExpanded());
  EXPECT_FALSE(all.isTrue());
  EXPECT_EQ(text(all), "(10/\\11/\\12)");

  // Replacing and removing go by position, not by instance id: position 1 is id 6, whose atom 11
  // becomes 20. Positions 0 and 2 then refer to the list before removal, so ids 4 and 9 go and id
  // 6 stays.
  all.replaceInstance(1, atom(20));
  all.removeInstances({0, 2});
  EXPECT_EQ(all.getInstanceIds(), (std::vector<std::int32_t>{6}));
  EXPECT_EQ(text(all), "(20)");
  all.removeInstances({0});
  EXPECT_TRUE(all.isTrue());
  // The list is empty by now, so even position 0 is out of range.
  EXPECT_THROW(all.replaceInstance(0, atom(1)), Bug);

  MitlExists some(iteratorVariable(), atom(1), 1);
  some.addInstance(2, atom(7));
  some.addInstance(3, atom(8));
  EXPECT_EQ(text(some), "(7\\/8)");
}

TEST(MitlFormulas, PrintForms) {
  struct Case {
    MitlExprRef formula;
    const char *expected;
  };
  const Case cases[] = {
      {MitlExprRef(new MitlUntil(atom(1), atom(2), 0, 10, 0)), "(1U[0;10]2)"},
      {MitlExprRef(new MitlUntil(atom(1), atom(2), 0.5, 2.25, 1)), "(1U[0.5;2.25]*2)"},
      {MitlExprRef(new MitlRelease(MitlExprRef(new MitlFalse()), atom(2), 1, 3, 0)),
       "((false)R[1;3]2)"},
      {MitlExprRef(new MitlConj(atom(1), atom(2))), "(1/\\2)"},
      {MitlExprRef(new MitlDisj(MitlExprRef(new MitlTrue()), atom(2))), "((true)\\/2)"},
      {MitlExprRef(new MitlNext(atom(3))), "(X 3)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(text(*c.formula), c.expected);
  }
}

TEST(MitlFormulas, NodesAreNotExpressionsToEvaluate) {
  MitlExprRef until(new MitlUntil(atom(1), atom(2), 0, 10, 0));
  MitlExprRef nodes[] = {until, atom(3), MitlExprRef(new MitlTrue()),
                         MitlExprRef(new MitlNext(atom(4))), forall(atom(5))};
  for (const MitlExprRef &node : nodes) {
    // Negation hands back the very same node, so it must not be relied on to build the opposite
    // formula.
    EXPECT_EQ(node->negate().get(), node.get());
    EXPECT_EQ(node->evaluate(nullptr), 0);
    EXPECT_FALSE(node->isConstant());
    EXPECT_FALSE(node->isForeach());
    EXPECT_TRUE(node->reads.empty());
    // A try block instead of EXPECT_THROW, because the message is compared too; ADD_FAILURE is
    // reached only if getReads returns.
    try {
      node->getReads();
      ADD_FAILURE() << "no Bug";
    } catch (const Bug &bug) {
      EXPECT_STREQ(bug.what(), "getReads should not be called on MitlExpressions");
    }
    EXPECT_THROW(node->setVal(0), Bug);
  }
  // An atom takes the value flags of its compiled expression.
  MitlAtom a(constant(1), VEXA::expression_t());
  EXPECT_TRUE(a.trivial);
  EXPECT_TRUE(a.convex);
  EXPECT_FALSE(a.usesClocks);
  // MitlTrue wraps no compiled expression to take flags from, and its trivial flag is false.
  EXPECT_FALSE(MitlTrue().trivial);
}

/// Names the class of every node it is handed, and checks that the node is held meanwhile.
class Namer : public MitlVisitor {
public:
  void visitConj(base::ObjectRef<MitlConj> n) override { note("conj", n.get()); }
  void visitDisj(base::ObjectRef<MitlDisj> n) override { note("disj", n.get()); }
  void visitUntil(base::ObjectRef<MitlUntil> n) override { note("until", n.get()); }
  void visitRelease(base::ObjectRef<MitlRelease> n) override { note("release", n.get()); }
  void visitAtom(base::ObjectRef<MitlAtom> n) override { note("atom", n.get()); }
  void visitNext(base::ObjectRef<MitlNext> n) override { note("next", n.get()); }
  void visitTrue(base::ObjectRef<MitlTrue> n) override { note("true", n.get()); }
  void visitFalse(base::ObjectRef<MitlFalse> n) override { note("false", n.get()); }
  void visitExists(base::ObjectRef<MitlExists> n) override { note("exists", n.get()); }
  void visitForall(base::ObjectRef<MitlForall> n) override { note("forall", n.get()); }
  std::string names;

private:
  void note(const char *name, base::Object *node) {
    names += name;
    // The array in the test holds one reference and the visitor's by-value argument a second, so a
    // count below 2 means the node was passed without being held. The marker then spoils the
    // expected string.
    names += node->referenceCount() >= 2 ? " " : "(unheld) ";
  }
};

TEST(MitlFormulas, VisitorGetsTheNodeClass) {
  MitlExprRef nodes[] = {
      MitlExprRef(new MitlConj(atom(1), atom(2))),
      MitlExprRef(new MitlDisj(atom(1), atom(2))),
      MitlExprRef(new MitlUntil(atom(1), atom(2), 0, 1, 0)),
      MitlExprRef(new MitlRelease(atom(1), atom(2), 0, 1, 0)),
      atom(1),
      MitlExprRef(new MitlNext(atom(1))),
      MitlExprRef(new MitlTrue()),
      MitlExprRef(new MitlFalse()),
      exists(atom(1)),
      forall(atom(1)),
  };
  Namer namer;
  for (const MitlExprRef &node : nodes) {
    node->accept(namer);
  }
  EXPECT_EQ(namer.names, "conj disj until release atom next true false exists forall ");
}

} // namespace
