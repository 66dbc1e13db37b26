#pragma once
#include <cstdint>
#include <iosfwd>
#include <set>
#include <vector>

#include "model/expression.h"
#include "model/variable.h"
#include "vexa/expression.h"

class MitlVisitor;

/// A quantifier around an atom of a formula: the atom reads the instance its iterator holds, an
/// instance of the dynamic template numbered `templateNumber`.
struct MitlBinding {
  VariableRef iterator;
  std::int32_t templateNumber = 0;
};

/// An atom of a formula and the quantifiers around it, outermost first (none for an atom outside
/// every quantifier).
struct MitlAtomSite {
  ExpressionRef atom;
  std::vector<MitlBinding> quantifiers;
};

/// A node of an MITL formula tree (conjunction, disjunction, timed until and release, next,
/// atoms, true, false, quantifiers over the instances of a dynamic template). The statistical
/// checker decides a formula by rewriting it along a simulated run through a MitlVisitor; a
/// formula is never evaluated as an expression: `evaluate` answers 0 without reading the state and
/// `negate` returns the node itself. Nodes are counted like every expression; rewriting builds new
/// nodes and shares unchanged subtrees. Only the quantifiers change after construction.
class MitlExpr : public Expression {
public:
  using Expression::accept;
  void accept(ExpressionVisitor &) override {}
  ExpressionRef negate() override { return ExpressionRef(this); }
  std::int32_t evaluate(PublicState *) override { return 0; }

  /// Appends every atom, left operand before right, with the quantifiers around it; an atom in
  /// the body of a quantifier is reported once, for every instance the quantifier may take.
  void collectAtoms(std::vector<MitlAtomSite> &sites) const;
  virtual bool isTrue() const { return false; }
  virtual bool isFalse() const { return false; }
  /// Calls the visitor's operation for the node's class with a counted reference to the node,
  /// held for the whole visit. The node must be held by a counted reference already.
  virtual void accept(MitlVisitor &visitor) = 0;
  /// A next operator occurs in the formula (quantifier bodies are not searched).
  virtual bool containsNext() const = 0;
  /// Always throws Bug: formulas have no read set.
  const std::set<std::int32_t> &getReads() const;
  /// The formula as text.
  virtual void print(std::ostream &out) const = 0;

  /// `collectAtoms` below the quantifiers in `around` (outermost first).
  virtual void collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                                  std::vector<MitlBinding> &around) const = 0;

protected:
  MitlExpr() : Expression(false, false, false) {}
};

using MitlExprRef = base::ObjectRef<MitlExpr>;

/// Shape shared by the binary nodes.
class MitlBinary : public MitlExpr {
public:
  void collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                          std::vector<MitlBinding> &around) const override;
  bool containsNext() const override;
  const MitlExprRef &getLeft() const { return left_; }
  const MitlExprRef &getRight() const { return right_; }

protected:
  MitlBinary(MitlExprRef left, MitlExprRef right);
  MitlExprRef left_;
  MitlExprRef right_;
};

/// left /\ right.
class MitlConj : public MitlBinary {
public:
  MitlConj(MitlExprRef left, MitlExprRef right);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void print(std::ostream &out) const override;
};

/// left \/ right.
class MitlDisj : public MitlBinary {
public:
  MitlDisj(MitlExprRef left, MitlExprRef right);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void print(std::ostream &out) const override;
};

/// Shape shared by until and release: a time interval [lower, upper] in model time units and a
/// starred mark (the compiler always passes 0).
class MitlTimed : public MitlBinary {
public:
  double getLower() const { return lower_; }
  double getUpper() const { return upper_; }
  std::int32_t getStarred() const { return starred_; }

protected:
  MitlTimed(MitlExprRef left, MitlExprRef right, double lower, double upper, std::int32_t starred);
  void printTimed(std::ostream &out, const char *op) const;
  double lower_;
  double upper_;
  std::int32_t starred_;
};

/// left U[lower, upper] right; the diamond operator arrives as true U[..] p.
class MitlUntil : public MitlTimed {
public:
  MitlUntil(MitlExprRef left, MitlExprRef right, double lower, double upper, std::int32_t starred);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void print(std::ostream &out) const override;
};

/// left R[lower, upper] right; the box operator arrives as false R[..] p.
class MitlRelease : public MitlTimed {
public:
  MitlRelease(MitlExprRef left, MitlExprRef right, double lower, double upper,
              std::int32_t starred);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void print(std::ostream &out) const override;
};

/// X operand.
class MitlNext : public MitlExpr {
public:
  explicit MitlNext(MitlExprRef operand);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                          std::vector<MitlBinding> &around) const override;
  bool containsNext() const override { return true; }
  void print(std::ostream &out) const override;
  const MitlExprRef &getOperand() const { return operand_; }

private:
  MitlExprRef operand_;
};

/// A state predicate: a compiled expression evaluated on concrete states, with the model-language
/// expression it came from (its text is the atom's printed form). Takes `trivial` and `convex`
/// from the compiled expression.
class MitlAtom : public MitlExpr {
public:
  MitlAtom(ExpressionRef compiled, VEXA::expression_t source);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                          std::vector<MitlBinding> &around) const override;
  bool containsNext() const override { return false; }
  void print(std::ostream &out) const override;
  const ExpressionRef &getExpression() const { return compiled_; }
  const VEXA::expression_t &getSource() const { return source_; }

private:
  ExpressionRef compiled_;
  VEXA::expression_t source_;
};

class MitlTrue : public MitlExpr {
public:
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void collectAtomsWithin(std::vector<MitlAtomSite> &, std::vector<MitlBinding> &) const override {}
  bool isTrue() const override { return true; }
  bool containsNext() const override { return false; }
  void print(std::ostream &out) const override;
};

class MitlFalse : public MitlExpr {
public:
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  void collectAtomsWithin(std::vector<MitlAtomSite> &, std::vector<MitlBinding> &) const override {}
  bool isFalse() const override { return true; }
  bool containsNext() const override { return false; }
  void print(std::ostream &out) const override;
};

/// Shape shared by the quantifiers over the live instances of a dynamic template. A quantifier
/// starts not expanded; the rewriter expands it by adding one formula per live instance. Next
/// operators inside the body are not reported; its atoms are, with the quantifier around them.
class MitlQuantifier : public MitlExpr {
public:
  void collectAtomsWithin(std::vector<MitlAtomSite> &sites,
                          std::vector<MitlBinding> &around) const override;
  bool containsNext() const override { return false; }
  /// Appends the instance's formula and id and marks the quantifier expanded.
  void addInstance(std::int32_t id, MitlExprRef formula);
  /// Marks the quantifier expanded without adding an instance: the rewriter expands into a fresh
  /// node and records only the instances whose formula is still undecided.
  void markExpanded() { expanded_ = true; }
  /// Replaces the formula of instance i (i below the number of instances); the id stays.
  void replaceInstance(std::size_t i, MitlExprRef formula);
  /// Removes the instances at the given ascending indices from both lists, keeping the order of
  /// the rest. The quantifier stays expanded.
  void removeInstances(const std::vector<std::size_t> &ascending);

  bool isExpanded() const { return expanded_; }
  const VariableRef &getIterator() const { return iterator_; }
  const MitlExprRef &getBody() const { return body_; }
  std::int32_t getTemplateNumber() const { return template_; }
  const std::vector<MitlExprRef> &getInstances() const { return instances_; }
  const std::vector<std::int32_t> &getInstanceIds() const { return ids_; }

protected:
  MitlQuantifier(VariableRef iterator, MitlExprRef body, std::int32_t templateNumber);
  /// Unexpanded: "(<word>[<template>] body)"; expanded: the instances joined by `op` in
  /// parentheses, or `empty` when there is none.
  void printQuantifier(std::ostream &out, const char *word, const char *op,
                       const char *empty) const;

  bool expanded_ = false;
  VariableRef iterator_;
  MitlExprRef body_;
  std::int32_t template_;
  std::vector<MitlExprRef> instances_;
  std::vector<std::int32_t> ids_;
};

/// Some live instance satisfies the body; expanded without instances it is false.
class MitlExists : public MitlQuantifier {
public:
  MitlExists(VariableRef iterator, MitlExprRef body, std::int32_t templateNumber);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  bool isFalse() const override { return expanded_ && instances_.empty(); }
  void print(std::ostream &out) const override;
};

/// Every live instance satisfies the body; expanded without instances it is true.
class MitlForall : public MitlQuantifier {
public:
  MitlForall(VariableRef iterator, MitlExprRef body, std::int32_t templateNumber);
  using MitlExpr::accept;
  void accept(MitlVisitor &visitor) override;
  bool isTrue() const override { return expanded_ && instances_.empty(); }
  void print(std::ostream &out) const override;
};

/// One operation per node class, each given a counted reference to the node; a visitor keeps its
/// results in itself. Every visitor defines every operation. Not deleted through this interface.
class MitlVisitor {
public:
  virtual void visitConj(base::ObjectRef<MitlConj> node) = 0;
  virtual void visitDisj(base::ObjectRef<MitlDisj> node) = 0;
  virtual void visitUntil(base::ObjectRef<MitlUntil> node) = 0;
  virtual void visitRelease(base::ObjectRef<MitlRelease> node) = 0;
  virtual void visitAtom(base::ObjectRef<MitlAtom> node) = 0;
  virtual void visitNext(base::ObjectRef<MitlNext> node) = 0;
  virtual void visitTrue(base::ObjectRef<MitlTrue> node) = 0;
  virtual void visitFalse(base::ObjectRef<MitlFalse> node) = 0;
  virtual void visitExists(base::ObjectRef<MitlExists> node) = 0;
  virtual void visitForall(base::ObjectRef<MitlForall> node) = 0;

protected:
  ~MitlVisitor() = default;
};
